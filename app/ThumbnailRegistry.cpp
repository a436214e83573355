/*
 * Validates a registry block held in memory and reads its entries in place, as views into the
 * caller's bytes. Open checks the header, the count and the marker, then parses every index entry
 * through ReadEntry and closes again at the first bad one. GetEntry later parses an entry a second
 * time; that entry has already passed the same checks. The caller's block must outlive the open
 * registry, since names and thumbnails point into it.
 */
#include "app/ThumbnailRegistry.h"

namespace {

// Assembled byte by byte as little-endian, so the pointer needs no alignment.
std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Example: bytes 0x05 0x00 give 5, while 0xFF 0xFF give -1, which ReadEntry rejects.
std::int16_t Read16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

constexpr std::uint64_t kCountOffset = 16;

// Names are relative to the registry's folder, with either separator. A name that starts at
// a root or climbs out with ".." would make the viewer open files outside that folder, so
// such a registry is refused like any other damaged one.
bool StaysInsideFolder(std::string_view name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
    return false;
  }
  // Splits on either separator. Example: "a/../b" yields the segment ".." and is refused, while
  // "..x" and "a.." pass; an empty name passes.
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t stop = name.find_first_of("/\\", start);
    if (stop == std::string_view::npos) {
      stop = name.size();
    }
    if (name.substr(start, stop - start) == "..") {
      return false;
    }
    start = stop + 1;
  }
  return true;
}
constexpr std::uint64_t kThumbnailSizeOffset = 20;

}  // namespace

bool CThumbnailRegistry::Open(const void* base, std::uint64_t size) {
  Close();
  const auto* bytes = static_cast<const std::uint8_t*>(base);
  if (bytes == nullptr || size < kHeaderSize + 4) {
    return false;
  }
  const auto count = static_cast<std::int32_t>(Read32(bytes + kCountOffset));
  const auto thumbnailSize = static_cast<std::int32_t>(Read32(bytes + kThumbnailSizeOffset));
  if (count < 0) {
    return false;
  }
  // The marker and the index end the file and follow the header.
  const std::uint64_t trailerBytes = 4 * static_cast<std::uint64_t>(count) + 4;
  if (trailerBytes > size - kHeaderSize) {
    return false;
  }
  const std::uint64_t trailer = size - trailerBytes;
  if (Read32(bytes + trailer) != kMarker) {
    return false;
  }
  if (thumbnailSize < 1 || thumbnailSize > kMaxThumbnailSize) {
    return false;
  }
  // Set before the loop, because ReadEntry reads these members.
  m_base = bytes;
  m_size = size;
  m_trailer = trailer;
  m_count = count;
  m_thumbnailSize = thumbnailSize;
  for (std::int32_t i = 0; i < count; ++i) {
    Entry entry;
    if (!ReadEntry(Read32(bytes + trailer + 4 + 4 * static_cast<std::uint64_t>(i)), &entry)) {
      Close();
      return false;
    }
  }
  return true;
}

void CThumbnailRegistry::Close() {
  m_base = nullptr;
  m_size = 0;
  m_trailer = 0;
  m_count = 0;
  m_thumbnailSize = 0;
}

bool CThumbnailRegistry::ReadEntry(std::uint64_t e, Entry* entry) const {
  // Entries lie between the header and the trailer.
  const std::uint64_t end = m_trailer;
  // These checks guarantee that the two-byte length field lies before the trailer.
  if (e < kHeaderSize || e > end || end - e < 2) {
    return false;
  }
  const std::int16_t length = Read16(m_base + e);
  if (length < 0) {
    return false;
  }
  const std::uint64_t name = e + 2;
  // Skips the name and its terminating zero. Example: for e = 24 and L = 5, the name is at 26, the
  // zero at 31, the size field at 32 and the data at 36.
  const std::uint64_t sizeField = name + static_cast<std::uint64_t>(length) + 1;
  // Keeping the size field before the trailer also keeps the terminator's byte inside the entry
  // area.
  if (sizeField + 4 > end || m_base[name + length] != 0) {
    return false;
  }
  const std::uint32_t thumbnailSize = Read32(m_base + sizeField);
  const std::uint64_t data = sizeField + 4;
  // Compared against the space that remains, so that data + size cannot overflow.
  if (thumbnailSize > end - data) {
    return false;
  }
  entry->name = std::string_view(reinterpret_cast<const char*>(m_base + name),
                                 static_cast<std::size_t>(length));
  if (!StaysInsideFolder(entry->name)) {
    return false;
  }
  entry->thumbnail = thumbnailSize != 0 ? m_base + data : nullptr;
  entry->thumbnailSize = thumbnailSize;
  return true;
}

CThumbnailRegistry::Entry CThumbnailRegistry::GetEntry(std::int32_t index) const {
  Entry entry{std::string_view(), nullptr, 0};
  // A closed registry or an index outside 0 … count − 1 gives the empty entry, and so does an
  // entry that fails parsing.
  if (m_base == nullptr || index < 0 || index >= m_count) {
    return entry;
  }
  const std::uint32_t offset = Read32(m_base + m_trailer + 4 + 4 * static_cast<std::uint64_t>(index));
  if (!ReadEntry(offset, &entry)) {
    return Entry{std::string_view(), nullptr, 0};
  }
  return entry;
}
