// The heaps' locks: one word, so that taking a free lock costs one atomic exchange and giving
// it back a plain store, a lock needs no setting up (a zero-filled heap object already holds
// a usable one), and the child of a fork can simply be handed every lock back (an
// owner-checked mutex would refuse that). Heap operations are short: a waiter spins a while,
// then yields the processor until the lock is free.
#pragma once

#include <atomic>

class THeapLock {
 public:
  constexpr THeapLock() = default;
  THeapLock(const THeapLock&) = delete;
  THeapLock& operator=(const THeapLock&) = delete;

  void Lock() {
    if (m_state.exchange(1, std::memory_order_acquire) != 0) Wait();
  }
  void Unlock() { m_state.store(0, std::memory_order_release); }
  // After fork the child's only thread owns whatever was held; it starts afresh.
  void Reset() { m_state.store(0, std::memory_order_relaxed); }

 private:
  void Wait();

  // 0 free, 1 held.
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
