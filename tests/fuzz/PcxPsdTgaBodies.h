// What the PCX, PSD and TGA fuzz targets do with one input. Shared by the libFuzzer targets
// and by the ordinary test that replays the regression inputs.
#pragma once

#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace fuzzbodies {

// Pictures the readers would legitimately fill gigabytes for (a PCX cut short still decodes
// every row) are passed over; the size checks themselves are covered by the readers' tests.
// Each takes the picture's width and height from where its format stores them.
inline bool ReasonablePcxSize(const std::uint8_t* d, std::size_t size) {
  if (size < 12) return true;
  auto le16 = [&](std::size_t at) { return d[at] | (d[at + 1] << 8); };
  const std::int64_t width = (le16(8) - le16(4) + 1) & 0xFFFF;
  const std::int64_t height = (le16(10) - le16(6) + 1) & 0xFFFF;
  return width * height <= (std::int64_t{1} << 22);
}

inline bool ReasonablePsdSize(const std::uint8_t* d, std::size_t size) {
  if (size < 22) return true;
  auto be32 = [&](std::size_t at) {
    return (std::int64_t{d[at]} << 24) | (d[at + 1] << 16) | (d[at + 2] << 8) | d[at + 3];
  };
  return be32(14) * be32(18) <= (std::int64_t{1} << 24);
}

inline bool ReasonableTgaSize(const std::uint8_t* d, std::size_t size) {
  if (size < 16) return true;
  const std::int64_t width = d[12] | (d[13] << 8);
  const std::int64_t height = d[14] | (d[15] << 8);
  return width * height <= (std::int64_t{1} << 24);
}

using PictureReader = BYTE* (*)(ZorvexSource, std::int32_t*, std::int32_t*, std::int32_t, RGBQUAD*);

// Both depths; the last byte of a returned buffer is touched so that a wrong size shows.
inline void ReadAtBothDepths(PictureReader reader, const std::uint8_t* data, std::size_t size) {
  for (std::int32_t bits : {24, 8}) {
    ZorvexSource source = ZorvexOpenMemorySource(data, static_cast<std::uint32_t>(size));
    if (source == nullptr) return;
    std::int32_t width = 0, height = 0;
    RGBQUAD palette[256];
    BYTE* pixels = reader(source, &width, &height, bits, palette);
    if (pixels != nullptr) {
      const std::size_t bytes = GlobalSize(pixels);
      if (bytes != 0) {
        volatile BYTE last = pixels[bytes - 1];
        (void)last;
      }
      GlobalFree(pixels);
    }
    ZorvexCloseSource(source);
  }
}

inline void ReadPcx(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu || !ReasonablePcxSize(data, size)) return;
  ReadAtBothDepths(ZorvexReadPcx, data, size);
}

inline void ReadPsd(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu || !ReasonablePsdSize(data, size)) return;
  ReadAtBothDepths(ZorvexReadPsd, data, size);
}

inline void ReadTga(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu || !ReasonableTgaSize(data, size)) return;
  ReadAtBothDepths(ZorvexReadTga, data, size);
}

}  // namespace fuzzbodies
