// Named heap objects. For now each is a thin owner over the C++ allocator with the interface
// the rest of the foundation uses; blocks carry a small header naming their heap and their
// requested size, so any block can be freed or measured without naming its heap.
#pragma once

#include "platform/kernel/Types.h"

#include <atomic>
#include <cstddef>

class TMemoryHeap {
 public:
  // Flag bits.
  static constexpr DWORD kLocking = 0x1;
  static constexpr DWORD kZeroFill = 0x2;
  static constexpr DWORD kKeepMemory = 0x80000000;

  // No single block may be larger than this: on the 32-bit address space the heaps were
  // designed for, nothing bigger can ever be found, so such a request counts as exhausted
  // memory straight away.
  static constexpr std::uint64_t kMaxBlockSize = 2147348478u;

  // The name is accepted and not kept.
  TMemoryHeap(DWORD flags, const char* name);
  TMemoryHeap(const TMemoryHeap&) = delete;
  TMemoryHeap& operator=(const TMemoryHeap&) = delete;
  virtual ~TMemoryHeap() = default;

  // A block of n bytes, or null when memory is exhausted and no out-of-memory handler
  // recovers it. The process's handler (installed at start-up) raises "Out of memory"
  // instead of returning, so in this program exhaustion surfaces as that exception.
  void* Allocate(DWORD bytes);
  void* AllocateZeroed(DWORD bytes, bool zero);

  // Null is accepted and ignored.
  static void Free(void* block);

  // The block's new address (it may move) or null, in which case the old block is untouched.
  // With zeroTail, bytes added at the end are zero.
  void* Reallocate(void* block, DWORD bytes, bool zeroTail);
  // Reallocate to BlockSize + delta; delta 0 returns the block unchanged.
  void* Grow(void* block, LONG delta, bool zeroTail);

  // The size last requested for the block.
  static DWORD BlockSize(const void* block);

  // The heap a block came from.
  static TMemoryHeap* Owner(const void* block);

  // Live blocks and requested bytes of this heap; lets tests see that nothing leaked.
  std::size_t BlocksInUse() const { return m_blocks.load(std::memory_order_relaxed); }
  std::size_t BytesInUse() const { return m_bytes.load(std::memory_order_relaxed); }

 private:
  void* AllocateRaw(std::uint64_t bytes);

  DWORD m_flags;
  std::atomic<std::size_t> m_blocks{0};
  std::atomic<std::size_t> m_bytes{0};
};

// The process's named heaps, set up on first use so that static objects of any translation
// unit can allocate from them during start-up, and kept until the process ends.
TMemoryHeap& DefaultHeap();
TMemoryHeap& StringHeap();
// "ah1" and "ah2": the mapped files' objects are spread over these and the default heap.
TMemoryHeap& HeapAh1();
TMemoryHeap& HeapAh2();
