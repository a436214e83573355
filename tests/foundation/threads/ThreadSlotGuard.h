// Gives a test the process-wide thread slot: allocated for the test unless start-up already
// did, and freed again only in the first case.
#pragma once

#include "foundation/threads/TThreadContext.h"

class ThreadSlotGuard {
 public:
  ThreadSlotGuard() : m_mine(ThreadSlot() == TLS_OUT_OF_INDEXES) {
    if (m_mine) AllocateThreadSlot();
    EnterThread();
  }
  ~ThreadSlotGuard() {
    if (m_mine) FreeThreadSlot();
  }
  ThreadSlotGuard(const ThreadSlotGuard&) = delete;
  ThreadSlotGuard& operator=(const ThreadSlotGuard&) = delete;

 private:
  bool m_mine;
};
