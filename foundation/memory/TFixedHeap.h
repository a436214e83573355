// A heap of blocks of one size. For now a thin owner over a TMemoryHeap with the interface
// the rest of the foundation uses: blocks carry their heap, so they are freed without
// naming it.
#pragma once

#include "foundation/memory/TMemoryHeap.h"

class TFixedHeap {
 public:
  // The name is accepted and not kept.
  TFixedHeap(DWORD blockSize, DWORD flags, const char* name)
      : m_heap(flags, name), m_blockSize(blockSize) {}
  TFixedHeap(const TFixedHeap&) = delete;
  TFixedHeap& operator=(const TFixedHeap&) = delete;

  // A block of BlockSize bytes, or null (see TMemoryHeap::Allocate).
  void* Allocate() { return m_heap.Allocate(m_blockSize); }
  static void Free(void* block) { TMemoryHeap::Free(block); }

  DWORD BlockSize() const { return m_blockSize; }
  std::size_t BlocksInUse() const { return m_heap.BlocksInUse(); }

 private:
  TMemoryHeap m_heap;
  DWORD m_blockSize;
};
