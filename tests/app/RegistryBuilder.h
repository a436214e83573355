// Builds "ThumbnailRegistry.dat" images in memory for the tests: header, entries in the
// order given, then the marker and an index that may list them in another order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RegistryEntrySpec {
  std::string name;
  std::vector<std::uint8_t> thumbnail;
};

class RegistryBuilder {
 public:
  std::int32_t thumbnailSize = 80;
  std::uint32_t marker = 0xA123456Bu;
  std::vector<RegistryEntrySpec> entries;
  // Display order as positions in `entries`; empty: the file order.
  std::vector<int> order;

  // Build lays out a 24-byte header (zero except the count at 16 and thumbnailSize at 20), each
  // entry as a 16-bit little-endian name length, the name, a NUL, a 32-bit thumbnail length and
  // the thumbnail bytes, then the marker and one offset per index slot. For one entry "a" with a
  // 3-byte thumbnail: entry at 24, marker at 35, index at 39 holding 24, total 43 bytes.
  std::vector<std::uint8_t> Build(std::vector<std::uint32_t>* offsetsOut = nullptr) const {
    std::vector<std::uint8_t> out(24, 0);
    // The header count and the index length come from `order` when it is given, so the index may
    // repeat entries or leave some out while every entry is still written.
    const std::size_t count = order.empty() ? entries.size() : order.size();
    Put32(out, 16, static_cast<std::uint32_t>(count));
    Put32(out, 20, static_cast<std::uint32_t>(thumbnailSize));
    std::vector<std::uint32_t> offsets;
    for (const RegistryEntrySpec& e : entries) {
      offsets.push_back(static_cast<std::uint32_t>(out.size()));
      // The cast keeps only the low 16 bits of a longer name's length, while all of its bytes are
      // still written.
      const auto length = static_cast<std::uint16_t>(e.name.size());
      out.push_back(static_cast<std::uint8_t>(length & 0xFF));
      out.push_back(static_cast<std::uint8_t>(length >> 8));
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.push_back(0);
      const std::size_t at = out.size();
      out.resize(at + 4);
      Put32(out, at, static_cast<std::uint32_t>(e.thumbnail.size()));
      out.insert(out.end(), e.thumbnail.begin(), e.thumbnail.end());
    }
    const std::size_t at = out.size();
    out.resize(at + 4 + 4 * count);
    Put32(out, at, marker);
    for (std::size_t i = 0; i < count; ++i) {
      const int which = order.empty() ? static_cast<int>(i) : order[i];
      // at() throws std::out_of_range when `order` names a position past the end of `entries`.
      Put32(out, at + 4 + 4 * i, offsets.at(which));
    }
    // When requested, returns where each entry starts, in file order rather than index order.
    if (offsetsOut) {
      *offsetsOut = offsets;
    }
    return out;
  }

  // Writes little-endian into bytes that already exist, so callers resize `out` first.
  static void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    out[at + 2] = static_cast<std::uint8_t>(v >> 16);
    out[at + 3] = static_cast<std::uint8_t>(v >> 24);
  }
};
