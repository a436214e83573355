// Pixel row conversions shared by the readers and the bitmap conversions: stored rows to
// red-green-blue, unpacking of packed indices and samples, palette expansion, flipping,
// filling, and the way back to bottom-up blue-green-red rows for device bitmaps.
//
// Each routine is a library operation of its own: it raises the thread's nesting counter
// while it runs, so its progress reports stay silent inside a reader. The routines without a
// result trust their callers for buffer sizes: a stored row of `count` pixels at the given
// bit count, and an output of count x 3 (or count) bytes.
#pragma once

#include "imaging/Zorvex.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace zorvex {

// Bit-field masks of 16-bit pixels, red, green, blue; only the low 16 bits count.
struct ChannelMasks {
  std::uint32_t red;
  std::uint32_t green;
  std::uint32_t blue;
};

// One stored bitmap row of `count` pixels at 1, 4, 8, 16, 24 or 32 bits to red, green, blue.
// 1, 4 and 8 bits go through `palette`; 16 bits use `masks` when given, else 5-5-5. Any
// other bit count writes nothing.
void RowToRgb(const BYTE* row, BYTE* out, std::size_t count, int bits, const RGBQUAD* palette,
              const ChannelMasks* masks);

// 32-bit pixels to red, green, blue through three masks over all 32 bits: each field is
// shifted so that its top bit lands on bit 7 of the output byte, as 16-bit fields are.
// Bit-field files lay their channels out in any order, so the masks must be honoured.
void RowToRgbMasked32(const BYTE* row, BYTE* out, std::size_t count, const ChannelMasks& masks);

// Packed 1-, 4- or 8-bit indices to one index per byte.
void UnpackIndices(const BYTE* row, BYTE* out, std::size_t count, int bits);

// Samples of 1 to 8 bits, most significant bit first and continuous over the whole image,
// to one byte each (the value, not scaled). The input must hold
// ceil(columns x rows x bits / 8) bytes. False with status 5 for a null address or a bit
// count outside 1..8.
bool UnpackSamples(const BYTE* samples, std::size_t columns, std::size_t rows, int bits,
                   BYTE* out, ZorvexStatus* status);

// Exchanges the first and third byte of every 3-byte pixel, in place.
void SwapRedBlue(BYTE* pixels, std::size_t pixelsPerRow, std::size_t rows);

// Index bytes to red, green, blue through a 256-entry palette, reporting progress per row.
// False with status 5 (null argument) or 14 (stopped).
bool IndicesToRgb(const BYTE* indices, BYTE* out, std::size_t pixelsPerRow, std::size_t rows,
                  const RGBQUAD* palette, ZorvexStatus* status);

// Turns an image upside down in place. False with status 5 (null image), 1 (no scratch row)
// or 14 (stopped).
bool FlipVertically(BYTE* image, std::size_t bytesPerRow, std::size_t rows,
                    ZorvexStatus* status);

// Top-down red-green-blue pixels to bottom-up blue-green-red rows `outStride` bytes apart;
// padding bytes are left as they were. Returns 0, or 5 for a zero size or a null address.
ZorvexStatus RgbToBottomUpBgr(const BYTE* pixels, BYTE* out, std::int32_t width,
                              std::int32_t height, std::size_t outStride);

// Fills a rectangle, clipped to the image, with a colour whose lowest byte is written first.
// bytesPerPixel is 3 or 4. False with status 5 (null image, other pixel size) or 14.
bool FillRectangle(BYTE* image, std::int32_t imageWidth, std::int32_t imageHeight,
                   std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
                   std::uint32_t colour, int bytesPerPixel, ZorvexStatus* status);

// Temporary row storage, released when its owner goes out of scope. A failed allocation
// leaves it empty with a null data pointer.
template <typename T>
class ScratchBuffer {
 public:
  ScratchBuffer() = default;
  explicit ScratchBuffer(std::size_t count) { Resize(count); }
  ~ScratchBuffer() { Release(); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // Keeps the contents when the count is unchanged; otherwise the new elements are
  // uninitialised.
  void Resize(std::size_t count) {
    if (count == count_ && (data_ != nullptr || count == 0)) {
      return;
    }
    Release();
    if (count > 0) {
      data_ = new (std::nothrow) T[count];
      count_ = data_ != nullptr ? count : 0;
    }
  }
  void Release() {
    delete[] data_;
    data_ = nullptr;
    count_ = 0;
  }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  std::size_t Count() const { return count_; }

 private:
  T* data_ = nullptr;
  std::size_t count_ = 0;
};

using ByteScratch = ScratchBuffer<std::uint8_t>;
using WordScratch = ScratchBuffer<std::uint16_t>;

}  // namespace zorvex
