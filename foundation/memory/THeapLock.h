// The heaps' locks: a futex word, so that taking a free lock costs one atomic exchange, a lock
// needs no setting up (a zero-filled heap object already holds a usable one), and the child of
// a fork can simply be handed every lock back (an owner-checked mutex would refuse that).
#pragma once

#include <atomic>

class THeapLock {
 public:
  constexpr THeapLock() = default;
  THeapLock(const THeapLock&) = delete;
  THeapLock& operator=(const THeapLock&) = delete;

  void Lock() {
    int expected = 0;
    if (!m_state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) Wait();
  }
  void Unlock() {
    if (m_state.exchange(0, std::memory_order_release) == 2) Wake();
  }
  // After fork the child's only thread owns whatever was held; it starts afresh.
  void Reset() { m_state.store(0, std::memory_order_relaxed); }

 private:
  void Wait();
  void Wake();

  // 0 free, 1 held, 2 held with waiters.
  std::atomic<int> m_state{0};
};

// Holds a heap lock for a scope when locking is on.
class THeapLockGuard {
 public:
  THeapLockGuard(THeapLock& lock, bool on) : m_lock(on ? &lock : nullptr) {
    if (m_lock != nullptr) m_lock->Lock();
  }
  ~THeapLockGuard() {
    if (m_lock != nullptr) m_lock->Unlock();
  }
  THeapLockGuard(const THeapLockGuard&) = delete;
  THeapLockGuard& operator=(const THeapLockGuard&) = delete;

 private:
  THeapLock* m_lock;
};
