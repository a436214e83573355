/*
 * Keeps page-granular VirtualAlloc blocks in ten size-class stacks under one critical section.
 * GetBlock rounds a request up to its class and pops a free block when the mode allows; otherwise
 * it commits a new block and counts it as obtained. PutBlock pushes a block of exact class size
 * back, growing the stack by kGrowth, and releases any other block. FreeAll returns the stacked
 * blocks to the system, and the destructor also frees the arrays.
 */
#include "foundation/threads/TBlockPool.h"

#include "foundation/errors/OutOfMemory.h"
#include "platform/kernel/VirtualMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

// Stacks grow this many entries at a time.
constexpr int kGrowth = 10;

class PoolLock {
 public:
  explicit PoolLock(CRITICAL_SECTION* section) : m_section(section) { EnterCriticalSection(section); }
  ~PoolLock() { LeaveCriticalSection(m_section); }
  PoolLock(const PoolLock&) = delete;
  PoolLock& operator=(const PoolLock&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};

}  // namespace

TBlockPool::TBlockPool() { InitializeCriticalSection(&m_lock); }

TBlockPool::~TBlockPool() {
  FreeAll(true);
  DeleteCriticalSection(&m_lock);
}

int TBlockPool::ClassOf(DWORD size) {
  for (int i = 0; i < kClassCount; ++i) {
    if (kClassSizes[i] >= size) return i;
  }
  return -1;
}

void TBlockPool::Release(void* address) { VirtualFree(address, 0, MEM_RELEASE); }

TBlock TBlockPool::GetBlock(DWORD size, bool raise, int mode) {
  int sizeClass = ClassOf(size);
  if (sizeClass >= 0) {
    PoolLock guard(&m_lock);
    SizeClass& c = m_classes[sizeClass];
    // A spare block is one the class can do without: more than half of what it ever
    // obtained is lying free.
    bool take = mode == kAllocate || (mode < 0 && c.obtained / 2 < c.count);
    // With kSpareOnly a block is taken only when count exceeds obtained/2: obtained 5 and count 3
    // takes one (2 < 3), count 2 does not.
    if (c.count > 0 && take) return TBlock{c.blocks[--c.count], kClassSizes[sizeClass]};
    // A size inside a class is rounded up: 0x2500 bytes falls in class 2 and commits 0x3000.
    size = kClassSizes[sizeClass];
  }
  // A size above 0x48000, or a class with no block to spare, gives {null, 0} in any mode but
  // kAllocate.
  if (mode != kAllocate) return TBlock{};
  void* address = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (address == nullptr) {
    if (raise) RaiseOutOfMemory();
    return TBlock{};
  }
  // Only class blocks are counted as obtained; the lock is taken again because VirtualAlloc ran
  // outside it.
  if (sizeClass >= 0) {
    PoolLock guard(&m_lock);
    ++m_classes[sizeClass].obtained;
  }
  return TBlock{address, size};
}

void TBlockPool::PutBlock(TBlock& block) {
  void* address = block.address;
  DWORD size = block.size;
  // The handle is cleared before any other step, so the caller's block is empty on every path.
  block = TBlock{};
  if (address == nullptr) return;
  int sizeClass = ClassOf(size);
  // A size that is not exactly a class size, such as an oversized 0x50000 block, is released
  // rather than stacked.
  if (sizeClass < 0 || kClassSizes[sizeClass] != size) {
    Release(address);
    return;
  }
  PoolLock guard(&m_lock);
  SizeClass& c = m_classes[sizeClass];
  if (c.count == c.capacity) {
    auto* grown = static_cast<void**>(std::realloc(c.blocks, sizeof(void*) * (c.capacity + kGrowth)));
    if (grown == nullptr) {
      // Nowhere to keep it: the system gets it back instead.
      Release(address);
      return;
    }
    c.blocks = grown;
    c.capacity += kGrowth;
  }
  c.blocks[c.count++] = address;
}

void TBlockPool::FreeAll(bool clearArrays) {
  PoolLock guard(&m_lock);
  for (SizeClass& c : m_classes) {
    for (int i = 0; i < c.count; ++i) Release(c.blocks[i]);
    c.count = 0;
    if (clearArrays) {
      std::free(c.blocks);
      c.blocks = nullptr;
      c.capacity = 0;
    }
  }
}

int TBlockPool::FreeCount(int sizeClass) const {
  PoolLock guard(&m_lock);
  return m_classes[sizeClass].count;
}

int TBlockPool::ObtainedCount(int sizeClass) const {
  PoolLock guard(&m_lock);
  return m_classes[sizeClass].obtained;
}
