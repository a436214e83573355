// Address space for the heaps' regions, marked in the region map while a heap holds it.
#pragma once

#include <cstddef>

// A region of `size` bytes at a granule boundary with its first `committed` bytes committed;
// null when the system refuses. `zeroed` tells whether its memory is all zero (a new mapping)
// or may hold what a released region left there. A region released before may be handed out
// again, larger than asked (only the size asked for may be resident): `reserved` receives the
// size it has.
void* ReserveHeapRegion(std::size_t size, std::size_t committed, bool* zeroed = nullptr,
                        std::size_t* reserved = nullptr);
void ReleaseHeapRegion(void* base, std::size_t size);

// One granule, wholly usable (small-block regions and fixed-size pages), and its release.
void* ReserveHeapGranule();
void ReleaseHeapGranule(void* base);
