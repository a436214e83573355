/*
 * Creates, resizes and reference-counts the blocks behind string values, which come from the
 * string heap. Two empty blocks in static storage are shared by all empty values; their counts
 * change atomically and they are never freed. MustCopy tells a value when it must copy its block
 * before writing to it.
 */
#include "foundation/text/StringBlock.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/memory/TMemoryHeap.h"

#include <cstring>

namespace string_block {
namespace {

// The empty blocks live in static storage, made before any code runs: strings of every
// translation unit may take and release references during start-up and exit.
struct alignas(8) EmptyBlock {
  TStringHeader header;
  char chars[8];
};
// Length 0, capacity 8 and a count of 1; the zeroed chars serve as the terminator.
constinit EmptyBlock g_narrowEmpty{{0, 8, 1}, {}};
constinit EmptyBlock g_wideEmpty{{0, 8, 1}, {}};

bool IsSharedEmpty(const TStringHeader* header) {
  // The shared empty blocks are recognised by address alone.
  return header == &g_narrowEmpty.header || header == &g_wideEmpty.header;
}

std::uint64_t BlockBytes(std::int64_t capacity) {
  return sizeof(TStringHeader) + static_cast<std::uint64_t>(capacity);
}

}  // namespace

TStringHeader* Allocate(std::int64_t capacity) {
  // A capacity below 8, or a block larger than the heap allows, raises the error before any
  // allocation takes place.
  if (capacity < 8 || BlockBytes(capacity) > TMemoryHeap::kMaxBlockSize) {
    RaiseOutOfMemory();
  }
  void* block = StringHeap().Allocate(static_cast<DWORD>(BlockBytes(capacity)));
  if (block == nullptr) RaiseOutOfMemory();
  auto* header = static_cast<TStringHeader*>(block);
  header->length = 0;
  header->capacity = static_cast<std::int32_t>(capacity);
  header->refCount = 1;
  // Two zero bytes end both an 8-bit text and a 16-bit text.
  std::memset(CharsOf<char>(header), 0, 2);  // a terminator of either width
  return header;
}

TStringHeader* Resize(TStringHeader* header, std::int64_t capacity) {
  if (BlockBytes(capacity) > TMemoryHeap::kMaxBlockSize) RaiseOutOfMemory();
  TMemoryHeap* heap = TMemoryHeap::Owner(header);
  // The length and count move with the block and only the capacity is rewritten; callers must
  // switch to the returned address.
  void* block = heap->Reallocate(header, static_cast<DWORD>(BlockBytes(capacity)), false);
  if (block == nullptr) RaiseOutOfMemory();
  auto* moved = static_cast<TStringHeader*>(block);
  moved->capacity = static_cast<std::int32_t>(capacity);
  return moved;
}

void AddRef(TStringHeader* header) {
  if (IsSharedEmpty(header)) {
    __atomic_add_fetch(&header->refCount, 1, __ATOMIC_RELAXED);
  } else {
    ++header->refCount;
  }
}

void Release(TStringHeader* header) {
  if (IsSharedEmpty(header)) {
    __atomic_sub_fetch(&header->refCount, 1, __ATOMIC_RELAXED);
    return;
  }
  // Plain decrement; the block returns to its heap once no value refers to it.
  if (--header->refCount == 0) TMemoryHeap::Free(header);
}

bool MustCopy(const TStringHeader* header) {
  return IsSharedEmpty(header) || header->refCount != 1;
}

TStringHeader* WideEmpty() { return &g_wideEmpty.header; }
TStringHeader* NarrowEmpty() { return &g_narrowEmpty.header; }

}  // namespace string_block
