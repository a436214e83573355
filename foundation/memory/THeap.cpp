/*
 * Keeps every set-up heap on a list guarded by the registry lock, beside a process-wide lock for
 * shared heap state and the new-handler. SetUp takes the registry lock before the process lock.
 * The fork handlers take the registry lock, every heap's lock, the process lock and then the
 * virtual-memory lock, so no heap is mid-change when the process is copied.
 */
#include "foundation/memory/THeap.h"

#include "foundation/memory/NewHeap.h"
#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/VirtualMemory.h"

#include <pthread.h>

#include <new>

namespace {

constinit THeapLock g_processLock;
// Guards the list of heaps; taken before any heap's lock.
constinit THeapLock g_registryLock;
constinit THeap* g_heaps = nullptr;

// After fork, the parent releases the locks and the child resets them.
void PrepareFork() { THeap::LockAllForFork(); }
void ParentAfterFork() { THeap::UnlockAllAfterFork(false); }
void ChildAfterFork() { THeap::UnlockAllAfterFork(true); }

// Registered during start-up, while no heap lock can be held.
const bool g_forkHandlers = (pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork), true);

}  // namespace

THeapLock& ProcessHeapLock() { return g_processLock; }

THeap::~THeap() {
  // A heap that keeps its memory stays listed: its blocks may still be freed while the
  // process exits, and a fork must still find its lock free.
  if ((m_flags & kKeepMemory) != 0 || !m_initialised.load(std::memory_order_relaxed)) return;
  THeapLockGuard guard(g_registryLock, true);
  if (m_previousHeap != nullptr) m_previousHeap->m_nextHeap = m_nextHeap;
  else if (g_heaps == this) g_heaps = m_nextHeap;
  if (m_nextHeap != nullptr) m_nextHeap->m_previousHeap = m_previousHeap;
}

void THeap::Construct(DWORD flags, const char* /*name*/) { SetUp(flags, true); }

void THeap::SetUp(DWORD flags, bool constructing) {
  THeapLockGuard registry(g_registryLock, true);
  THeapLockGuard guard(g_processLock, true);
  // The default heap drops locking when the application declared itself single-threaded, whether
  // it is set up now or was set up earlier.
  bool unlockedDefault = this == &DefaultHeap() && DefaultHeapRunsUnlocked();
  if (m_initialised.load(std::memory_order_relaxed)) {
    // A set-up that is not a construction leaves an initialised heap untouched.
    if (!constructing) return;
    // Constructed after an earlier use set it up: only the flags change.
    if (unlockedDefault || (this != &DefaultHeap() && (flags & kLocking) == 0)) {
      m_flags &= ~kLocking;
      m_locking = 0;
    }
    if ((flags & kZeroFill) == 0) m_flags &= ~kZeroFill;
    m_flags |= flags & kKeepMemory;
    return;
  }
  m_flags = flags;
  if (unlockedDefault) m_flags &= ~kLocking;
  m_locking = m_flags & kLocking;
  m_nextHeap = g_heaps;
  m_previousHeap = nullptr;
  if (g_heaps != nullptr) g_heaps->m_previousHeap = this;
  g_heaps = this;
  // Published last, with release, once the heap is on the list.
  m_initialised.store(1, std::memory_order_release);
}

void THeap::SwitchLockingOff() {
  THeapLockGuard guard(g_processLock, true);
  m_flags &= ~kLocking;
  m_locking = 0;
}

THeap::TStatistics THeap::Statistics() {
  EnsureSetUp();
  THeapLockGuard guard(m_lock, Locking());
  // The atomic counters are read relaxed; the other two rely on the heap lock.
  return TStatistics{m_bytesRequested.load(std::memory_order_relaxed), m_bytesCommitted,
                     m_regionCount, m_blocksInUse.load(std::memory_order_relaxed)};
}

bool THeap::CallOutOfMemoryHandler() {
  // The handler is read under the process lock but run outside any lock, so it may free or
  // allocate; true tells the caller to try again.
  std::new_handler handler = nullptr;
  {
    THeapLockGuard guard(g_processLock, true);
    handler = std::get_new_handler();
  }
  if (handler == nullptr) return false;
  handler();
  return true;
}

void THeap::LockAllForFork() {
  g_registryLock.Lock();
  for (THeap* heap = g_heaps; heap != nullptr; heap = heap->m_nextHeap) heap->m_lock.Lock();
  g_processLock.Lock();
  LockVirtualMemoryForFork();
}

void THeap::UnlockAllAfterFork(bool child) {
  UnlockVirtualMemoryAfterFork();
  if (child) {
    g_processLock.Reset();
    for (THeap* heap = g_heaps; heap != nullptr; heap = heap->m_nextHeap) heap->m_lock.Reset();
    g_registryLock.Reset();
    return;
  }
  g_processLock.Unlock();
  for (THeap* heap = g_heaps; heap != nullptr; heap = heap->m_nextHeap) heap->m_lock.Unlock();
  g_registryLock.Unlock();
}
