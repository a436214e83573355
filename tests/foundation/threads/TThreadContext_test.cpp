/*
 * Tests contexts kept per thread in a process-wide thread slot. EnterThread gives the calling
 * thread a context, and LeaveThread destroys the items appended to it and clears the thread's
 * context. With a slot allocated, threads started by TThreadObject get a context of their own
 * whose items go when the thread ends. Without a slot, no context is kept, and allocating the slot
 * enters the calling thread. ThreadSlotGuard provides the slot for the first two tests.
 */
#include "foundation/threads/TThreadContext.h"

#include "ThreadSlotGuard.h"
#include "foundation/threads/TThreadObject.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

class CountedItem : public TRootObject {
 public:
  explicit CountedItem(std::atomic<int>* destroyed) : m_destroyed(destroyed) {}
  // Counts destructions so a test can tell when a context has destroyed its items.
  ~CountedItem() override { ++*m_destroyed; }

 private:
  std::atomic<int>* m_destroyed;
};

TEST(TThreadContext, EnterGivesOneContextLeaveDestroysItsItems) {
  ThreadSlotGuard slot;
  TThreadContext* context = CurrentThreadContext();
  ASSERT_NE(context, nullptr) << "the thread that set up the slot has a context";
  EXPECT_EQ(context->Value(), 0u);
  EXPECT_EQ(context->Items().First(), nullptr);
  EnterThread();
  EXPECT_EQ(CurrentThreadContext(), context) << "entering again keeps the context";

  std::atomic<int> destroyed{0};
  context->Items().Append(new CountedItem(&destroyed));
  context->Items().Append(new CountedItem(&destroyed));
  LeaveThread();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(CurrentThreadContext(), nullptr);
  LeaveThread();  // nothing left to leave
  EnterThread();
  EXPECT_NE(CurrentThreadContext(), nullptr);
}

TEST(TThreadContext, ItemsOfAThreadGoWhenItsObjectsThreadEnds) {
  ThreadSlotGuard slot;
  std::atomic<int> destroyed{0};
  class Keeper : public TThreadObject {
   public:
    explicit Keeper(std::atomic<int>* destroyed)
        : TThreadObject("Keeper"), m_destroyed(destroyed) {}
    DWORD Run() override {
      TThreadContext* context = CurrentThreadContext();
      // Exit code 1 marks a thread that saw no context or shared the starting thread's context.
      if (context == nullptr || context == m_starter) return 1;
      context->Items().Append(new CountedItem(m_destroyed));
      return 0;
    }
    // Set during construction on the starting thread, so it holds that thread's context rather
    // than the new thread's.
    TThreadContext* m_starter = CurrentThreadContext();

   private:
    std::atomic<int>* m_destroyed;
  };
  Keeper keeper(&destroyed);
  ASSERT_TRUE(keeper.Start(0, true, 0));
  HANDLE handle = keeper.Handle();
  ResumeThread(handle);
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  // Preset to a value Run never returns, so an exit code that was never read cannot pass as 0.
  DWORD code = 99;
  GetExitCodeThread(handle, &code);
  EXPECT_EQ(code, 0u) << "the thread had a context of its own";
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(CurrentThreadContext(), nullptr) << "the starter's context is untouched";
}

TEST(TThreadContext, WithoutTheSlotThreadsRunWithoutContext) {
  if (ThreadSlot() != TLS_OUT_OF_INDEXES) GTEST_SKIP() << "start-up holds the slot";
  EnterThread();  // the context it makes has nowhere to go and must not leak
  EXPECT_EQ(CurrentThreadContext(), nullptr);
  LeaveThread();

  ASSERT_TRUE(AllocateThreadSlot());
  const DWORD index = ThreadSlot();
  EXPECT_NE(index, TLS_OUT_OF_INDEXES);
  EXPECT_NE(CurrentThreadContext(), nullptr) << "start-up enters its own thread";
  FreeThreadSlot();
  EXPECT_EQ(ThreadSlot(), TLS_OUT_OF_INDEXES);
  // Freeing the slot also clears the value stored at its old index.
  EXPECT_EQ(TlsGetValue(index), nullptr);
  FreeThreadSlot();  // nothing to free
}

}  // namespace
