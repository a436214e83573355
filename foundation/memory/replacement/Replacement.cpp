// The process's allocation routines, replaced at link time: linked into a program, these
// definitions take the place of the C library's for the program and every library it loads,
// so all of the process's memory comes from the foundation heaps. Left out of sanitizer
// builds, whose runtime brings its own allocator.
//
// A block from any of these routines is accepted by every release routine. Addresses the
// heaps never handed out (memory the dynamic loader set up with its own early allocator
// before any of this could run) are recognised by the region map: free leaves them alone
// and realloc copies what can be read from them.

#include "foundation/memory/NewHeap.h"
#include "foundation/memory/RegionMap.h"
#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/VirtualMemory.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kMax = TMemoryHeap::kMaxBlockSize;
constexpr std::size_t kPage = 4096;

const bool g_replaced = (MarkAllocatorReplaced(), true);

void* OutOfMemory() {
  errno = ENOMEM;
  return nullptr;
}

// A heap block of n bytes or null; an exception raised by the out-of-memory handler is
// caught here, as C callers cannot take it.
void* AllocateOrNull(std::size_t bytes) {
  if (bytes > kMax) return OutOfMemory();
  try {
    void* block = CurrentHeap().Allocate(static_cast<DWORD>(bytes));
    return block != nullptr ? block : OutOfMemory();
  } catch (...) {
    return OutOfMemory();
  }
}

void* AlignedOrNull(std::size_t alignment, std::size_t bytes) {
  if (bytes > kMax || alignment > kMax) return OutOfMemory();
  try {
    void* block = CurrentHeap().AllocateAligned(bytes, alignment);
    return block != nullptr ? block : OutOfMemory();
  } catch (...) {
    return OutOfMemory();
  }
}

bool IsPowerOfTwo(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }

void Release(void* block) {
  if (block == nullptr || !IsHeapAddress(block)) return;
  int saved = errno;
  TMemoryHeap::Free(block);
  errno = saved;
}

// Allocation for operator new: the out-of-memory exception reaches the caller.
void* AllocateOrThrow(std::size_t bytes, std::size_t alignment) {
  TMemoryHeap& heap = CurrentHeap();
  void* block = nullptr;
  if (bytes > kMax || alignment > kMax) {
    block = heap.Allocate(0xFFFFFFFFu);
  } else if (alignment > 8) {
    block = heap.AllocateAligned(bytes, alignment);
  } else {
    block = heap.Allocate(static_cast<DWORD>(bytes));
  }
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* AllocateNoThrow(std::size_t bytes, std::size_t alignment) noexcept {
  try {
    return AllocateOrThrow(bytes, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

extern "C" {

// malloc (0) is a block of its own, of size 0: the C library (regcomp, for one) and other
// libraries take a null result as exhausted memory.
void* malloc(std::size_t bytes) { return AllocateOrNull(bytes); }

void free(void* block) { Release(block); }

void* calloc(std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes) || bytes > kMax) return OutOfMemory();
  void* block = AllocateOrNull(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void* realloc(void* block, std::size_t bytes) {
  if (block == nullptr) return bytes == 0 ? nullptr : AllocateOrNull(bytes);
  if (IsHeapAddress(block)) {
    if (bytes == 0) {
      Release(block);
      return nullptr;
    }
    if (bytes > kMax) return OutOfMemory();
    try {
      void* moved = CurrentHeap().Reallocate(block, static_cast<DWORD>(bytes), false);
      return moved != nullptr ? moved : OutOfMemory();
    } catch (...) {
      return OutOfMemory();
    }
  }
  // Not the heaps': copy what can be read from it, and leave it alone.
  if (bytes == 0) return nullptr;
  MEMORY_BASIC_INFORMATION info;
  std::size_t readable = 0;
  if (VirtualQuery(block, &info, sizeof(info)) != 0 && info.State == MEM_COMMIT) {
    readable = info.RegionSize - (static_cast<char*>(block) - static_cast<char*>(info.BaseAddress));
  }
  void* copy = AllocateOrNull(bytes);
  if (copy != nullptr) std::memcpy(copy, block, bytes < readable ? bytes : readable);
  return copy;
}

void* reallocarray(void* block, std::size_t count, std::size_t size) {
  std::size_t bytes = 0;
  if (__builtin_mul_overflow(count, size, &bytes)) return OutOfMemory();
  return realloc(block, bytes);
}

std::size_t malloc_usable_size(void* block) {
  if (block == nullptr || !IsHeapAddress(block)) return 0;
  return TMemoryHeap::BlockSize(block);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t bytes) {
  if (!IsPowerOfTwo(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
  int saved = errno;
  void* block = AlignedOrNull(alignment, bytes);
  errno = saved;
  if (block == nullptr) return ENOMEM;
  *result = block;
  return 0;
}

void* aligned_alloc(std::size_t alignment, std::size_t bytes) {
  if (!IsPowerOfTwo(alignment)) {
    errno = EINVAL;
    return nullptr;
  }
  return AlignedOrNull(alignment, bytes);
}

void* memalign(std::size_t alignment, std::size_t bytes) {
  // As the C library does: an alignment that is not a power of two is rounded up to one.
  std::size_t power = 1;
  while (power < alignment && power <= kMax) power <<= 1;
  return AlignedOrNull(power, bytes);
}

void* valloc(std::size_t bytes) { return AlignedOrNull(kPage, bytes); }

void* pvalloc(std::size_t bytes) {
  if (bytes > kMax) return OutOfMemory();
  return AlignedOrNull(kPage, (bytes + kPage - 1) / kPage * kPage);
}

}  // extern "C"

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes, 0); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes, 0); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes, 0); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateNoThrow(bytes, 0); }
void* operator new(std::size_t bytes, std::align_val_t alignment) {
  return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment) {
  return AllocateOrThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(bytes, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(bytes, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Release(block); }
