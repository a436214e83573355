// The process allocator: where the C library's and the language's allocations go once the
// allocation routines are replaced (the replacement is linked into the programs; see
// Replacement.cpp).
#pragma once

class TMemoryHeap;

// The application declares its use of the heaps once, saying whether it runs several threads.
// A second declaration is reported to the user and otherwise acts like the first.
void INIT_NEWHEAP(int multiThreaded);

// The calling thread's heap: "DefaultHeap" on every thread of this system.
TMemoryHeap& CurrentHeap();

// True once the allocation routines of the process are the heaps' (set by the replacement).
bool AllocatorReplaced();
void MarkAllocatorReplaced();

// The default heap runs without a lock when the application declared itself single-threaded.
bool DefaultHeapRunsUnlocked();
