#include "foundation/memory/TMemoryHeap.h"

#include "foundation/errors/OutOfMemory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Sits just before every caller's block; 16 bytes keep the caller's bytes 16-aligned.
struct alignas(16) BlockHeader {
  TMemoryHeap* owner;
  std::uint64_t size;
};
static_assert(sizeof(BlockHeader) == 16);

BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(block)) -
                                        sizeof(BlockHeader));
}

// Asks the process's out-of-memory handler to make room. False when there is none; the
// handler of this program raises instead of returning.
bool CallOutOfMemoryHandler() {
  std::new_handler handler = std::get_new_handler();
  if (handler == nullptr) return false;
  handler();
  return true;
}

}  // namespace

TMemoryHeap::TMemoryHeap(DWORD flags, const char* /*name*/) : m_flags(flags | kKeepMemory) {}

void* TMemoryHeap::AllocateRaw(std::uint64_t bytes) {
  if (bytes > kMaxBlockSize) {
    // Can never succeed: give the handler one chance to raise, then fail.
    CallOutOfMemoryHandler();
    return nullptr;
  }
  for (;;) {
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + bytes));
    if (header != nullptr) {
      header->owner = this;
      header->size = bytes;
      m_blocks.fetch_add(1, std::memory_order_relaxed);
      m_bytes.fetch_add(bytes, std::memory_order_relaxed);
      return header + 1;
    }
    if (!CallOutOfMemoryHandler()) return nullptr;
  }
}

void* TMemoryHeap::Allocate(DWORD bytes) {
  void* block = AllocateRaw(bytes);
  if (block != nullptr && (m_flags & kZeroFill)) std::memset(block, 0, bytes);
  return block;
}

void* TMemoryHeap::AllocateZeroed(DWORD bytes, bool zero) {
  void* block = Allocate(bytes);
  if (block != nullptr && zero) std::memset(block, 0, bytes);
  return block;
}

void TMemoryHeap::Free(void* block) {
  if (block == nullptr) return;
  BlockHeader* header = HeaderOf(block);
  TMemoryHeap* owner = header->owner;
  owner->m_blocks.fetch_sub(1, std::memory_order_relaxed);
  owner->m_bytes.fetch_sub(header->size, std::memory_order_relaxed);
  std::free(header);
}

void* TMemoryHeap::Reallocate(void* block, DWORD bytes, bool zeroTail) {
  if (block == nullptr) return AllocateZeroed(bytes, zeroTail);
  if (m_flags & kZeroFill) zeroTail = true;
  BlockHeader* header = HeaderOf(block);
  TMemoryHeap* owner = header->owner;
  std::uint64_t oldSize = header->size;
  if (bytes > kMaxBlockSize) {
    CallOutOfMemoryHandler();
    return nullptr;
  }
  BlockHeader* moved = nullptr;
  for (;;) {
    moved = static_cast<BlockHeader*>(std::realloc(header, sizeof(BlockHeader) + bytes));
    if (moved != nullptr) break;
    if (!CallOutOfMemoryHandler()) return nullptr;
  }
  moved->size = bytes;
  owner->m_bytes.fetch_add(bytes, std::memory_order_relaxed);
  owner->m_bytes.fetch_sub(oldSize, std::memory_order_relaxed);
  char* data = reinterpret_cast<char*>(moved + 1);
  if (zeroTail && bytes > oldSize) std::memset(data + oldSize, 0, bytes - oldSize);
  return data;
}

void* TMemoryHeap::Grow(void* block, LONG delta, bool zeroTail) {
  if (delta == 0) return block;
  std::int64_t size = static_cast<std::int64_t>(BlockSize(block)) + delta;
  if (size < 0) size = 0;
  if (size > static_cast<std::int64_t>(kMaxBlockSize)) {
    CallOutOfMemoryHandler();
    return nullptr;
  }
  return Reallocate(block, static_cast<DWORD>(size), zeroTail);
}

DWORD TMemoryHeap::BlockSize(const void* block) {
  if (block == nullptr) return 0;
  return static_cast<DWORD>(HeaderOf(block)->size);
}

TMemoryHeap* TMemoryHeap::Owner(const void* block) {
  return block == nullptr ? nullptr : HeaderOf(block)->owner;
}

// Both heaps are made on first use and never destroyed: static strings of other translation
// units may still release blocks while the process exits.
TMemoryHeap& DefaultHeap() {
  static TMemoryHeap* heap = new TMemoryHeap(TMemoryHeap::kLocking, "DefaultHeap");
  return *heap;
}

TMemoryHeap& StringHeap() {
  static TMemoryHeap* heap = new TMemoryHeap(TMemoryHeap::kLocking, "StringHeap");
  return *heap;
}

TMemoryHeap& HeapAh1() {
  static TMemoryHeap* heap = new TMemoryHeap(TMemoryHeap::kLocking, "ah1");
  return *heap;
}

TMemoryHeap& HeapAh2() {
  static TMemoryHeap* heap = new TMemoryHeap(TMemoryHeap::kLocking, "ah2");
  return *heap;
}

namespace {
// Start-up: failed allocations anywhere in the program surface as the foundation's
// "Out of memory" exception from here on.
const bool g_outOfMemoryHandling = (InstallOutOfMemoryHandling(), true);
}  // namespace
