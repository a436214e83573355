// Windows bitmap file layout and the header reading shared by the BMP reader's paths.
#pragma once

#include "imaging/Context.h"
#include "imaging/RowConvert.h"
#include "imaging/Source.h"

#include <cstdint>

namespace zorvex::bmp {

constexpr std::uint32_t kFileHeaderBytes = 14;    // "BM", file size, reserved, pixel offset
constexpr std::uint32_t kInfoHeaderBytes = 40;    // the header the pixel layout is read from
constexpr std::uint32_t kCoreHeaderBytes = 12;    // the older header: 16-bit sizes, 3-byte colours
constexpr std::uint32_t kMaskBytes = 12;          // red, green, blue masks of bit-field files
constexpr std::uint32_t kStandardTableOffset = kFileHeaderBytes + kInfoHeaderBytes;  // 54

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;

// What the reader takes from the two headers.
struct Headers {
  std::uint32_t pixelOffset = 0;
  std::uint32_t headerSize = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t coloursUsed = 0;
  // Bytes of one colour-table entry: 4, or 3 for the 12-byte header.
  std::uint32_t entryBytes = 4;
  // Where the colour table begins when no masks precede it: after the declared header when
  // that is larger than 40 bytes and ends before the pixel data, else right after 40 bytes.
  std::uint32_t tableOffset = kStandardTableOffset;
  // Bytes consumed from the source once the headers are read.
  std::uint32_t consumed = 0;

  // Colour-table entries declared: colours used, or 2^bits when that is 0.
  std::uint64_t ColourCount() const {
    if (coloursUsed != 0) return coloursUsed;
    return bitCount < 32 ? (std::uint64_t{1} << bitCount) : 0;
  }
};

// Reads and checks the file header and the bitmap header at the source's position: status 3
// for a short read, 6 for a wrong signature or a header this reader cannot lay out (a
// declared size under 40 other than 12, a height that cannot be made positive).
bool ReadHeaders(Operation& op, SourceStream& stream, Headers* headers);

// Reads and discards `bytes` bytes in bounded chunks; false on a short read.
bool Skip(SourceStream& stream, std::uint64_t bytes);

// Reads min(count, 256) colour-table entries into `table` (the rest stay as they are) and
// discards the surplus of a longer table; false on a short read.
bool ReadColourTable(SourceStream& stream, const Headers& headers, std::uint64_t count,
                     RGBQUAD* table);

// Absolute image height, for headers already checked by ReadHeaders.
inline std::int64_t AbsoluteHeight(const Headers& h) {
  return h.height < 0 ? -static_cast<std::int64_t>(h.height) : h.height;
}

// The run-length decoder: reads the whole file again from position 0 into 8-bit indices or
// 24-bit pixels. Returns the buffer (possibly with status 3 or 14) or null.
BYTE* DecodeRle(Operation& op, SourceStream& stream, std::int32_t* width, std::int32_t* height,
                int outputBits);

}  // namespace zorvex::bmp
