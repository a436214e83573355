// TGate: a counting gate over a semaphore. Workers each take one count for a piece of work;
// an exclusive operation takes them all (TakeAll), so it runs only while no worker is inside,
// and gives them all back in one release (GiveAll).
#pragma once

#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Synchronization.h"

class TGate {
 public:
  // A semaphore whose initial and maximum count are `count`.
  explicit TGate(LONG count);
  TGate(const TGate&) = delete;
  TGate& operator=(const TGate&) = delete;
  ~TGate();

  // False when the semaphore could not be made.
  bool IsValid() const { return m_semaphore != nullptr; }
  HANDLE Semaphore() const { return m_semaphore; }
  LONG FullCount() const { return m_fullCount; }

  // One count, without a time limit.
  void Take();
  void Give();

 private:
  friend void TakeAll(TGate& gate);
  HANDLE m_semaphore;
  LONG m_fullCount;
  // Held by an exclusive taker while it gathers the counts: two takers that each held part
  // of the counts would wait for each other for ever.
  CRITICAL_SECTION m_takers;
};

// Waits for every count of the gate, one at a time, without a time limit.
void TakeAll(TGate& gate);
// Gives the full count back in one release.
void GiveAll(TGate& gate);
