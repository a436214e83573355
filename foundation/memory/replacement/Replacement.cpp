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

#include "platform/kernel/DebugOutput.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr std::size_t kMax = TMemoryHeap::kMaxBlockSize;
constexpr std::size_t kPage = 4096;

// Memory the heaps never handed out that reached free or realloc, counted for the debug
// output at exit.
std::atomic<std::uint64_t> g_foreignFrees{0};
std::atomic<std::uint64_t> g_foreignReallocs{0};

void PrintForeignCounts() {
  if (!DebugOutputEnabled()) return;
  char line[160];
  std::snprintf(line, sizeof(line),
                "allocator: %" PRIu64 " frees and %" PRIu64 " reallocs of memory not from the heaps\n",
                g_foreignFrees.load(), g_foreignReallocs.load());
  OutputDebugStringA(line);
}

// A record of every allocation and release, for the heap benchmark's replay, written when
// PICTAVO_ALLOCATION_TRACE names a file. Records are fixed-size: an operation ('a' allocate,
// 'f' free, 'r' reallocate), the block, the old block of a reallocation, and the size.
struct TraceRecord {
  std::uint64_t operation;
  std::uint64_t block;
  std::uint64_t old;
  std::uint64_t size;
};

struct Trace {
  THeapLock lock;
  int fd = -1;
  std::size_t used = 0;
  TraceRecord records[2048] = {};
};
constinit Trace g_trace;
std::atomic<bool> g_tracing{false};

void FlushTrace() {
  const char* at = reinterpret_cast<const char*>(g_trace.records);
  std::size_t left = g_trace.used * sizeof(TraceRecord);
  while (left > 0) {
    ssize_t written = write(g_trace.fd, at, left);
    if (written <= 0) break;
    at += written;
    left -= static_cast<std::size_t>(written);
  }
  g_trace.used = 0;
}

void Record(char operation, const void* block, const void* old, std::size_t size) {
  if (!g_tracing.load(std::memory_order_relaxed)) return;
  THeapLockGuard guard(g_trace.lock, true);
  g_trace.records[g_trace.used++] =
      TraceRecord{static_cast<std::uint64_t>(operation), reinterpret_cast<std::uint64_t>(block),
                  reinterpret_cast<std::uint64_t>(old), size};
  if (g_trace.used == std::size(g_trace.records)) FlushTrace();
}

void StopTrace() {
  g_tracing = false;
  THeapLockGuard guard(g_trace.lock, true);
  FlushTrace();
}

void StartTrace() {
  const char* path = std::getenv("PICTAVO_ALLOCATION_TRACE");
  if (path == nullptr || *path == '\0') return;
  g_trace.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_trace.fd < 0) return;
  std::atexit(StopTrace);
  g_tracing = true;
}

const bool g_replaced = (MarkAllocatorReplaced(), std::atexit(PrintForeignCounts), StartTrace(), true);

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
    Record('a', block, nullptr, bytes);
    return block != nullptr ? block : OutOfMemory();
  } catch (...) {
    return OutOfMemory();
  }
}

void* AlignedOrNull(std::size_t alignment, std::size_t bytes) {
  if (bytes > kMax || alignment > kMax) return OutOfMemory();
  try {
    void* block = CurrentHeap().AllocateAligned(bytes, alignment);
    Record('a', block, nullptr, bytes);
    return block != nullptr ? block : OutOfMemory();
  } catch (...) {
    return OutOfMemory();
  }
}

bool IsPowerOfTwo(std::size_t value) { return value != 0 && (value & (value - 1)) == 0; }

void Release(void* block) {
  if (block == nullptr) return;
  Record('f', block, nullptr, 0);
  if (!IsHeapAddress(block)) {
    g_foreignFrees.fetch_add(1, std::memory_order_relaxed);
    return;
  }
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
  Record('a', block, nullptr, bytes);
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
  try {
    void* block = CurrentHeap().AllocateZeroed(static_cast<DWORD>(bytes), true);
    Record('a', block, nullptr, bytes);
    return block != nullptr ? block : OutOfMemory();
  } catch (...) {
    return OutOfMemory();
  }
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
      if (moved != nullptr) Record('r', moved, block, bytes);
      return moved != nullptr ? moved : OutOfMemory();
    } catch (...) {
      return OutOfMemory();
    }
  }
  // Not the heaps': copy what can be read from it, and leave it alone.
  g_foreignReallocs.fetch_add(1, std::memory_order_relaxed);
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
