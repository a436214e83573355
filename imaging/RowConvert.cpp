/*
 * Turns rows of bitmap data into 24-bit red-green-blue pixels and does related per-pixel work:
 * unpacking indices and packed samples to a byte each, swapping red and blue, flipping rows,
 * writing bottom-up blue-green-red rows and filling rectangles. Every function opens an Operation.
 * IndicesToRgb, FlipVertically and FillRectangle ask it after each row whether to stop, and on a
 * stop write its status and return false, leaving the rows already done changed.
 */
#include "imaging/RowConvert.h"

#include "imaging/Context.h"

#include <algorithm>
#include <cstring>

namespace zorvex {
namespace {

// Where a 16-bit channel mask's field ends: scanning upwards, the bit below the first clear
// bit after the first set one; bit 15 for a field that runs to the top or an empty mask.
int MaskTopBit(std::uint32_t mask) {
  // Only the low 16 bits count. The 5-5-5 red mask 0x7C00 starts at bit 10 and ends at bit 14, so
  // 14 is returned; 0xF800 runs to the top and gives 15.
  mask &= 0xFFFF;
  int bit = 0;
  while (bit < 16 && (mask & (1u << bit)) == 0) ++bit;
  if (bit == 16) return 15;
  while (bit < 16 && (mask & (1u << bit)) != 0) ++bit;
  return bit - 1;
}

BYTE ScaleChannel(std::uint32_t value, std::uint32_t mask, int topBit) {
  const std::uint32_t field = value & mask & 0xFFFF;
  // Moves the field's top bit to bit 7, keeping its eight highest bits: for red 0x7C00 (top 14) a
  // full field shifts right by 7 to 0xF8, and for blue 0x001F (top 4) it shifts left by 3 to 0xF8
  // as well.
  const std::uint32_t moved = topBit >= 8 ? field >> (topBit - 7) : field << (7 - topBit);
  return static_cast<BYTE>(moved & 0xFF);
}

void PutEntry(BYTE* out, const RGBQUAD& entry) {
  // RGBQUAD stores blue, green, red; the output pixel is red, green, blue.
  out[0] = entry.rgbRed;
  out[1] = entry.rgbGreen;
  out[2] = entry.rgbBlue;
}

}  // namespace

void RowToRgb(const BYTE* row, BYTE* out, std::size_t count, int bits, const RGBQUAD* palette,
              const ChannelMasks* masks) {
  Operation op;
  switch (bits) {
    case 1:
      for (std::size_t i = 0; i < count; ++i) {
        // Most significant bit first, so pixel 9 is bit 6 of byte 1. The palette must have an
        // entry for every index the row holds.
        PutEntry(out + i * 3, palette[(row[i / 8] >> (7 - i % 8)) & 1]);
      }
      break;
    case 4:
      for (std::size_t i = 0; i < count; ++i) {
        const BYTE pair = row[i / 2];
        PutEntry(out + i * 3, palette[i % 2 == 0 ? pair >> 4 : pair & 0x0F]);
      }
      break;
    case 8:
      for (std::size_t i = 0; i < count; ++i) PutEntry(out + i * 3, palette[row[i]]);
      break;
    case 16:
      if (masks != nullptr) {
        const int redTop = MaskTopBit(masks->red);
        const int greenTop = MaskTopBit(masks->green);
        const int blueTop = MaskTopBit(masks->blue);
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint32_t v = row[i * 2] | (row[i * 2 + 1] << 8);
          out[i * 3] = ScaleChannel(v, masks->red, redTop);
          out[i * 3 + 1] = ScaleChannel(v, masks->green, greenTop);
          out[i * 3 + 2] = ScaleChannel(v, masks->blue, blueTop);
        }
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint32_t v = row[i * 2] | (row[i * 2 + 1] << 8);
          // Without masks the little-endian word is read as 5-5-5: red bits 10-14, green 5-9, blue
          // 0-4, each moved to the top of its byte, so 0x7FFF gives 0xF8 in all three and bit 15
          // is dropped.
          out[i * 3] = static_cast<BYTE>((v >> 7) & 0xF8);
          out[i * 3 + 1] = static_cast<BYTE>((v >> 2) & 0xF8);
          out[i * 3 + 2] = static_cast<BYTE>(v << 3);
        }
      }
      break;
    case 24:
      // Source pixels are blue, green, red: the row is copied whole, then bytes 0 and 2 of each
      // pixel are exchanged.
      std::memcpy(out, row, count * 3);
      for (std::size_t i = 0; i < count; ++i) std::swap(out[i * 3], out[i * 3 + 2]);
      break;
    case 32:
      for (std::size_t i = 0; i < count; ++i) {
        out[i * 3] = row[i * 4 + 2];
        out[i * 3 + 1] = row[i * 4 + 1];
        out[i * 3 + 2] = row[i * 4];
      }
      break;
    default:
      break;
  }
}

namespace {

// The field of a 32-bit mask: its top bit, found as for 16-bit masks but over all 32 bits.
int MaskTopBit32(std::uint32_t mask) {
  int bit = 0;
  while (bit < 32 && (mask & (1u << bit)) == 0) ++bit;
  if (bit == 32) return 31;
  while (bit < 32 && (mask & (1u << bit)) != 0) ++bit;
  return bit - 1;
}

BYTE ScaleChannel32(std::uint32_t value, std::uint32_t mask, int topBit) {
  const std::uint32_t field = value & mask;
  const std::uint32_t moved = topBit >= 7 ? field >> (topBit - 7) : field << (7 - topBit);
  return static_cast<BYTE>(moved & 0xFF);
}

}  // namespace

void RowToRgbMasked32(const BYTE* row, BYTE* out, std::size_t count, const ChannelMasks& masks) {
  Operation op;
  const int redTop = MaskTopBit32(masks.red);
  const int greenTop = MaskTopBit32(masks.green);
  const int blueTop = MaskTopBit32(masks.blue);
  for (std::size_t i = 0; i < count; ++i) {
    const BYTE* p = row + i * 4;
    // The top byte is widened to unsigned before the 24-bit shift so that a byte of 0x80 or more
    // is not shifted into the sign of an int.
    const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    out[i * 3] = ScaleChannel32(v, masks.red, redTop);
    out[i * 3 + 1] = ScaleChannel32(v, masks.green, greenTop);
    out[i * 3 + 2] = ScaleChannel32(v, masks.blue, blueTop);
  }
}

void UnpackIndices(const BYTE* row, BYTE* out, std::size_t count, int bits) {
  Operation op;
  switch (bits) {
    case 1:
      for (std::size_t i = 0; i < count; ++i) out[i] = (row[i / 8] >> (7 - i % 8)) & 1;
      break;
    case 4:
      for (std::size_t i = 0; i < count; ++i) {
        out[i] = i % 2 == 0 ? row[i / 2] >> 4 : row[i / 2] & 0x0F;
      }
      break;
    case 8:
      std::memcpy(out, row, count);
      break;
    default:
      break;
  }
}

bool UnpackSamples(const BYTE* samples, std::size_t columns, std::size_t rows, int bits,
                   BYTE* out, ZorvexStatus* status) {
  Operation op;
  if (samples == nullptr || out == nullptr || bits < 1 || bits > 8) {
    *status = ZorvexStatusBadArgument;
    return false;
  }
  // Rows are not padded: columns x rows samples are read as one continuous bit stream, most
  // significant bits first.
  const std::size_t total = columns * rows;
  if (bits == 8) {
    std::memcpy(out, samples, total);
    return true;
  }
  const unsigned sampleMask = (1u << bits) - 1;
  // The next byte is taken only when a sample needs its bits, so the input is never read
  // past the byte that holds the last sample.
  const BYTE* next = samples;
  unsigned current = 0;
  int bitsLeft = 0;
  for (std::size_t i = 0; i < total; ++i) {
    if (bitsLeft >= bits) {
      out[i] = static_cast<BYTE>((current >> (bitsLeft - bits)) & sampleMask);
      bitsLeft -= bits;
    } else {
      // A sample that straddles bytes takes the bitsLeft bits still unread plus the top fromNext
      // bits of the next byte. At 3 bits: sample 0 is byte 0 >> 5, sample 1 is (byte 0 >> 2) & 7,
      // and sample 2 is byte 0's low 2 bits followed by byte 1's top bit.
      const int fromNext = bits - bitsLeft;
      const unsigned high = current & ((1u << bitsLeft) - 1);
      current = *next++;
      out[i] = static_cast<BYTE>(((high << fromNext) | (current >> (8 - fromNext))) & sampleMask);
      bitsLeft = 8 - fromNext;
    }
  }
  return true;
}

void SwapRedBlue(BYTE* pixels, std::size_t pixelsPerRow, std::size_t rows) {
  Operation op;
  const std::size_t total = pixelsPerRow * rows;
  // Pixels are three bytes with no row padding, swapped in place.
  for (std::size_t i = 0; i < total; ++i) std::swap(pixels[i * 3], pixels[i * 3 + 2]);
}

bool IndicesToRgb(const BYTE* indices, BYTE* out, std::size_t pixelsPerRow, std::size_t rows,
                  const RGBQUAD* palette, ZorvexStatus* status) {
  Operation op;
  if (indices == nullptr || out == nullptr || palette == nullptr) {
    *status = ZorvexStatusBadArgument;
    return false;
  }
  for (std::size_t y = 0; y < rows; ++y) {
    // Indices are one byte a pixel, and rows lie back to back in both buffers.
    const BYTE* in = indices + y * pixelsPerRow;
    BYTE* o = out + y * pixelsPerRow * 3;
    for (std::size_t x = 0; x < pixelsPerRow; ++x) PutEntry(o + x * 3, palette[in[x]]);
    if (op.StopRequested(static_cast<std::int32_t>(y), static_cast<std::int32_t>(rows))) {
      *status = op.status;
      return false;
    }
  }
  return true;
}

bool FlipVertically(BYTE* image, std::size_t bytesPerRow, std::size_t rows,
                    ZorvexStatus* status) {
  Operation op;
  if (image == nullptr) {
    *status = ZorvexStatusBadArgument;
    return false;
  }
  if (rows == 0) {
    return true;
  }
  ByteScratch scratch(bytesPerRow);
  if (bytesPerRow != 0 && scratch.Data() == nullptr) {
    *status = ZorvexStatusNoMemory;
    return false;
  }
  // With 5 rows, i runs from 0 to 2, and at i = 2 the middle row pairs with itself, so no copy is
  // made.
  for (std::size_t i = 0; i < (rows + 1) / 2; ++i) {
    BYTE* upper = image + i * bytesPerRow;
    BYTE* lower = image + (rows - 1 - i) * bytesPerRow;
    if (upper != lower && bytesPerRow != 0) {
      std::memcpy(scratch.Data(), upper, bytesPerRow);
      std::memcpy(upper, lower, bytesPerRow);
      std::memcpy(lower, scratch.Data(), bytesPerRow);
    }
    // Each step moves two rows, so progress is reported as 2 x i out of rows.
    if (op.StopRequested(static_cast<std::int32_t>(2 * i), static_cast<std::int32_t>(rows))) {
      *status = op.status;
      return false;
    }
  }
  return true;
}

ZorvexStatus RgbToBottomUpBgr(const BYTE* pixels, BYTE* out, std::int32_t width,
                              std::int32_t height, std::size_t outStride) {
  Operation op;
  if (pixels == nullptr || out == nullptr || width <= 0 || height <= 0) {
    return ZorvexStatusBadArgument;
  }
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
  for (std::int32_t k = 0; k < height; ++k) {
    // Output row k takes source row height - 1 - k, so the top source row is written last.
    const BYTE* in = pixels + static_cast<std::size_t>(height - 1 - k) * rowBytes;
    // outStride lets rows be padded, as with PaddedRowBytes(width, 24); padding bytes are not
    // written. The status is returned, not written through a pointer.
    BYTE* o = out + static_cast<std::size_t>(k) * outStride;
    for (std::size_t x = 0; x < rowBytes; x += 3) {
      o[x] = in[x + 2];
      o[x + 1] = in[x + 1];
      o[x + 2] = in[x];
    }
  }
  return ZorvexStatusOk;
}

bool FillRectangle(BYTE* image, std::int32_t imageWidth, std::int32_t imageHeight,
                   std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                   std::uint32_t colour, int bytesPerPixel, ZorvexStatus* status) {
  Operation op;
  if (image == nullptr || (bytesPerPixel != 3 && bytesPerPixel != 4)) {
    *status = ZorvexStatusBadArgument;
    return false;
  }
  // Clip in 64 bits; a rectangle starting before the image is cut at its edge rather than
  // written in front of the buffer.
  std::int64_t x0 = left, y0 = top;
  // Left -2 with width 5 clips to columns 0 to 2 in an image at least 3 wide; a rectangle wholly
  // outside leaves x0 >= x1 or y0 >= y1, and nothing is written.
  std::int64_t x1 = x0 + width, y1 = y0 + height;
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, imageWidth);
  y1 = std::min<std::int64_t>(y1, imageHeight);
  if (x0 >= x1 || y0 >= y1) {
    return true;
  }
  const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
  const std::size_t imageRow = static_cast<std::size_t>(imageWidth) * bpp;
  const std::size_t fillBytes = static_cast<std::size_t>(x1 - x0) * bpp;
  // The colour's lowest byte becomes the pixel's first byte; for 3-byte pixels its top byte is
  // unused.
  const BYTE b[4] = {static_cast<BYTE>(colour), static_cast<BYTE>(colour >> 8),
                     static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 24)};
  const bool uniform = b[0] == b[1] && b[1] == b[2] && (bytesPerPixel == 3 || b[2] == b[3]);
  const bool wholeImage = x0 == 0 && y0 == 0 && x1 == imageWidth && y1 == imageHeight;
  const std::int32_t rectHeight = static_cast<std::int32_t>(y1 - y0);

  // When every byte to write is the same and the whole image is covered, one memset fills it, and
  // the loop below only checks for a stop.
  if (uniform && wholeImage) {
    std::memset(image, b[0], imageRow * static_cast<std::size_t>(imageHeight));
  }
  for (std::int64_t y = y0; y < y1; ++y) {
    BYTE* row = image + static_cast<std::size_t>(y) * imageRow + static_cast<std::size_t>(x0) * bpp;
    if (!(uniform && wholeImage)) {
      if (uniform) {
        std::memset(row, b[0], fillBytes);
      } else {
        for (std::size_t i = 0; i < fillBytes; i += bpp) std::memcpy(row + i, b, bpp);
      }
    }
    if (op.StopRequested(static_cast<std::int32_t>(y - y0), rectHeight)) {
      *status = op.status;
      return false;
    }
  }
  return true;
}

}  // namespace zorvex
