/*
 * Decodes run-length encoded PCX pictures one scanline at a time, into 24-bit red, green, blue
 * rows or into 8-bit palette indices. Open checks the header, derives the size and plane layout,
 * and builds a 256-entry palette, which may seek to the end of the file. It then sizes three
 * scratch buffers and seeks back to the first data byte. Each ReadRow expands one stored scanline,
 * with all planes back to back, and converts it pixel by pixel. Once the data has run out, the
 * first filler row is kept and copied for every later row. ZorvexReadPcx drives Open, one ReadRow
 * per row of a single pixel block, and Close.
 */
#include "imaging/readers/Pcx.h"

#include "imaging/PixelBuffer.h"
#include "imaging/readers/ReaderEntry.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstring>

namespace zorvex {
namespace {

// The stored layouts this decoder understands, as planes x bits per plane.
bool SupportedLayout(int planes, int bitsPerPlane) {
  // Accepted layouts give 1, 4, 8 or 24 bits per pixel in all: one plane of 1, 4 or 8 bits, four
  // 1-bit planes, or three 8-bit planes.
  return (planes == 1 && (bitsPerPlane == 1 || bitsPerPlane == 4 || bitsPerPlane == 8)) ||
         (planes == 4 && bitsPerPlane == 1) ||  // 16 colours as four bit planes
         (planes == 3 && bitsPerPlane == 8);    // true colour as red, green and blue planes
}

// RGBQUAD stores blue first, so the arguments are reordered; the fourth byte is always 0.
RGBQUAD Entry(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 0}; }

}  // namespace

// Must come before ReadRow: it resets the row counter and the end-of-data state that ReadRow
// relies on, and it leaves the stream at the first data byte.
bool PcxDecoder::Open(bool wantIndices, RGBQUAD* palette, std::int32_t* width,
                      std::int32_t* height) {
  *width = 0;
  *height = 0;
  wantIndices_ = wantIndices;

  PcxHeader header{};
  // The header is zero-initialised, so filler bytes missing from a short file read as 0; fewer
  // than kPcxHeaderRequired bytes fail.
  if (!stream_.Rewind() ||
      stream_.ReadSome(&header, sizeof header) < kPcxHeaderRequired ||
      header.manufacturer != kPcxManufacturer ||
      (header.version != 0 && header.version != 2 && header.version != 3 &&
       header.version != 5)) {
    return Fail(ZorvexStatusPcxHeader);
  }

  // The bounds are inclusive: xMin 0 and xMax 639 give 640. A maximum below the minimum wraps
  // within 16 bits, so xMin 5 and xMax 3 give 65535.
  width_ = static_cast<std::uint16_t>(Le16(header.xMax) - Le16(header.xMin) + 1);
  height_ = static_cast<std::uint16_t>(Le16(header.yMax) - Le16(header.yMin) + 1);
  planes_ = header.planes;
  bitsPerPlane_ = header.bitsPerPlane;
  // Bits per pixel over all planes: three 8-bit planes give 24, and four 1-bit planes give 4.
  bits_ = planes_ * bitsPerPlane_;
  bytesPerLine_ = Le16(header.bytesPerLine);
  // Zero planes or bits, and layouts such as two bit planes or four 8-bit planes, give no
  // pixels anyone could use.
  if (!SupportedLayout(planes_, bitsPerPlane_) || (wantIndices && bits_ > 8)) {
    // Also reached when indices are asked of a 24-bit picture, which has no palette.
    return Fail(ZorvexStatusUnsupportedDepth);
  }

  *width = width_;
  *height = height_;
  // BuildPalette may seek to the file's tail for a version 5 palette, which is why the stream is
  // sent back to kPcxHeaderSize below before any row is read.
  BuildPalette(header, header.version);
  if (wantIndices) std::memcpy(palette, palette_, sizeof palette_);

  const std::size_t needed =
      static_cast<std::size_t>(PackedRowBytes(width_, bitsPerPlane_));
  // A stored line shorter than one plane needs is padded out: with 12 stored bytes against 13
  // needed, planeStride_ is 13 and the extra byte in each plane stays 0.
  planeStride_ = std::max(bytesPerLine_, needed);
  // The scanline holds every plane's stored bytes. rowCopy_ is sized for three bytes a pixel even
  // when indices, at one byte a pixel, are read. planesBuffer_ gets bytes only when padding is
  // needed.
  const std::size_t scanBytes = bytesPerLine_ * planes_;
  const std::size_t rowCopyBytes = static_cast<std::size_t>(width_) * 3;
  const std::size_t paddedBytes = planeStride_ != bytesPerLine_ ? planeStride_ * planes_ : 0;
  scanline_.Resize(scanBytes);
  rowCopy_.Resize(rowCopyBytes);
  planesBuffer_.Resize(paddedBytes);
  // A null buffer counts as failure only when bytes were asked for; a failed seek back to the data
  // is reported as NoMemory too.
  if ((scanBytes != 0 && scanline_.Data() == nullptr) ||
      (rowCopyBytes != 0 && rowCopy_.Data() == nullptr) ||
      (paddedBytes != 0 && planesBuffer_.Data() == nullptr) ||
      !stream_.Seek(static_cast<std::int32_t>(kPcxHeaderSize), ZorvexSeekSet)) {
    return Fail(ZorvexStatusNoMemory);
  }
  // Cleared once only: ConvertScanline copies just bytesPerLine_ bytes into each plane, so the
  // padding stays 0 for every row.
  if (paddedBytes != 0) std::memset(planesBuffer_.Data(), 0, paddedBytes);
  row_ = 0;
  atEnd_ = false;
  endRowReady_ = false;
  // A value equal to the height means no zero tail has been found yet.
  zeroRowsFrom_ = height_;
  return true;
}

// 24-bit pictures use no palette. For 8 bits the version 5 tail palette is used when its marker is
// present, and a grey ramp otherwise. Single-plane 1-bit pictures are black and white, the 4-bit
// layouts take the header's 16 colours, and unused entries repeat entry 0.
void PcxDecoder::BuildPalette(const PcxHeader& header, std::uint32_t version) {
  if (bits_ == 24) return;
  if (bits_ == 8) {
    BYTE marker = 0;
    BYTE colours[768];
    // Any failure along this chain, including a wrong marker or a short read, falls back to the
    // grey ramp; the stream's position is left wherever the chain stopped.
    if (version == 5 && stream_.Seek(-kPcxPaletteTail, ZorvexSeekEnd) &&
        stream_.ReadExact(&marker, 1) && marker == kPcxPaletteMarker &&
        stream_.ReadExact(colours, sizeof colours)) {
      for (int i = 0; i < 256; ++i) {
        palette_[i] = Entry(colours[i * 3], colours[i * 3 + 1], colours[i * 3 + 2]);
      }
    } else {
      for (int i = 0; i < 256; ++i) {
        const BYTE level = static_cast<BYTE>(i);
        palette_[i] = Entry(level, level, level);
      }
    }
    return;
  }
  // 2 entries for 1 bit, 16 for 4 bits.
  const int defined = 1 << bits_;
  if (planes_ == 1 && bitsPerPlane_ == 1) {
    palette_[0] = Entry(0, 0, 0);
    palette_[1] = Entry(255, 255, 255);
  } else {
    for (int i = 0; i < defined; ++i) {
      const BYTE* rgb = header.colourMap + i * 3;
      palette_[i] = Entry(rgb[0], rgb[1], rgb[2]);
    }
  }
  std::fill(palette_ + defined, palette_ + 256, palette_[0]);
}

// Data that has run out reads as zero bytes, so a cut file gives zero pixels, not an error.
BYTE PcxDecoder::NextByte() {
  // Once atEnd_ is set, no further read is tried and every call returns 0.
  BYTE value = 0;
  if (!atEnd_ && stream_.ReadSome(&value, 1) != 1) {
    atEnd_ = true;
    value = 0;
  }
  return value;
}

// Expands the run-length data into all planes of one scanline. A byte of 0xC0 or more starts a
// run: its count is the low six bits, and the value follows, so C3 7F gives three 0x7F bytes. Any
// smaller byte stands for itself. A count of 0 consumes the value and writes nothing.
void PcxDecoder::DecodeScanline() {
  BYTE* scan = scanline_.Data();
  const std::size_t total = scanline_.Count();
  std::size_t at = 0;
  while (at < total) {
    // Once the data has ended, the rest of the scanline is zero.
    if (atEnd_) {
      std::memset(scan + at, 0, total - at);
      break;
    }
    BYTE value = NextByte();
    std::size_t count = 1;
    if (value >= 0xC0) {
      count = value & 0x3F;
      value = NextByte();
    }
    // A run never continues into the next scanline.
    count = std::min(count, total - at);
    std::memset(scan + at, value, count);
    at += count;
  }
}

// Reads pixel x from the padded copy when padding exists, and straight from the scanline
// otherwise. 1-bit pixels are taken most significant bit first, and single-plane 4-bit pixels high
// nibble first.
BYTE PcxDecoder::PixelValue(std::size_t x) const {
  const BYTE* planes = planeStride_ == bytesPerLine_ ? scanline_.Data() : planesBuffer_.Data();
  switch (bits_) {
    case 1:
      return (planes[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      if (planes_ == 1) return x % 2 == 0 ? planes[x / 2] >> 4 : planes[x / 2] & 0x0F;
      {
        // Plane p holds bit p of every pixel.
        BYTE value = 0;
        // For x 9, byte 1 of each plane is read at bit 6, and plane p's bit lands at bit p of the
        // index.
        for (int p = 0; p < planes_; ++p) {
          value |= static_cast<BYTE>(((planes[p * planeStride_ + x / 8] >> (7 - x % 8)) & 1) << p);
        }
        return value;
      }
    default:
      return planes[x];
  }
}

void PcxDecoder::ConvertScanline(BYTE* out) {
  // Each plane is moved to its padded place, planeStride_ bytes apart, before any pixel is read.
  if (planeStride_ != bytesPerLine_) {
    for (int p = 0; p < planes_; ++p) {
      if (bytesPerLine_ != 0) {
        std::memcpy(planesBuffer_.Data() + p * planeStride_, scanline_.Data() + p * bytesPerLine_,
                    bytesPerLine_);
      }
    }
  }
  const std::size_t count = static_cast<std::size_t>(width_);
  // The three planes hold the red, green and blue lines in that order, planeStride_ apart.
  if (bits_ == 24) {
    const BYTE* planes = planeStride_ == bytesPerLine_ ? scanline_.Data() : planesBuffer_.Data();
    for (std::size_t x = 0; x < count; ++x) {
      out[x * 3] = planes[x];
      out[x * 3 + 1] = planes[planeStride_ + x];
      out[x * 3 + 2] = planes[2 * planeStride_ + x];
    }
    return;
  }
  if (wantIndices_) {
    for (std::size_t x = 0; x < count; ++x) out[x] = PixelValue(x);
    return;
  }
  for (std::size_t x = 0; x < count; ++x) {
    const RGBQUAD& entry = palette_[PixelValue(x)];
    out[x * 3] = entry.rgbRed;
    out[x * 3 + 1] = entry.rgbGreen;
    out[x * 3 + 2] = entry.rgbBlue;
  }
}

// Rows that start after the data has ended are all filler, so the first such row is decoded once,
// kept in rowCopy_, and copied for each later row. A row during which the data runs out is partly
// real and is not kept.
bool PcxDecoder::ReadRow(BYTE* out, bool outIsZero) {
  if (row_ >= height_) return Fail(ZorvexStatusNoMoreRows);
  const std::size_t rowBytes = RowBytes();
  if (atEnd_ && endRowReady_) {
    // A zero filler row is not written over a row the caller says already holds zeros.
    if (rowBytes != 0 && !(outIsZero && endRowIsZero_)) {
      std::memcpy(out, rowCopy_.Data(), rowBytes);
    }
  } else {
    const bool startedAtEnd = atEnd_;
    DecodeScanline();
    ConvertScanline(out);
    if (startedAtEnd) {
      if (rowBytes != 0) std::memcpy(rowCopy_.Data(), out, rowBytes);
      const BYTE* copy = rowCopy_.Data();
      endRowIsZero_ = std::all_of(copy, copy + rowBytes, [](BYTE b) { return b == 0; });
      endRowReady_ = true;
      // Every row from here on is this same zero row.
      if (endRowIsZero_) zeroRowsFrom_ = row_;
    }
  }
  ++row_;
  return true;
}

// Frees the scratch buffers; the decoder must be opened again before more rows are read.
void PcxDecoder::Close() {
  scanline_.Release();
  planesBuffer_.Release();
  rowCopy_.Release();
}

}  // namespace zorvex

// Accepts only 24-bit output, or 8-bit indices with a palette to fill. Rows go into one block at 1
// or 3 bytes per pixel, and outIsZero is passed as true, so zero filler rows are left unwritten.
// Every path sets the last status.
extern "C" BYTE* ZorvexReadPcx(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t bits, RGBQUAD* palette) {
  using namespace zorvex;
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  if (!BeginReaderEntry(source, width, height, &context, &record)) return nullptr;
  Operation op(context);
  if (bits != 24 && (bits != 8 || palette == nullptr)) {
    SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }

  SourceStream stream(*record);
  PcxDecoder decoder(stream);
  BYTE* pixels = nullptr;
  if (decoder.Open(bits == 8, palette, width, height)) {
    pixels = AllocatePixels(decoder.Width(), decoder.Height(), bits == 8 ? 1 : 3, &op.status);
    const std::size_t rowBytes = decoder.RowBytes();
    for (std::int32_t row = 0; pixels != nullptr && row < decoder.Height(); ++row) {
      if (!decoder.ReadRow(pixels + row * rowBytes, true)) {
        op.status = decoder.status;
        break;
      }
      // A stop request keeps the rows read so far.
      if (op.StopRequested(row, decoder.Height())) break;
    }
    // Called only when a zero tail was found, passing 0 and ZeroRowsFrom(), the first row of that
    // tail.
    if (pixels != nullptr && decoder.ZeroRowsFrom() < decoder.Height()) {
      op.SetFilledRows(0, decoder.ZeroRowsFrom());
    }
    decoder.Close();
  } else {
    // A failed Open returns null with the decoder's status.
    op.status = decoder.status;
  }
  SetLastStatus(context, op.status);
  return pixels;
}
