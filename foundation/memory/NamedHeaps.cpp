#include "foundation/errors/OutOfMemory.h"
#include "foundation/memory/TMemoryHeap.h"

// The named heaps are constant-initialised: the first allocation of the process, which may
// come long before any constructor of ours runs, finds them ready to set themselves up.
namespace {

constinit TMemoryHeap g_heapForHeaps{THeap::kUnconstructed};
constinit TMemoryHeap g_defaultHeap{THeap::kUnconstructed};
constinit TMemoryHeap g_stringHeap{THeap::kUnconstructed};
constinit TMemoryHeap g_heapAh1{THeap::kUnconstructed};
constinit TMemoryHeap g_heapAh2{THeap::kUnconstructed};

constexpr DWORD kNamedHeapFlags = THeap::kLocking | THeap::kKeepMemory;

// Start-up, before the foundation's other objects: the heaps' constructors.
struct TStartUp {
  TStartUp() {
    g_heapForHeaps.Construct(kNamedHeapFlags, "HeapForHeaps");
    g_defaultHeap.Construct(kNamedHeapFlags, "DefaultHeap");
    g_stringHeap.Construct(kNamedHeapFlags, "StringHeap");
    g_heapAh1.Construct(kNamedHeapFlags, "ah1");
    g_heapAh2.Construct(kNamedHeapFlags, "ah2");
  }
};
__attribute__((init_priority(200))) TStartUp g_startUp;

// Failed allocations anywhere in the program surface as "Out of memory" from here on.
const bool g_outOfMemoryHandling = (InstallOutOfMemoryHandling(), true);

}  // namespace

TMemoryHeap& HeapForHeaps() { return g_heapForHeaps; }
TMemoryHeap& DefaultHeap() { return g_defaultHeap; }
TMemoryHeap& StringHeap() { return g_stringHeap; }
TMemoryHeap& HeapAh1() { return g_heapAh1; }
TMemoryHeap& HeapAh2() { return g_heapAh2; }
