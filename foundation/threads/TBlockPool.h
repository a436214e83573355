// TBlockPool: page-granular buffers for the background reader and writer, in ten size
// classes, each class keeping the blocks given back to it for the next request.
#pragma once

#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Types.h"

#include <cstddef>

// A block handle: the address and the size it was obtained with (the class size, or the
// exact size of a request above the largest class).
struct TBlock {
  void* address = nullptr;
  DWORD size = 0;
};

class TBlockPool {
 public:
  static constexpr int kClassCount = 10;
  static constexpr DWORD kClassSizes[kClassCount] = {0x1000,  0x2000,  0x3000,  0x6000,  0x9000,
                                                     0x10000, 0x18000, 0x20000, 0x30000, 0x48000};
  // Mode of GetBlock: allocate when no free block fits, or take a spare free block only.
  static constexpr int kAllocate = 0;
  static constexpr int kSpareOnly = -1;

  TBlockPool();
  ~TBlockPool();
  TBlockPool(const TBlockPool&) = delete;
  TBlockPool& operator=(const TBlockPool&) = delete;

  // {null, 0} when nothing fits; with `raise` a refused allocation raises "Out of memory".
  TBlock GetBlock(DWORD size, bool raise, int mode);
  // Takes the block back (a class size goes to its class, any other to the system) and
  // clears the handle.
  void PutBlock(TBlock& block);
  // Gives every free block back to the system; with clearArrays the stacks' arrays too.
  void FreeAll(bool clearArrays);

  // For tests and measurements.
  int FreeCount(int sizeClass) const;
  int ObtainedCount(int sizeClass) const;
  // The index of the first class of at least `size` bytes, or -1.
  static int ClassOf(DWORD size);

 private:
  struct SizeClass {
    void** blocks = nullptr;  // stack of free blocks, the most recently returned on top
    int count = 0;
    int capacity = 0;
    int obtained = 0;  // blocks ever committed for this class
  };
  static void Release(void* address);

  mutable CRITICAL_SECTION m_lock;
  SizeClass m_classes[kClassCount];
};
