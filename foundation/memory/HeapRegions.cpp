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

// Large regions released likewise, kept whole (reservation, committed pages and their
// contents) for a new large region that fits in one: big blocks allocated and freed over and
// over, as the picture readers' buffers are, then fault their pages in once, not every time.
// At most kSpareLargeBytes stay resident, and less while the process is growing (see
// TakeSpareLarge).
constexpr int kSpareLarge = 8;
constexpr std::size_t kSpareLargeBytes = 64 * 1024 * 1024;
struct SpareLarge {
  void* base;
  std::size_t size;
};
SpareLarge g_spareLarge[kSpareLarge];  // oldest first
int g_spareLargeCount = 0;
std::size_t g_spareLargeBytes = 0;

void DropSpareLarge(int i) {
  g_spareLargeBytes -= g_spareLarge[i].size;
  for (int j = i + 1; j < g_spareLargeCount; ++j) g_spareLarge[j - 1] = g_spareLarge[j];
  --g_spareLargeCount;
}

// The smallest spare (the newest of equals) of at least `*size` bytes and less than a third
// more; `*size` becomes its size. A much larger spare is not used: the heap would place other
// chunks in its room, and a large free chunk between blocks in use stays resident. Without one, every spare is taken out into `dropped`, for the
// caller to release outside the lock.
void* TakeSpareLarge(std::size_t* size, SpareLarge* dropped, int* droppedCount) {
  THeapLockGuard guard(ProcessHeapLock(), true);
  int best = -1;
  for (int i = g_spareLargeCount - 1; i >= 0; --i) {
    std::size_t have = g_spareLarge[i].size;
    if (have >= *size && have - have / 4 <= *size && (best < 0 || have < g_spareLarge[best].size)) best = i;
  }
  if (best < 0) {
    // None fits: every spare goes back to the system before the request is mapped, so that
    // spares and new regions are never resident together and the peak stays near what it
    // would be without spares.
    while (g_spareLargeCount > 0) {
      dropped[(*droppedCount)++] = g_spareLarge[0];
      DropSpareLarge(0);
    }
    return nullptr;
  }
  void* base = g_spareLarge[best].base;
  *size = g_spareLarge[best].size;
  DropSpareLarge(best);
  MarkHeapRegion(base, *size);  // its span's bitmap exists already
  return base;
}

}  // namespace

void* ReserveHeapRegion(std::size_t size, std::size_t committed, bool* zeroed, std::size_t* reserved) {
  if (zeroed != nullptr) *zeroed = true;
  if (reserved != nullptr) *reserved = size;
  if (committed < size) {
    std::size_t have = size;
    SpareLarge dropped[kSpareLarge];
    int droppedCount = 0;
    void* base = TakeSpareLarge(&have, dropped, &droppedCount);
    for (int i = 0; i < droppedCount; ++i) VirtualFree(dropped[i].base, 0, MEM_RELEASE);
    if (base != nullptr) {
      // Pages committed before stay as they were, up to the size asked for; past it they go
      // back to the system, so that a larger spare holds no more resident memory than the
      // region would.
      if (have > size) VirtualFree(static_cast<char*>(base) + size, have - size, MEM_DECOMMIT);
      if (VirtualAlloc(base, committed, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        ReleaseHeapRegion(base, have);
        return nullptr;
      }
      if (zeroed != nullptr) *zeroed = false;
      if (reserved != nullptr) *reserved = have;
      return base;
    }
  }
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
  SpareLarge dropped[kSpareLarge + 1];
  int droppedCount = 0;
  {
    THeapLockGuard guard(ProcessHeapLock(), true);
    ClearHeapRegion(base, size);
    if (size > kHeapGranule && size <= kSpareLargeBytes) {
      while (g_spareLargeCount == kSpareLarge || g_spareLargeBytes + size > kSpareLargeBytes) {
        dropped[droppedCount++] = g_spareLarge[0];
        DropSpareLarge(0);
      }
      g_spareLarge[g_spareLargeCount++] = SpareLarge{base, size};
      g_spareLargeBytes += size;
    } else {
      dropped[droppedCount++] = SpareLarge{base, size};
    }
  }
  for (int i = 0; i < droppedCount; ++i) VirtualFree(dropped[i].base, 0, MEM_RELEASE);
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
