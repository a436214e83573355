// The block behind every string value: three 32-bit fields, then the characters. A value is
// the address of the first character, so it can be passed on as a zero-terminated text.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>

struct TStringHeader {
  std::int32_t length;    // characters, terminator not counted
  std::int32_t capacity;  // bytes of character area; a multiple of 8
  std::int32_t refCount;  // values sharing the block
};
static_assert(sizeof(TStringHeader) == 12);

namespace string_block {

template <typename Char>
inline TStringHeader* HeaderOf(const Char* chars) {
  return reinterpret_cast<TStringHeader*>(
      const_cast<char*>(reinterpret_cast<const char*>(chars)) - sizeof(TStringHeader));
}

template <typename Char>
inline Char* CharsOf(TStringHeader* header) {
  return reinterpret_cast<Char*>(reinterpret_cast<char*>(header) + sizeof(TStringHeader));
}

// Capacity in bytes for n 16-bit characters: 2n + 2 rounded up to a multiple of 8.
inline std::int64_t WideCapacity(std::int64_t n) { return (2 * n + 2 + 7) & ~std::int64_t{7}; }

// Capacity in bytes for n 8-bit characters: n rounded down to a multiple of 8, plus 8.
inline std::int64_t NarrowCapacity(std::int64_t n) { return (n & ~std::int64_t{7}) + 8; }

// Capacity for the 8-bit conversion of n 16-bit units. The host's code page needs up to three
// bytes per unit, so the room is sized for that rather than for a double-byte code page.
inline std::int64_t ConvertedNarrowCapacity(std::int64_t n) {
  return (3 * n + 8) & ~std::int64_t{7};
}

// A new block from the string heap with the given capacity (bytes), length 0, count 1 and an
// empty text. Raises "Out of memory" when the heap cannot serve it.
TStringHeader* Allocate(std::int64_t capacity);

// Resizes a block's character area; the header moves with it.
TStringHeader* Resize(TStringHeader* header, std::int64_t capacity);

// Adds one reference. A value belongs to one thread, so counts are plain, except those of
// the shared empty blocks, which every thread's empty values reach: theirs change atomically.
void AddRef(TStringHeader* header);
// Drops one reference; the last one returns the block to its heap. The shared empty blocks
// are never returned.
void Release(TStringHeader* header);

// The shared empty blocks: length 0, capacity 8, one reference held by the process itself.
TStringHeader* WideEmpty();
TStringHeader* NarrowEmpty();

// Whether a value must take a private copy before changing its block: it is shared, or it is
// one of the empty blocks (which are never written, whatever their count says).
bool MustCopy(const TStringHeader* header);

}  // namespace string_block
