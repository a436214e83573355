/*
 * Keeps an archive's bytes in one vector with a position into it, and Transfer is the single path
 * for raw bytes that the text, integer, fill and alignment helpers use. A saving stream grows its
 * vector on demand through Reserve, capped at the heap's largest block, and PutAt later overwrites
 * bytes already written. A loading stream keeps its position inside its copied bytes, and any read
 * or seek beyond them raises a TException naming offset and sizes.
 */
#include "foundation/archive/TArchiveStream.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/errors/TException.h"
#include "foundation/memory/TMemoryHeap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void RaiseBeyondEnd(DWORD position, DWORD wanted, DWORD size) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Damaged archive: %u bytes wanted at offset %u, but the archive has %u bytes.",
                wanted, position, size);
  throw TException(text);
}

}  // namespace

DWORD SwapIf(bool swap, DWORD value) { return swap ? __builtin_bswap32(value) : value; }

TArchiveStream::TArchiveStream(bool swapBytes) : m_saving(true), m_swapBytes(swapBytes) {}

TArchiveStream::TArchiveStream(const void* bytes, DWORD size, bool swapBytes)
    : m_saving(false), m_swapBytes(swapBytes) {
  const auto* begin = static_cast<const BYTE*>(bytes);
  if (size > 0) m_buffer.assign(begin, begin + size);
}

void TArchiveStream::Reserve(DWORD count) {
  // The sum is formed in 64 bits so a large position plus count cannot wrap to a small end and
  // pass the limit check.
  const std::uint64_t end = std::uint64_t{m_position} + count;
  if (end > TMemoryHeap::kMaxBlockSize) RaiseOutOfMemory();
  if (end > m_buffer.size()) m_buffer.resize(static_cast<std::size_t>(end));
}

void TArchiveStream::Transfer(void* data, DWORD count) {
  if (m_saving) {
    Reserve(count);
    BYTE* at = m_buffer.data() + m_position;
    if (data != nullptr) {
      std::memcpy(at, data, count);
    } else {
      std::memset(at, 0, count);
    }
  } else {
    // The position never exceeds the size here, so the subtraction cannot wrap, and comparing
    // against what is left avoids overflowing position + count.
    if (count > m_buffer.size() - m_position) RaiseBeyondEnd(m_position, count, Size());
    // A zero count skips memcpy, so reading nothing needs no destination.
    if (count > 0) std::memcpy(data, m_buffer.data() + m_position, count);
  }
  m_position += count;
}

TNarrowString TArchiveStream::ReadText() {
  const BYTE* start = m_buffer.data() + m_position;
  const DWORD left = Size() - m_position;
  const void* end = left > 0 ? std::memchr(start, 0, left) : nullptr;
  if (end == nullptr) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Damaged archive: the text at offset %u has no terminator before the end.",
                  m_position);
    throw TException(text);
  }
  const auto length = static_cast<DWORD>(static_cast<const BYTE*>(end) - start);
  TNarrowString result(reinterpret_cast<const char*>(start), static_cast<int>(length));
  // Moves past the terminator too: text "ab" at offset 4 leaves the position at 7.
  m_position += length + 1;
  return result;
}

void TArchiveStream::SetPosition(DWORD position) {
  if (position > Size()) RaiseBeyondEnd(position, 0, Size());
  m_position = position;
}

void TArchiveStream::WriteRepeated(BYTE value, DWORD count) {
  BYTE staging[128];
  std::memset(staging, value, sizeof staging);
  while (count > 0) {
    // Pieces of at most 128 bytes: a count of 300 goes out as 128, 128 and 44.
    const DWORD piece = std::min<DWORD>(count, sizeof staging);
    Transfer(staging, piece);
    count -= piece;
  }
}

void TArchiveStream::WriteText(const char* text, bool withTerminator) {
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  if (length + 1 > TMemoryHeap::kMaxBlockSize) RaiseOutOfMemory();
  if (length > 0) Transfer(const_cast<char*>(text), static_cast<DWORD>(length));
  if (withTerminator) Transfer(nullptr, 1);
}

void TArchiveStream::WriteInt(DWORD value) {
  DWORD stored = SwapIf(m_swapBytes, value);
  Transfer(&stored, sizeof stored);
}

void TArchiveStream::ReadInts(DWORD* values, DWORD count) {
  for (DWORD i = 0; i < count; ++i) {
    Transfer(&values[i], sizeof(DWORD));
    values[i] = SwapIf(m_swapBytes, values[i]);
  }
}

DWORD TArchiveStream::Align(DWORD n) {
  // At position 10 with n = 4, two zeros are written and 12 returned; n of 0 or 1 writes nothing
  // and never takes a modulo by zero.
  if (n > 1 && m_position % n != 0) WriteRepeated(0, n - m_position % n);
  return m_position;
}

void TArchiveStream::PutAt(DWORD offset, const void* data, DWORD count) {
  // The 64-bit sum keeps a large offset plus count from wrapping past the bounds check.
  if (!m_saving || std::uint64_t{offset} + count > m_buffer.size()) {
    RaiseBeyondEnd(offset, count, Size());
  }
  std::memcpy(m_buffer.data() + offset, data, count);
}
