// Windows bitmap files: uncompressed 1, 4, 8, 16, 24 and 32 bits, 16-bit bit fields and the
// two run-length encodings, read into 24-bit pixels or 8-bit (and 1-bit) indices.
#include "imaging/PixelBuffer.h"
#include "imaging/readers/bmp/BmpFormat.h"

#include <algorithm>
#include <cstring>

namespace zorvex::bmp {
namespace {

BYTE* FailWith(Operation& op, ZorvexStatus status) {
  op.status = status;
  return nullptr;
}

// Moves from `consumed` bytes to the pixel offset: forward by reading and discarding
// (short read: status 6), backward by seeking (not checked, as a reader that lands
// elsewhere simply reads other rows).
bool MoveToPixels(Operation& op, SourceStream& stream, std::uint64_t consumed,
                  std::uint32_t pixelOffset) {
  if (pixelOffset > consumed) {
    if (!Skip(stream, pixelOffset - consumed)) return op.Fail(ZorvexStatusBadBmp);
  } else if (pixelOffset < consumed) {
    stream.Seek(static_cast<std::int32_t>(pixelOffset), ZorvexSeekSet);
  }
  return true;
}

// Buffer row of the i-th stored row: bottom-up files store the last row first.
std::int64_t BufferRow(const Headers& h, std::int64_t i) {
  return h.height > 0 ? AbsoluteHeight(h) - 1 - i : i;
}

// The file ended after `stored` rows: the rows it never reached stay zero.
void EndedAfter(Operation& op, const Headers& h, std::int64_t stored) {
  op.status = ZorvexStatusReadFailed;
  const auto rows = static_cast<std::int32_t>(AbsoluteHeight(h));
  const auto read = static_cast<std::int32_t>(stored);
  if (h.height > 0) {
    op.SetFilledRows(rows - read, rows);
  } else {
    op.SetFilledRows(0, read);
  }
}

BYTE* Read24(Operation& op, SourceStream& stream, std::int32_t* width, std::int32_t* height) {
  *width = 0;
  *height = 0;
  Headers h;
  if (!ReadHeaders(op, stream, &h)) return nullptr;
  if (h.width <= 0) return FailWith(op, ZorvexStatusBadBmp);

  ChannelMasks masks{};
  bool haveMasks = false;
  switch (h.compression) {
    case kCompressionNone:
      break;
    case kCompressionRle8:
    case kCompressionRle4:
      if ((h.compression == kCompressionRle8 && h.bitCount == 8) ||
          (h.compression == kCompressionRle4 && h.bitCount == 4)) {
        stream.Rewind();
        return DecodeRle(op, stream, width, height, 24);
      }
      return FailWith(op, ZorvexStatusBadBmp);
    case kCompressionBitFields: {
      BYTE raw[kMaskBytes];
      if (!stream.ReadExact(raw, sizeof raw)) return FailWith(op, ZorvexStatusReadFailed);
      std::memcpy(&masks, raw, sizeof raw);
      haveMasks = true;
      h.consumed += kMaskBytes;
      break;
    }
    default:
      return FailWith(op, ZorvexStatusBadBmp);
  }

  RGBQUAD table[256] = {};
  const int bits = h.bitCount;
  if (bits == 1 || bits == 4 || bits == 8) {
    const std::uint64_t start = std::max<std::uint64_t>(h.consumed, h.tableOffset);
    if (!Skip(stream, start - h.consumed)) return FailWith(op, ZorvexStatusReadFailed);
    const std::uint64_t entries = std::min<std::uint64_t>(h.ColourCount(), 256);
    if (!ReadColourTable(stream, h, entries, table)) return FailWith(op, ZorvexStatusReadFailed);
    h.consumed = static_cast<std::uint32_t>(start + entries * h.entryBytes);
  } else if (bits != 16 && bits != 24 && bits != 32) {
    return FailWith(op, ZorvexStatusBadBmp);
  }
  if (!MoveToPixels(op, stream, h.consumed, h.pixelOffset)) return nullptr;

  const std::int64_t rows = AbsoluteHeight(h);
  const std::uint64_t rowBytes = PaddedRowBytes(h.width, bits);
  // The row buffer is taken before the picture so that a failure leaves nothing allocated.
  ByteScratch row;
  if (rows > 0) {
    if (rowBytes > ZorvexMaxBlockBytes) return FailWith(op, ZorvexStatusNoMemory);
    row.Resize(static_cast<std::size_t>(rowBytes));
    if (row.Data() == nullptr) return FailWith(op, ZorvexStatusNoMemory);
  }
  BYTE* pixels = AllocatePixels(h.width, rows, 3, &op.status);
  if (pixels == nullptr) return nullptr;
  *width = h.width;
  *height = static_cast<std::int32_t>(rows);

  const std::size_t outRow = static_cast<std::size_t>(h.width) * 3;
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t r = BufferRow(h, i);
    if (op.StopRequested(static_cast<std::int32_t>(rows - 1 - r), static_cast<std::int32_t>(rows))) break;
    if (!stream.ReadExact(row.Data(), row.Count())) {
      EndedAfter(op, h, i);
      break;
    }
    BYTE* out = pixels + static_cast<std::size_t>(r) * outRow;
    if (bits == 32 && haveMasks) {
      RowToRgbMasked32(row.Data(), out, static_cast<std::size_t>(h.width), masks);
    } else {
      RowToRgb(row.Data(), out, static_cast<std::size_t>(h.width), bits, table,
               bits == 16 && haveMasks ? &masks : nullptr);
    }
  }
  return pixels;
}

BYTE* ReadIndices(Operation& op, SourceStream& stream, std::int32_t* width, std::int32_t* height,
                  int requested, RGBQUAD* palette) {
  *width = 0;
  *height = 0;
  Headers h;
  if (!ReadHeaders(op, stream, &h)) return nullptr;
  const int bits = h.bitCount;
  if (bits > 8 || bits > requested) return FailWith(op, ZorvexStatusUnsupportedDepth);

  const std::uint64_t count = h.ColourCount();
  if (!Skip(stream, h.tableOffset - h.consumed)) return FailWith(op, ZorvexStatusReadFailed);
  // The caller's palette holds 256 entries; a longer table's surplus is read past.
  if (!ReadColourTable(stream, h, count, palette)) return FailWith(op, ZorvexStatusReadFailed);
  for (std::uint64_t i = count; i < 256; ++i) palette[i] = palette[0];

  if (h.compression != kCompressionNone) {
    if ((h.compression == kCompressionRle8 && bits == 8) ||
        (h.compression == kCompressionRle4 && bits == 4)) {
      stream.Rewind();
      return DecodeRle(op, stream, width, height, 8);
    }
    return FailWith(op, ZorvexStatusBadBmp);
  }
  const std::int64_t gap = static_cast<std::int64_t>(h.pixelOffset) -
                           static_cast<std::int64_t>(h.tableOffset + count * h.entryBytes);
  if (gap < 0) return FailWith(op, ZorvexStatusBadBmp);
  if (!Skip(stream, static_cast<std::uint64_t>(gap))) return FailWith(op, ZorvexStatusBadBmp);

  const std::int64_t rows = AbsoluteHeight(h);
  // Bit counts other than 1, 4 and 8 (accepted above) read no bytes and leave the image zero.
  const bool known = bits == 1 || bits == 4 || bits == 8;
  const std::uint64_t rowBytes = known ? PaddedRowBytes(h.width, bits) : 0;
  ByteScratch row;
  if (rows > 0 && rowBytes > 0) {
    if (rowBytes > ZorvexMaxBlockBytes) return FailWith(op, ZorvexStatusNoMemory);
    row.Resize(static_cast<std::size_t>(rowBytes));
    if (row.Data() == nullptr) return FailWith(op, ZorvexStatusNoMemory);
  }
  BYTE* pixels = AllocatePixels(h.width, rows, 1, &op.status);
  if (pixels == nullptr) return nullptr;
  *width = h.width;
  *height = static_cast<std::int32_t>(rows);

  // Rows that hold no bytes (a width of 0, or a depth read as 0 bytes) leave the image as it
  // is; walking billions of them would only stall on a hostile header.
  if (rowBytes == 0) return pixels;
  const std::size_t packed = static_cast<std::size_t>(PackedRowBytes(h.width, 1));
  for (std::int64_t i = 0; i < rows; ++i) {
    const std::int64_t r = BufferRow(h, i);
    if (op.StopRequested(static_cast<std::int32_t>(rows - 1 - r), static_cast<std::int32_t>(rows))) break;
    if (!stream.ReadExact(row.Data(), row.Count())) {
      EndedAfter(op, h, i);
      break;
    }
    if (!known) continue;
    if (requested == 1) {
      std::memcpy(pixels + static_cast<std::size_t>(r) * packed, row.Data(), packed);
    } else {
      UnpackIndices(row.Data(), pixels + static_cast<std::size_t>(r) * static_cast<std::size_t>(h.width),
                    static_cast<std::size_t>(h.width), bits);
    }
  }
  return pixels;
}

}  // namespace
}  // namespace zorvex::bmp

extern "C" BYTE* ZorvexReadBmp(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t bits, RGBQUAD* palette) {
  ZorvexContext* context = nullptr;
  zorvex::SourceRecord* record = nullptr;
  if (!zorvex::BeginSourceEntry(source, &context, &record)) return nullptr;
  if (width == nullptr || height == nullptr) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  zorvex::Operation op(context);
  if ((bits != 1 && bits != 8 && bits != 24) || (bits != 24 && palette == nullptr)) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  zorvex::SourceStream stream(*record);
  BYTE* pixels = bits == 24 ? zorvex::bmp::Read24(op, stream, width, height)
                            : zorvex::bmp::ReadIndices(op, stream, width, height, bits, palette);
  zorvex::SetLastStatus(context, op.status);
  return pixels;
}
