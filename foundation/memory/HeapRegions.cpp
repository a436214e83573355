#include "foundation/memory/HeapRegions.h"

#include "foundation/memory/HeapPoison.h"
#include "foundation/memory/RegionMap.h"
#include "foundation/memory/THeap.h"
#include "platform/kernel/VirtualMemory.h"

namespace {

// Granules whose regions were released: their region-map bits are cleared and their address
// range is kept, pages and all, for the next region. A region emptied and needed again, as
// happens all the time, then costs neither a new mapping, nor a system call to give its pages
// back, nor a page fault per page when it is carved again. The pool is bounded, so at most
// kSpareGranules * 64 KB stays resident for the process; past that a granule is unmapped.
// Guarded by the process-wide lock.
constexpr int kSpareGranules = 64;
void* g_spares[kSpareGranules];
int g_spareCount = 0;

}  // namespace

void* ReserveHeapRegion(std::size_t size, std::size_t committed) {
  // With `committed` equal to `size` the region is mapped read-write in one call: on this host
  // a page costs nothing until it is first touched, so committing a small region's pages one at
  // a time would only add a system call per page. The heaps still carve and count them a page
  // at a time.
  bool whole = committed == size;
  void* base = VirtualAlloc(nullptr, size, whole ? MEM_RESERVE | MEM_COMMIT : MEM_RESERVE, PAGE_READWRITE);
  if (base == nullptr) return nullptr;
  bool marked = false;
  if (whole || VirtualAlloc(base, committed, MEM_COMMIT, PAGE_READWRITE) != nullptr) {
    THeapLockGuard guard(ProcessHeapLock(), true);
    marked = MarkHeapRegion(base, size);
  }
  if (!marked) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  return base;
}

void ReleaseHeapRegion(void* base, std::size_t size) {
  HeapUnpoison(base, size);
  {
    THeapLockGuard guard(ProcessHeapLock(), true);
    ClearHeapRegion(base, size);
  }
  VirtualFree(base, 0, MEM_RELEASE);
}

void* ReserveHeapGranule() {
  {
    THeapLockGuard guard(ProcessHeapLock(), true);
    if (g_spareCount > 0) {
      void* base = g_spares[--g_spareCount];
      MarkHeapRegion(base, kHeapGranule);  // its span's bitmap exists already
      return base;
    }
  }
  return ReserveHeapRegion(kHeapGranule, kHeapGranule);
}

void ReleaseHeapGranule(void* base) {
  HeapUnpoison(base, kHeapGranule);
  bool kept = false;
  {
    THeapLockGuard guard(ProcessHeapLock(), true);
    ClearHeapRegion(base, kHeapGranule);
    if (g_spareCount < kSpareGranules) {
      g_spares[g_spareCount++] = base;
      kept = true;
    }
  }
  if (!kept) VirtualFree(base, 0, MEM_RELEASE);
}
