// Reading "ThumbnailRegistry.dat" in place: a 24-byte header (entry count at 16, thumbnail
// size at 20), entries anywhere after it, and a trailer at the end of the file: the marker
// 0xA123456B followed by the index of entry offsets, in display order.
//
// Entry at offset e: a signed 16-bit name length L, the name (L bytes and a zero), a 32-bit
// thumbnail byte count S, then S bytes of an encoded picture. All integers little-endian.
//
// Every offset, length and size is checked against the file before it is used; a registry
// with any entry pointing outside the file is rejected like one with a wrong marker.
#pragma once

#include <cstdint>
#include <string_view>

class CThumbnailRegistry {
 public:
  static constexpr std::uint32_t kMarker = 0xA123456Bu;
  static constexpr std::uint64_t kHeaderSize = 24;
  // Thumbnail edges outside 1 ... kMaxThumbnailSize are refused: the grid's cells are this
  // size plus 20 and must be drawable.
  static constexpr std::int32_t kMaxThumbnailSize = 4096;

  struct Entry {
    std::string_view name;  // relative to the folder holding the registry
    const std::uint8_t* thumbnail;  // null when the size is 0
    std::uint32_t thumbnailSize;
  };

  // Examines the whole block; false (and an empty registry) when it is not a valid one.
  bool Open(const void* base, std::uint64_t size);
  bool IsOpen() const { return m_base != nullptr; }
  void Close();

  std::int32_t GetCount() const { return m_count; }
  std::int32_t GetThumbnailSize() const { return m_thumbnailSize; }
  // Entry `index` (0 ... count - 1, as the index orders them); an empty entry outside.
  Entry GetEntry(std::int32_t index) const;

 private:
  bool ReadEntry(std::uint64_t offset, Entry* entry) const;

  const std::uint8_t* m_base = nullptr;
  std::uint64_t m_size = 0;
  std::uint64_t m_trailer = 0;  // offset of the marker
  std::int32_t m_count = 0;
  std::int32_t m_thumbnailSize = 0;
};
