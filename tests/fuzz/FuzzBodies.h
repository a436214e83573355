// What each fuzz target does with one input. Shared by the libFuzzer targets and by the
// ordinary test that replays the regression inputs, so both run exactly the same code.
#pragma once

#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace fuzzbodies {

inline void Identify(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return;
  ZorvexSource source = ZorvexOpenMemorySource(data, static_cast<std::uint32_t>(size));
  if (source == nullptr) return;
  ZorvexIdentifyFormat(source);
  ZorvexGetLastStatus();
  ZorvexCloseSource(source);
}

// Pictures the reader would legitimately allocate gigabytes for (and the fuzzer would report
// as running out of memory) are passed over; the size checks themselves are covered by the
// reader's tests.
inline bool ReasonableBmpSize(const std::uint8_t* data, std::size_t size) {
  if (size < 26) return true;
  auto le32 = [&](std::size_t at) {
    return static_cast<std::int32_t>(data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) |
                                     (static_cast<std::uint32_t>(data[at + 3]) << 24));
  };
  const bool core = le32(14) == 12;
  const std::int64_t width = core ? (data[18] | (data[19] << 8)) : le32(18);
  const std::int64_t height = core ? (data[20] | (data[21] << 8)) : le32(22);
  return std::llabs(width) * std::llabs(height) <= (std::int64_t{1} << 24);
}

inline void ReadBmp(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu || !ReasonableBmpSize(data, size)) return;
  for (std::int32_t bits : {24, 8, 1}) {
    ZorvexSource source = ZorvexOpenMemorySource(data, static_cast<std::uint32_t>(size));
    if (source == nullptr) return;
    std::int32_t width = 0, height = 0;
    RGBQUAD palette[256];
    BYTE* pixels = ZorvexReadBmp(source, &width, &height, bits, palette);
    if (pixels != nullptr) {
      // Touch the last byte the reader says it produced, so a wrong size shows up here.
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

}  // namespace fuzzbodies
