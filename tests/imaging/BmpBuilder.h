// Builds bitmap files byte by byte for the reader tests.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct BmpSpec {
  std::int32_t width = 1;
  std::int32_t height = 1;          // negative: rows stored top row first
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t headerSize = 40;    // 12 writes the older header with 3-byte colours
  std::uint32_t coloursUsed = 0;
  std::vector<std::uint32_t> table;  // 0x00RRGGBB, written blue, green, red
  std::vector<std::uint32_t> masks;  // written after a 40-byte header, or inside a larger one
  std::int64_t pixelOffset = -1;    // -1: right after the table
  // Stored rows without padding, in file order; each is padded to 4 bytes when written.
  std::vector<std::vector<BYTE>> rows;
  std::vector<BYTE> rawPixels;       // used instead of rows when not empty (RLE streams)
};

inline void Le(std::vector<BYTE>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

inline std::vector<BYTE> BuildBmp(const BmpSpec& s) {
  std::vector<BYTE> header;
  if (s.headerSize == 12) {
    Le(header, 12, 4);
    Le(header, static_cast<std::uint16_t>(s.width), 2);
    Le(header, static_cast<std::uint16_t>(s.height), 2);
    Le(header, 1, 2);
    Le(header, s.bitCount, 2);
  } else {
    Le(header, s.headerSize, 4);
    Le(header, static_cast<std::uint32_t>(s.width), 4);
    Le(header, static_cast<std::uint32_t>(s.height), 4);
    Le(header, 1, 2);
    Le(header, s.bitCount, 2);
    Le(header, s.compression, 4);
    Le(header, 0, 4);
    Le(header, 2835, 4);
    Le(header, 2835, 4);
    Le(header, s.coloursUsed, 4);
    Le(header, 0, 4);
    for (std::uint32_t m : s.masks) Le(header, m, 4);
    while (header.size() < s.headerSize) header.push_back(0);
  }
  std::vector<BYTE> table;
  for (std::uint32_t c : s.table) {
    table.push_back(static_cast<BYTE>(c));
    table.push_back(static_cast<BYTE>(c >> 8));
    table.push_back(static_cast<BYTE>(c >> 16));
    if (s.headerSize != 12) table.push_back(0);
  }
  std::vector<BYTE> pixels = s.rawPixels;
  if (pixels.empty()) {
    for (const auto& row : s.rows) {
      pixels.insert(pixels.end(), row.begin(), row.end());
      for (std::size_t pad = row.size(); pad % 4 != 0; ++pad) pixels.push_back(0);
    }
  }
  const std::uint64_t natural = 14 + header.size() + table.size();
  const std::uint64_t offset = s.pixelOffset >= 0 ? static_cast<std::uint64_t>(s.pixelOffset) : natural;
  std::vector<BYTE> out = {'B', 'M'};
  Le(out, natural + pixels.size(), 4);
  Le(out, 0, 4);
  Le(out, offset, 4);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), table.begin(), table.end());
  while (out.size() < offset && s.pixelOffset >= 0) out.push_back(0xA5);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

}  // namespace testsupport
