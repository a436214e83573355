#include "foundation/errors/OutOfMemory.h"
#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/DebugOutput.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

// The named heaps are constant-initialised: the first allocation of the process, which may
// come long before any constructor of ours runs, finds them ready to set themselves up.
namespace {

// Never destroyed: they keep their memory anyway, and blocks are still freed into them by
// other objects' destructors and by threads while the process exits.
union TNamedHeap {
  constexpr TNamedHeap() : heap(THeap::kUnconstructed) {}
  ~TNamedHeap() {}
  TMemoryHeap heap;
};

constinit TNamedHeap g_heapForHeaps;
constinit TNamedHeap g_defaultHeap;
constinit TNamedHeap g_stringHeap;
constinit TNamedHeap g_heapAh1;
constinit TNamedHeap g_heapAh2;

constexpr DWORD kNamedHeapFlags = THeap::kLocking | THeap::kKeepMemory;

// Start-up, before the foundation's other objects: the heaps' constructors.
struct TStartUp {
  TStartUp() {
    g_heapForHeaps.heap.Construct(kNamedHeapFlags, "HeapForHeaps");
    g_defaultHeap.heap.Construct(kNamedHeapFlags, "DefaultHeap");
    g_stringHeap.heap.Construct(kNamedHeapFlags, "StringHeap");
    g_heapAh1.heap.Construct(kNamedHeapFlags, "ah1");
    g_heapAh2.heap.Construct(kNamedHeapFlags, "ah2");
    std::atexit(PrintHeapStatistics);
  }
};
__attribute__((init_priority(200))) TStartUp g_startUp;

// Failed allocations anywhere in the program surface as "Out of memory" from here on.
const bool g_outOfMemoryHandling = (InstallOutOfMemoryHandling(), true);

}  // namespace

TMemoryHeap& HeapForHeaps() { return g_heapForHeaps.heap; }
TMemoryHeap& DefaultHeap() { return g_defaultHeap.heap; }
TMemoryHeap& StringHeap() { return g_stringHeap.heap; }
TMemoryHeap& HeapAh1() { return g_heapAh1.heap; }
TMemoryHeap& HeapAh2() { return g_heapAh2.heap; }

void PrintHeapStatistics() {
  if (!DebugOutputEnabled()) return;
  const struct {
    const char* name;
    TMemoryHeap* heap;
  } heaps[] = {{"HeapForHeaps", &HeapForHeaps()}, {"DefaultHeap", &DefaultHeap()},
               {"StringHeap", &StringHeap()},     {"ah1", &HeapAh1()},
               {"ah2", &HeapAh2()}};
  for (const auto& named : heaps) {
    THeap::TStatistics s = named.heap->Statistics();
    char line[200];
    std::snprintf(line, sizeof(line),
                  "heap %s: %" PRIu64 " bytes requested, %" PRIu64 " bytes committed, %" PRIu64
                  " regions, %" PRIu64 " blocks in use\n",
                  named.name, s.bytesRequested, s.bytesCommitted, s.regions, s.blocksInUse);
    OutputDebugStringA(line);
  }
}
