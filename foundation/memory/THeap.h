// The base of the foundation's heaps. A heap reserves address space from the system in
// regions, commits it a page at a time as it fills, and hands out blocks that lead back to it,
// so a block is freed without naming its heap.
//
// A heap object is usable before its constructor has run: the named heaps are static objects
// whose memory is zero until then, and the first allocation sets such a heap up (locking and
// zero-fill on); the constructor that runs later only adjusts the flags.
#pragma once

#include "foundation/memory/THeapLock.h"
#include "platform/kernel/Types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class THeap {
 public:
  // Flag bits.
  static constexpr DWORD kLocking = 0x1;
  static constexpr DWORD kZeroFill = 0x2;
  static constexpr DWORD kKeepMemory = 0x80000000;

  // Marks the constant-initialised form of a heap object: nothing set up yet.
  struct TUnconstructed {};
  static constexpr TUnconstructed kUnconstructed{};

  struct TStatistics {
    std::uint64_t bytesRequested;  // sum of the sizes last requested for blocks in use
    std::uint64_t bytesCommitted;  // memory committed for the heap's regions
    std::uint64_t regions;         // regions (or pages) reserved
    std::uint64_t blocksInUse;
  };

  THeap(const THeap&) = delete;
  THeap& operator=(const THeap&) = delete;
  // Releases every region unless the heap keeps its memory (kKeepMemory, every named heap):
  // blocks of a kept heap stay valid, and may still be freed, for the rest of the process.
  virtual ~THeap();

  // Gives every region back to the system.
  virtual void ReleaseMemory() = 0;

  // A snapshot, taken under the heap's lock.
  TStatistics Statistics();

  std::size_t BlocksInUse() const { return m_blocksInUse.load(std::memory_order_relaxed); }
  std::size_t BytesInUse() const { return m_bytesRequested.load(std::memory_order_relaxed); }

  // Heap setup's last step: the constructor's work, or its later adjustment of a heap that
  // an earlier use set up already (see the file comment).
  void Construct(DWORD flags, const char* name);

  // Takes and gives back every heap's lock and the process-wide lock around fork, in the
  // order the heaps take them, so the child finds none of them held.
  static void LockAllForFork();
  static void UnlockAllAfterFork(bool child);

  // For a single-threaded process's default heap (see INIT_NEWHEAP).
  void SwitchLockingOff();

 protected:
  constexpr explicit THeap(TUnconstructed) {}
  THeap() = default;

  // Sets the heap up if nothing has yet (first use before the constructor).
  void EnsureSetUp() {
    if (!m_initialised.load(std::memory_order_acquire)) SetUp(kLocking | kZeroFill, false);
  }
  bool Locking() const { return m_locking != 0; }

  // Ask the process's out-of-memory handler for room, with no heap lock held. False when
  // there is none (the request fails); the foundation's own handler raises instead.
  static bool CallOutOfMemoryHandler();

  void CountBlock(std::int64_t blocks, std::int64_t bytes) {
    m_blocksInUse.store(m_blocksInUse.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
    m_bytesRequested.store(m_bytesRequested.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
  }
  void CountRegion(std::int64_t regions, std::int64_t committed) {
    m_regionCount += regions;
    m_bytesCommitted += committed;
  }

  void* m_regions = nullptr;  // small-block regions or pages; the head is the current one
  DWORD m_neverFree = 0;
  DWORD m_flags = 0;
  std::atomic<DWORD> m_initialised{0};
  DWORD m_locking = 0;
  THeapLock m_lock;
  void (*m_outOfMemoryHook)() = nullptr;

 private:
  void SetUp(DWORD flags, bool constructing);
  void Register();

  std::atomic<std::uint64_t> m_blocksInUse{0};
  std::atomic<std::uint64_t> m_bytesRequested{0};
  std::uint64_t m_regionCount = 0;
  std::uint64_t m_bytesCommitted = 0;
  // Every heap set up, for the fork handlers.
  THeap* m_nextHeap = nullptr;
  THeap* m_previousHeap = nullptr;
};

// The process-wide heap lock: system values, the region map, heap setup. Taken after a heap's
// own lock, never before it.
THeapLock& ProcessHeapLock();

// Granule size of every region and the system's page size.
constexpr std::size_t kHeapGranule = 64 * 1024;
constexpr std::size_t kHeapPage = 4096;
