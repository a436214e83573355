// Address space for the heaps' regions, marked in the region map while a heap holds it.
#pragma once

#include <cstddef>

// A region of `size` bytes at a granule boundary with its first `committed` bytes committed;
// null when the system refuses.
void* ReserveHeapRegion(std::size_t size, std::size_t committed);
void ReleaseHeapRegion(void* base, std::size_t size);

// One granule, wholly usable (small-block regions and fixed-size pages), and its release.
void* ReserveHeapGranule();
void ReleaseHeapGranule(void* base);
