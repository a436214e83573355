// TIFF through libtiff: the information call and the read call, at 24 and 32 bits through
// libtiff's RGBA interface and at 8 bits by reading strips and building a palette.
#include "imaging/Context.h"
#include "imaging/PixelBuffer.h"
#include "imaging/RowConvert.h"
#include "imaging/Source.h"
#include "imaging/readers/LibraryEntry.h"
#include "imaging/readers/TiffGlue.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace zorvex {
namespace {

// Resolutions are floating point in the file; a value no 32-bit integer can hold reads as 0.
std::int32_t TruncatedResolution(float value) {
  if (!std::isfinite(value) || value <= -2147483648.0f || value >= 2147483648.0f) {
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

bool GetInfo(Operation& op, SourceRecord& record, std::int32_t* width, std::int32_t* height,
             std::int32_t* bits, ZorvexResolution* resolution) {
  *width = 0;
  *height = 0;
  if (resolution != nullptr) {
    *resolution = ZorvexResolution{0, 0, 0};
  }
  OwnedTiff tiff = OpenTiff(record);
  if (!tiff) {
    return op.Fail(ZorvexStatusTiffError);
  }
  std::uint32_t imageWidth = 0, imageLength = 0;
  std::uint16_t unit = 0, samples = 1, bitsPerSample = 1;
  float x = 0, y = 0;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &imageWidth);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &imageLength);
  TIFFGetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x);
  TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &y);
  // A directory without these tags means one sample of one bit, as libtiff reads it.
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  *width = static_cast<std::int32_t>(imageWidth);
  *height = static_cast<std::int32_t>(imageLength);
  // Both fields are 16-bit, so their product can pass what an int holds.
  const std::int64_t totalBits = std::int64_t{bitsPerSample} * samples;
  *bits = static_cast<std::int32_t>(std::min<std::int64_t>(totalBits, INT32_MAX));
  if (resolution != nullptr) {
    *resolution = ZorvexResolution{TruncatedResolution(x), TruncatedResolution(y), unit};
  }
  return true;
}

// ---- 24 and 32 bits ----

// Raster values hold red in the lowest byte; on a big-endian host they are put in that byte
// order first, so the rest of the code sees red, green, blue, alpha in memory.
void RasterToBytes(BYTE* raster, std::size_t pixels) {
  if constexpr (std::endian::native == std::endian::big) {
    auto* values = reinterpret_cast<std::uint32_t*>(raster);
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t v = values[i];
      raster[4 * i] = static_cast<BYTE>(TIFFGetR(v));
      raster[4 * i + 1] = static_cast<BYTE>(TIFFGetG(v));
      raster[4 * i + 2] = static_cast<BYTE>(TIFFGetB(v));
      raster[4 * i + 3] = static_cast<BYTE>(TIFFGetA(v));
    }
  }
}

// libtiff's RGBA interface turns the picture by its Orientation tag (and gets the four
// transposing values wrong). Asked for the orientation that differs from the file's only in
// the order of rows, it leaves the stored pixels as they are, bottom row first like always.
std::uint16_t StoredOrderRequest(TIFF* tiff) {
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  switch (orientation) {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
      return ORIENTATION_BOTRIGHT;
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
      return ORIENTATION_TOPRIGHT;
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_LEFTBOT:
      return ORIENTATION_TOPLEFT;
    default:
      return ORIENTATION_BOTLEFT;
  }
}

BYTE* ReadRgba(Operation& op, TIFF* tiff, int bits, std::int32_t* width, std::int32_t* height) {
  char reason[1024] = {};
  if (TIFFRGBAImageOK(tiff, reason) == 0) {
    op.Fail(ZorvexStatusTiffError);
    return nullptr;
  }
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0) {
    op.Fail(ZorvexStatusTiffError);
    return nullptr;
  }
  BYTE* raster = AllocatePixels(w, h, 4, &op.status);
  if (raster == nullptr) {
    return nullptr;
  }
  ByteScratch tileBuffer;  // read through by libtiff until the RGBA read is over
  if (!FitRawBufferToTiles(tiff, tileBuffer)) {
    GlobalFree(raster);
    op.Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  if (TIFFReadRGBAImageOriented(tiff, w, h, reinterpret_cast<std::uint32_t*>(raster),
                                StoredOrderRequest(tiff), 1) == 0) {
    GlobalFree(raster);
    op.Fail(ZorvexStatusTiffError);
    return nullptr;
  }
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  RasterToBytes(raster, pixels);
  std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
  if (bits == 24) {
    // Packed in place: each pixel moves to a lower address than the ones still to be read.
    for (std::uint32_t r = 0; r < h; ++r) {
      const BYTE* in = raster + static_cast<std::size_t>(r) * w * 4;
      BYTE* out = raster + static_cast<std::size_t>(r) * w * 3;
      for (std::uint32_t x = 0; x < w; ++x) {
        std::memmove(out + 3 * x, in + 4 * x, 3);
      }
      if (op.StopRequested(static_cast<std::int32_t>(r), static_cast<std::int32_t>(h))) {
        GlobalFree(raster);
        return nullptr;
      }
    }
    rowBytes = static_cast<std::size_t>(w) * 3;
  }
  // libtiff delivers the bottom row first.
  if (!FlipVertically(raster, rowBytes, h, &op.status)) {
    GlobalFree(raster);
    return nullptr;
  }
  if (bits == 24) {
    // Shrinking cannot lose pixels; if the block stays as it was, it is still correct.
    if (BYTE* smaller = static_cast<BYTE*>(GlobalReAlloc(raster, rowBytes * h, GMEM_MOVEABLE))) {
      raster = smaller;
    }
  }
  *width = static_cast<std::int32_t>(w);
  *height = static_cast<std::int32_t>(h);
  return raster;
}

// ---- 8 bits ----

void FillPaletteFromColorMap(TIFF* tiff, std::uint16_t bitsPerSample, RGBQUAD* palette) {
  std::uint16_t* red = nullptr;
  std::uint16_t* green = nullptr;
  std::uint16_t* blue = nullptr;
  // libtiff holds 2^BitsPerSample entries per table; wider maps are not palettes we can use.
  if (bitsPerSample > 16 ||
      TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0 || red == nullptr ||
      green == nullptr || blue == nullptr) {
    return;
  }
  const std::size_t entries = std::size_t{1} << bitsPerSample;
  bool sixteenBit = false;
  for (std::size_t i = 0; i < entries && !sixteenBit; ++i) {
    sixteenBit = red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
  }
  auto level = [sixteenBit](std::uint16_t v) {
    return static_cast<BYTE>(sixteenBit ? v * 255u / 65535u : v & 0xFFu);
  };
  // Only 256 entries exist to receive them.
  for (std::size_t i = 0; i < std::min<std::size_t>(entries, 256); ++i) {
    palette[i].rgbBlue = level(blue[i]);
    palette[i].rgbGreen = level(green[i]);
    palette[i].rgbRed = level(red[i]);
  }
}

void FillPalette(TIFF* tiff, std::uint16_t photometric, std::uint16_t bitsPerSample,
                 RGBQUAD* palette) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (bitsPerSample == 1) {
        std::memset(palette, 0, 256 * sizeof(RGBQUAD));
        RGBQUAD& white = palette[photometric == PHOTOMETRIC_MINISBLACK ? 1 : 0];
        white.rgbBlue = white.rgbGreen = white.rgbRed = 255;
      } else {
        for (int i = 0; i < 256; ++i) {
          const auto v = static_cast<BYTE>(photometric == PHOTOMETRIC_MINISBLACK ? i : 255 - i);
          palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = v;
        }
      }
      break;
    case PHOTOMETRIC_PALETTE:
      FillPaletteFromColorMap(tiff, bitsPerSample, palette);
      break;
    default:
      break;
  }
}

// The first sample of each of `count` pixels of `stride` samples, `bits` (1 to 8) each, packed
// most significant bit first: one byte per pixel. The row holds count x stride samples.
void FirstSamples(const BYTE* row, std::size_t count, std::uint64_t stride, int bits, BYTE* out) {
  const unsigned mask = (1u << bits) - 1;
  for (std::size_t x = 0; x < count; ++x) {
    const std::uint64_t bit = x * stride * bits;
    // A sample of at most 8 bits spans at most two bytes; the second is read only when the
    // sample reaches into it, so nothing past the row is touched.
    const unsigned shift = static_cast<unsigned>(bit % 8);
    unsigned value = static_cast<unsigned>(row[bit / 8]) << 8;
    if (shift + bits > 8) value |= row[bit / 8 + 1];
    out[x] = static_cast<BYTE>((value >> (16 - shift - bits)) & mask);
  }
}

// How the strips of an 8-bit read are laid out.
struct StripLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t rowsPerStrip = 0;
  std::uint16_t bitsPerSample = 1;
  std::uint64_t stride = 1;  // samples from one pixel to the next within a row
  tmsize_t stripSize = 0;
  tmsize_t scanline = 0;
};

// Decodes every strip into `pixels`, one byte per pixel; false with the status on failure.
bool ReadStripRows(Operation& op, TIFF* tiff, const StripLayout& layout, BYTE* pixels) {
  ByteScratch strip(static_cast<std::size_t>(layout.stripSize));
  if (strip.Data() == nullptr) {
    return op.Fail(ZorvexStatusNoMemory);
  }
  const bool unpackable = layout.bitsPerSample >= 1 && layout.bitsPerSample <= 8;
  const auto scanline = static_cast<std::uint64_t>(layout.scanline);
  for (std::uint64_t first = 0; first < layout.height; first += layout.rowsPerStrip) {
    const std::uint64_t rows = std::min<std::uint64_t>(layout.rowsPerStrip, layout.height - first);
    const std::uint64_t wanted = rows * scanline;
    if (wanted > static_cast<std::uint64_t>(layout.stripSize)) {
      return op.Fail(ZorvexStatusTiffError);
    }
    const tstrip_t index = TIFFComputeStrip(tiff, static_cast<std::uint32_t>(first), 0);
    const tmsize_t got = TIFFReadEncodedStrip(tiff, index, strip.Data(), static_cast<tmsize_t>(wanted));
    if (got < 0) {
      return op.Fail(ZorvexStatusTiffError);
    }
    // A short strip leaves zeros rather than the previous strip's rows.
    if (static_cast<std::uint64_t>(got) < wanted) {
      std::memset(strip.Data() + got, 0, static_cast<std::size_t>(wanted - got));
    }
    if (!unpackable) {
      continue;  // samples wider than a byte leave their rows at zero
    }
    for (std::uint64_t k = 0; k < rows; ++k) {
      const BYTE* in = strip.Data() + k * scanline;
      BYTE* out = pixels + (first + k) * layout.width;
      if (layout.stride == 1) {
        UnpackSamples(in, layout.width, 1, layout.bitsPerSample, out, &op.status);
      } else {
        FirstSamples(in, layout.width, layout.stride, layout.bitsPerSample, out);
      }
    }
  }
  return true;
}

// Decodes every tile into `pixels`, one byte per pixel, as ReadStripRows does for strips.
// Tiles on the right and bottom edges reach past the picture; only their pixels inside it
// are kept.
bool ReadTileRows(Operation& op, TIFF* tiff, const StripLayout& layout, BYTE* pixels) {
  std::uint32_t tileWidth = 0, tileLength = 0;
  TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
  const tmsize_t tileSize = TIFFTileSize(tiff);
  const tmsize_t rowSize = TIFFTileRowSize(tiff);
  const std::uint64_t rowBytesUsed = (layout.stride * tileWidth * layout.bitsPerSample + 7) / 8;
  if (tileWidth == 0 || tileLength == 0 || tileSize <= 0 || rowSize <= 0 ||
      static_cast<std::uint64_t>(tileSize) > ZorvexMaxBlockBytes ||
      static_cast<std::uint64_t>(tileSize / rowSize) < tileLength ||
      (layout.bitsPerSample <= 8 && static_cast<std::uint64_t>(rowSize) < rowBytesUsed)) {
    return op.Fail(ZorvexStatusTiffError);
  }
  ByteScratch tile(static_cast<std::size_t>(tileSize));
  if (tile.Data() == nullptr) {
    return op.Fail(ZorvexStatusNoMemory);
  }
  const bool unpackable = layout.bitsPerSample >= 1 && layout.bitsPerSample <= 8;
  for (std::uint64_t top = 0; top < layout.height; top += tileLength) {
    for (std::uint64_t left = 0; left < layout.width; left += tileWidth) {
      const ttile_t index = TIFFComputeTile(tiff, static_cast<std::uint32_t>(left),
                                            static_cast<std::uint32_t>(top), 0, 0);
      const tmsize_t got = TIFFReadEncodedTile(tiff, index, tile.Data(), tileSize);
      if (got < 0) {
        return op.Fail(ZorvexStatusTiffError);
      }
      if (got < tileSize) {
        std::memset(tile.Data() + got, 0, static_cast<std::size_t>(tileSize - got));
      }
      if (!unpackable) {
        continue;  // samples wider than a byte leave their rows at zero
      }
      const std::uint64_t rows = std::min<std::uint64_t>(tileLength, layout.height - top);
      const std::uint64_t columns = std::min<std::uint64_t>(tileWidth, layout.width - left);
      for (std::uint64_t k = 0; k < rows; ++k) {
        FirstSamples(tile.Data() + k * static_cast<std::uint64_t>(rowSize), columns, layout.stride,
                     layout.bitsPerSample, pixels + (top + k) * layout.width + left);
      }
    }
  }
  return true;
}

BYTE* ReadStrips(Operation& op, TIFF* tiff, RGBQUAD* palette, std::int32_t* width,
                 std::int32_t* height) {
  StripLayout layout;
  std::uint16_t samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
  layout.rowsPerStrip = layout.height;
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &layout.rowsPerStrip);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &planar);
  if ((layout.bitsPerSample >= 8 && photometric == PHOTOMETRIC_RGB) ||
      photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_YCBCR ||
      photometric == PHOTOMETRIC_LOGLUV) {
    op.Fail(ZorvexStatusUnsupportedDepth);
    return nullptr;
  }
  FillPalette(tiff, photometric, layout.bitsPerSample, palette);
  if (layout.width == 0 || layout.height == 0) {
    op.Fail(ZorvexStatusTiffError);
    return nullptr;
  }
  if (layout.rowsPerStrip == 0) {
    layout.rowsPerStrip = layout.height;  // no strip can hold zero rows; read as one strip
  }
  // Pixels of several samples keep their first one; the others are skipped.
  layout.stride = planar == PLANARCONFIG_CONTIG ? std::max<std::uint16_t>(samples, 1) : 1;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  if (!tiled) {
    layout.stripSize = TIFFStripSize(tiff);
    layout.scanline = TIFFScanlineSize(tiff);
    const std::uint64_t rowBytesUsed = (layout.stride * layout.width * layout.bitsPerSample + 7) / 8;
    if (layout.stripSize <= 0 || layout.scanline <= 0 ||
        static_cast<std::uint64_t>(layout.stripSize) > ZorvexMaxBlockBytes ||
        (layout.bitsPerSample <= 8 && static_cast<std::uint64_t>(layout.scanline) < rowBytesUsed)) {
      op.Fail(ZorvexStatusTiffError);
      return nullptr;
    }
  }
  BYTE* pixels = AllocatePixels(layout.width, layout.height, 1, &op.status);
  if (pixels == nullptr) {
    return nullptr;
  }
  if (!(tiled ? ReadTileRows(op, tiff, layout, pixels) : ReadStripRows(op, tiff, layout, pixels))) {
    GlobalFree(pixels);
    return nullptr;
  }
  *width = static_cast<std::int32_t>(layout.width);
  *height = static_cast<std::int32_t>(layout.height);
  return pixels;
}

BYTE* Read(Operation& op, SourceRecord& record, std::int32_t* width, std::int32_t* height,
           int bits, RGBQUAD* palette, std::int32_t directory) {
  *width = 0;
  *height = 0;
  if (!SourceStream(record).Rewind()) {
    op.Fail(ZorvexStatusReadFailed);
    return nullptr;
  }
  OwnedTiff tiff = OpenTiff(record);
  if (!tiff) {
    op.Fail(ZorvexStatusTiffError);
    return nullptr;
  }
  if (directory < 0 || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(directory)) == 0) {
    op.Fail(ZorvexStatusBadArgument);
    return nullptr;
  }
  if (bits == 8) {
    return ReadStrips(op, tiff.get(), palette, width, height);
  }
  return ReadRgba(op, tiff.get(), bits, width, height);
}

}  // namespace
}  // namespace zorvex

using zorvex::Operation;
using zorvex::SourceRecord;

extern "C" std::int32_t ZorvexGetTiffInfo(ZorvexSource source, std::int32_t* width,
                                          std::int32_t* height, std::int32_t* bits,
                                          ZorvexResolution* resolution) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  const bool pointers = width != nullptr && height != nullptr && bits != nullptr;
  if (!zorvex::BeginLibraryEntry(source, pointers, &context, &record)) {
    return 0;
  }
  Operation op(context);
  const bool ok = zorvex::GetInfo(op, *record, width, height, bits, resolution);
  zorvex::SetLastStatus(context, op.status);
  return ok ? 1 : 0;
}

extern "C" BYTE* ZorvexReadTiff(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                                std::int32_t bits, RGBQUAD* palette, std::int32_t directory) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  const bool pointers = width != nullptr && height != nullptr && (bits != 8 || palette != nullptr);
  if (!zorvex::BeginLibraryEntry(source, pointers, &context, &record)) {
    return nullptr;
  }
  Operation op(context);
  if (bits != 8 && bits != 24 && bits != 32) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  BYTE* pixels = zorvex::Read(op, *record, width, height, bits, palette, directory);
  zorvex::SetLastStatus(context, op.status);
  return pixels;
}
