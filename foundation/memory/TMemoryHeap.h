// The general heap. Requests up to 1,016 bytes are served from 52 size classes carved from
// 64 KB regions (an 8-byte header per block); larger ones from boundary-tagged chunks of
// regions of 1 MB or more, coalesced when freed and found by first fit.
#pragma once

#include "foundation/memory/THeap.h"

class TMemoryHeap : public THeap {
 public:
  // No single block may be larger than this: on the 32-bit address space the heaps were
  // designed for, nothing bigger can ever be found, so such a request counts as exhausted
  // memory straight away.
  static constexpr std::uint64_t kMaxBlockSize = 2147348478u;
  static constexpr int kClassCount = 52;
  static constexpr DWORD kLargestSmallRequest = 1016;

  // The name is accepted and not kept.
  TMemoryHeap(DWORD flags, const char* name);
  // A heap object not yet constructed (a named heap's static storage): usable at once.
  constexpr explicit TMemoryHeap(TUnconstructed tag) : THeap(tag) {}
  ~TMemoryHeap() override;

  // A block of n bytes, or null when memory is exhausted and no out-of-memory handler
  // recovers it. The process's handler (installed at start-up) raises "Out of memory"
  // instead of returning, so in this program exhaustion surfaces as that exception.
  void* Allocate(DWORD bytes);
  void* AllocateZeroed(DWORD bytes, bool zero);
  // A block whose address is a multiple of `alignment` (a power of two). It is freed,
  // measured and reallocated like any other block.
  void* AllocateAligned(std::size_t bytes, std::size_t alignment);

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

  // The size class (block size with its header) that serves n bytes, or 0 for a large block.
  static DWORD ClassSizeFor(DWORD bytes);

  void ReleaseMemory() override;

  // Block and region layouts (see the .cpp).
  struct SmallHeader;
  struct SmallRegion;
  struct LargeRegion;
  struct Chunk;
  struct LargeHeader;

 private:

  void* AllocateBlock(DWORD bytes, bool* fresh);
  void* AllocateSmall(DWORD bytes);
  void* AllocateLarge(DWORD bytes);
  bool CarveRoom(std::size_t classSize);
  SmallRegion* NewSmallRegion();
  void CutTop(SmallRegion* region);
  void UnlinkRegionBlocks(SmallRegion* region);
  void ReleaseSmallRegion(SmallRegion* region);
  void FreeSmall(SmallHeader* header);
  void FreeLarge(LargeHeader* header);
  Chunk* FindChunk(std::size_t size);
  bool GrowSomeRegion(std::size_t size);
  bool NewLargeRegion(std::size_t size, bool* zeroed);
  bool ExtendChunk(Chunk* chunk, std::size_t size);
  void SplitChunk(Chunk* chunk, std::size_t size);
  void ReleaseLargeRegion(LargeRegion* region);
  void PushFree(SmallHeader* header, int sizeClass);
  void UnlinkFree(SmallHeader* header);
  void PushChunk(Chunk* chunk);
  void UnlinkChunk(Chunk* chunk);
  Chunk* FreeChunkMerged(Chunk* chunk);
  void* ReallocateSmall(SmallHeader* header, DWORD bytes, bool zeroTail);
  void* ReallocateLarge(LargeHeader* header, DWORD bytes, bool zeroTail);
  void* Move(void* block, DWORD oldSize, DWORD bytes, bool zeroTail);

  SmallHeader* m_freeLists[kClassCount] = {};
  LargeHeader* m_inUseLarge = nullptr;
  DWORD m_hugeCount = 0;
  LargeRegion* m_largeRegions = nullptr;
  Chunk* m_freeChunks = nullptr;
  bool m_freshBlock = false;  // the last large block has a new region to itself
};

// The process's named heaps. Static objects: usable from the first allocation of the process,
// constructed in start-up order ("HeapForHeaps", "DefaultHeap", then "StringHeap", "ah1" and
// "ah2" among the foundation's objects), and keeping their memory to the end.
TMemoryHeap& HeapForHeaps();
TMemoryHeap& DefaultHeap();
TMemoryHeap& StringHeap();
// "ah1" and "ah2": the mapped files' objects are spread over these and the default heap.
TMemoryHeap& HeapAh1();
TMemoryHeap& HeapAh2();

// One line per named heap (bytes requested, bytes committed, regions, blocks in use) on the
// debug output. Programs print it at exit when PICTAVO_DEBUG is set.
void PrintHeapStatistics();
