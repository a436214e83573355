/*
 * Tests a gate built on a semaphore with a fixed full count. A worker takes and gives one count,
 * while TakeAll gathers every count for exclusive use and GiveAll puts the full count back. The
 * first test checks that TakeAll waits for a worker already inside and that GiveAll releases
 * exactly the full count. The second test runs exclusive takers and workers together and fails if
 * they do not all finish in time.
 */
#include "foundation/threads/TGate.h"

#include "foundation/threads/TThreadObject.h"
#include "platform/kernel/TickCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace {

TEST(TGate, TakeAllWaitsForEveryWorkerAndGiveAllReturnsTheFullCount) {
  TGate gate(2);
  ASSERT_TRUE(gate.IsValid());
  EXPECT_EQ(gate.FullCount(), 2);
  gate.Take();  // a worker inside

  std::atomic<bool> taken{false};
  class Exclusive : public TThreadObject {
   public:
    Exclusive(TGate* gate, std::atomic<bool>* taken)
        : TThreadObject("Exclusive"), m_gate(gate), m_taken(taken) {}
    DWORD Run() override {
      TakeAll(*m_gate);
      *m_taken = true;
      return 0;
    }

   private:
    TGate* m_gate;
    std::atomic<bool>* m_taken;
  } exclusive(&gate, &taken);
  ASSERT_TRUE(exclusive.Start(0, false, 0));
  // The worker still holds one of the two counts, so TakeAll cannot finish within 60 ms.
  EXPECT_FALSE(exclusive.Wait(60));
  EXPECT_FALSE(taken) << "taken while a worker was inside";
  gate.Give();
  EXPECT_TRUE(exclusive.Wait(5000));
  EXPECT_TRUE(taken);
  EXPECT_EQ(WaitForSingleObject(gate.Semaphore(), 0), WAIT_TIMEOUT) << "all counts are held";

  GiveAll(gate);
  EXPECT_EQ(WaitForSingleObject(gate.Semaphore(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(gate.Semaphore(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(gate.Semaphore(), 0), WAIT_TIMEOUT) << "exactly the full count";
  // Returns the two counts taken by hand above, leaving the gate full again.
  GiveAll(gate);
}

// Takes the gate over and over: whole (exclusive) or one count (worker).
class GateUser : public TThreadObject {
 public:
  GateUser(TGate* gate, bool exclusive, int rounds)
      : TThreadObject("GateUser"), m_gate(gate), m_exclusive(exclusive), m_rounds(rounds) {}
  DWORD Run() override {
    for (int i = 0; i < m_rounds; ++i) {
      if (m_exclusive) {
        TakeAll(*m_gate);
        GiveAll(*m_gate);
      } else {
        m_gate->Take();
        m_gate->Give();
      }
    }
    return 0;
  }

 private:
  TGate* m_gate;
  bool m_exclusive;
  int m_rounds;
};

TEST(TGate, ExclusiveTakersTogetherWithWorkersNeverLockEachOtherOut) {
  // Two takers that each got one of the two counts would wait for the other for ever.
  TGate gate(2);
  std::vector<GateUser*> users;
  for (bool exclusive : {true, true, true, false, false}) {
    // Three exclusive takers and two workers, 2000 rounds each, compete for the two counts.
    users.push_back(new GateUser(&gate, exclusive, 2000));
  }
  for (GateUser* user : users) ASSERT_TRUE(user->Start(0, false, 0));
  const DWORD start = GetTickCount();
  bool allEnded = true;
  for (GateUser* user : users) {
    const DWORD spent = GetTickCount() - start;
    // All waits share one 30 s budget: after 12000 ms spent, the next user gets 18000 ms, and past
    // 30000 ms it gets only a check with no wait. Wait is called before the && so every user is
    // still waited on after one fails.
    allEnded = user->Wait(spent < 30000 ? 30000 - spent : 0) && allEnded;
  }
  ASSERT_TRUE(allEnded) << "the gate locked its users out";
  for (GateUser* user : users) delete user;
}

}  // namespace
