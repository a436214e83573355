#include "foundation/memory/THeapLock.h"

#include <sched.h>

void THeapLock::Wait() {
  for (int round = 0;; ++round) {
    if (m_state.load(std::memory_order_relaxed) == 0 &&
        m_state.exchange(1, std::memory_order_acquire) == 0) {
      return;
    }
    if (round < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      // The holder may be waiting for a processor: let it have this one.
      sched_yield();
    }
  }
}
