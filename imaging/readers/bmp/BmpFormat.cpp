#include "imaging/readers/bmp/BmpFormat.h"

#include <algorithm>
#include <cstring>

namespace zorvex::bmp {
namespace {

std::uint32_t Le32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const BYTE* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ReadHeaders(Operation& op, SourceStream& stream, Headers* h) {
  BYTE file[kFileHeaderBytes];
  if (!stream.ReadExact(file, sizeof file)) return op.Fail(ZorvexStatusReadFailed);
  if (file[0] != 'B' || file[1] != 'M') return op.Fail(ZorvexStatusBadBmp);
  h->pixelOffset = Le32(file + 10);

  BYTE info[kInfoHeaderBytes] = {};
  if (!stream.ReadExact(info, 4)) return op.Fail(ZorvexStatusReadFailed);
  h->headerSize = Le32(info);
  if (h->headerSize == kCoreHeaderBytes) {
    // The older header: 16-bit width and height, planes, bit count; no compression and a
    // table of 3-byte entries right after it.
    if (!stream.ReadExact(info + 4, kCoreHeaderBytes - 4)) return op.Fail(ZorvexStatusReadFailed);
    h->width = Le16(info + 4);
    h->height = Le16(info + 6);
    h->bitCount = Le16(info + 10);
    h->compression = kCompressionNone;
    h->coloursUsed = 0;
    h->entryBytes = 3;
    h->tableOffset = kFileHeaderBytes + kCoreHeaderBytes;
    h->consumed = kFileHeaderBytes + kCoreHeaderBytes;
    return true;
  }
  // Layouts shorter than 40 bytes would be misread as one; they are refused.
  if (h->headerSize < kInfoHeaderBytes) return op.Fail(ZorvexStatusBadBmp);
  if (!stream.ReadExact(info + 4, kInfoHeaderBytes - 4)) return op.Fail(ZorvexStatusReadFailed);
  h->width = static_cast<std::int32_t>(Le32(info + 4));
  h->height = static_cast<std::int32_t>(Le32(info + 8));
  h->bitCount = Le16(info + 14);
  h->compression = Le32(info + 16);
  h->coloursUsed = Le32(info + 32);
  h->entryBytes = 4;
  // A height whose absolute value does not fit 32 bits cannot describe an image.
  if (h->height == INT32_MIN) return op.Fail(ZorvexStatusBadBmp);
  // The larger headers of newer writers keep the masks where the 40-byte layout puts them,
  // but the colour table follows the whole declared header.
  const std::uint64_t declaredEnd = std::uint64_t{kFileHeaderBytes} + h->headerSize;
  h->tableOffset = h->headerSize > kInfoHeaderBytes && declaredEnd <= h->pixelOffset
                       ? static_cast<std::uint32_t>(declaredEnd)
                       : kStandardTableOffset;
  h->consumed = kStandardTableOffset;
  return true;
}

bool Skip(SourceStream& stream, std::uint64_t bytes) {
  BYTE chunk[4096];
  while (bytes > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, sizeof chunk));
    if (!stream.ReadExact(chunk, n)) return false;
    bytes -= n;
  }
  return true;
}

bool ReadColourTable(SourceStream& stream, const Headers& h, std::uint64_t count, RGBQUAD* table) {
  const std::uint64_t kept = std::min<std::uint64_t>(count, 256);
  if (h.entryBytes == 4) {
    if (!stream.ReadExact(table, static_cast<std::size_t>(kept * 4))) return false;
  } else {
    BYTE entries[256 * 3];
    if (!stream.ReadExact(entries, static_cast<std::size_t>(kept * 3))) return false;
    for (std::uint64_t i = 0; i < kept; ++i) {
      table[i] = RGBQUAD{entries[i * 3], entries[i * 3 + 1], entries[i * 3 + 2], 0};
    }
  }
  return Skip(stream, (count - kept) * h.entryBytes);
}

}  // namespace zorvex::bmp
