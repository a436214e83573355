#include "foundation/memory/THeapLock.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void Futex(std::atomic<int>* word, int op, int value) {
  syscall(SYS_futex, reinterpret_cast<int*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr,
          nullptr, 0);
}

}  // namespace

void THeapLock::Wait() {
  // A short spin first: heap operations are brief, and sleeping costs two system calls.
  for (int i = 0; i < 100; ++i) {
    int expected = 0;
    if (m_state.load(std::memory_order_relaxed) == 0 &&
        m_state.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
      return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  while (m_state.exchange(2, std::memory_order_acquire) != 0) Futex(&m_state, FUTEX_WAIT, 2);
}

void THeapLock::Wake() { Futex(&m_state, FUTEX_WAKE, 1); }
