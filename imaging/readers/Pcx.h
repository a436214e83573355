// PCX paintbrush pictures: the stored header and the row decoder behind ZorvexReadPcx.
// The decoder is exposed so that its row step can be exercised on its own.
#pragma once

#include "imaging/RowConvert.h"
#include "imaging/Source.h"

#include <cstddef>
#include <cstdint>

namespace zorvex {

inline constexpr std::size_t kPcxHeaderSize = 128;
inline constexpr BYTE kPcxManufacturer = 10;
// Bytes of the header up to and including the palette information field; the filler after
// it may be missing without the header counting as unreadable.
inline constexpr std::size_t kPcxHeaderRequired = 70;
// The 256-colour palette of a version 5 picture: a marker byte and 256 red, green, blue
// triplets at the very end of the file.
inline constexpr BYTE kPcxPaletteMarker = 12;
inline constexpr std::int32_t kPcxPaletteTail = 769;

// 16-bit fields are little-endian byte pairs so the layout needs no packing.
struct PcxHeader {
  BYTE manufacturer;     // kPcxManufacturer
  BYTE version;          // 0, 2, 3 or 5
  BYTE encoding;         // not examined: the data is always run-length decoded
  BYTE bitsPerPlane;
  BYTE xMin[2];
  BYTE yMin[2];
  BYTE xMax[2];          // width = xMax - xMin + 1, kept to 16 bits
  BYTE yMax[2];
  BYTE horizontalDpi[2];
  BYTE verticalDpi[2];
  BYTE colourMap[48];    // 16 entries of red, green, blue
  BYTE reserved;
  BYTE planes;
  BYTE bytesPerLine[2];  // bytes of one plane's scanline
  BYTE paletteInfo[2];
  BYTE filler[58];
};
static_assert(sizeof(PcxHeader) == kPcxHeaderSize);

// Open, read-row and close steps over one source. Rows come out top row first: width x 3
// bytes of red, green, blue, or width palette indices when indices were asked for.
class PcxDecoder {
 public:
  explicit PcxDecoder(SourceStream& stream) : stream_(stream) {}

  // Reads the header and palette and readies the first row. `palette` (256 entries) is
  // filled when indices are wanted. Sets *width and *height to 0 first and reports the
  // picture's size once the header is accepted. False with the status in `status`.
  bool Open(bool wantIndices, RGBQUAD* palette, std::int32_t* width, std::int32_t* height);
  // Decodes the next scanline into `out`. False with status 24 once every row is done.
  // `outIsZero` says the caller's row already holds zeros, so rows of zeros past the end of
  // the data need not be written (a cut file then costs no more than its data).
  bool ReadRow(BYTE* out, bool outIsZero = false);
  void Close();

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  // The first row made only of zero filler once the data ran out, or the height when the
  // data lasted or its filler is not zero.
  std::int32_t ZeroRowsFrom() const { return zeroRowsFrom_; }
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * (wantIndices_ ? 1 : 3); }

  ZorvexStatus status = ZorvexStatusOk;

 private:
  bool Fail(ZorvexStatus code) {
    status = code;
    return false;
  }
  void BuildPalette(const PcxHeader& header, std::uint32_t version);
  BYTE NextByte();
  void DecodeScanline();
  void ConvertScanline(BYTE* out);
  BYTE PixelValue(std::size_t x) const;

  SourceStream& stream_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t row_ = 0;
  int planes_ = 0;
  int bitsPerPlane_ = 0;
  int bits_ = 0;
  std::size_t bytesPerLine_ = 0;
  // One plane's bytes as the pixels read them: at least enough for `width_` pixels; bytes a
  // short stored line does not supply are 0.
  std::size_t planeStride_ = 0;
  bool wantIndices_ = false;
  bool atEnd_ = false;
  // Once the data has run out every further row is the same: it is kept in `rowCopy_`.
  bool endRowReady_ = false;
  bool endRowIsZero_ = false;
  std::int32_t zeroRowsFrom_ = 0;
  RGBQUAD palette_[256] = {};
  ByteScratch scanline_;
  ByteScratch planesBuffer_;
  ByteScratch rowCopy_;
};

}  // namespace zorvex
