// Under AddressSanitizer the heaps mark the memory of free blocks and chunks as poisoned, so a
// use of a freed block is reported as surely as with the sanitizer's own allocator. The heaps'
// own bookkeeping inside that memory is not checked.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define NO_HEAP_POISON_CHECK __attribute__((no_sanitize("address")))
inline void HeapPoison(const void* address, std::size_t size) { ASAN_POISON_MEMORY_REGION(address, size); }
inline void HeapUnpoison(const void* address, std::size_t size) { ASAN_UNPOISON_MEMORY_REGION(address, size); }
#else
#define NO_HEAP_POISON_CHECK
inline void HeapPoison(const void*, std::size_t) {}
inline void HeapUnpoison(const void*, std::size_t) {}
#endif
