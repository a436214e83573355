// Which addresses lie in memory that a heap reserved. One bit per 64 KB granule of the
// 47-bit user address space, kept as a two-level table: a fixed top level of 32,768 entries,
// one per 4 GB span, each pointing to an 8 KB bitmap of that span's granules, made the first
// time a region lands in the span. A lookup is two loads whatever the address; the map costs
// 256 KB of address space (touched only where used) plus 8 KB per span that ever held a heap
// region, so it stays small for any process that fits in memory.
#pragma once

#include <cstddef>

// True when the address lies in a region a heap has reserved and not yet released. Safe to
// call from any thread without a lock.
bool IsHeapAddress(const void* address);

// Sets or clears the bits of [base, base + size), base granule aligned. Called under the
// process-wide heap lock. Marking fails (false) only when the system refuses memory for a
// new span's bitmap.
bool MarkHeapRegion(const void* base, std::size_t size);
void ClearHeapRegion(const void* base, std::size_t size);
