// Helpers for the reader tests: one call that reads a byte vector through a memory source and
// keeps everything the reader gave back, and a progress hook that stops a read.
#pragma once

#include "TestSupport.h"
#include "imaging/ZorvexTesting.h"

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<BYTE>;
using Reader = BYTE* (*)(ZorvexSource, std::int32_t*, std::int32_t*, std::int32_t, RGBQUAD*);

struct Decoded {
  OwnedBlock pixels;
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;
  std::array<RGBQUAD, 256> palette{};

  // The pixel bytes as a vector; empty when nothing was returned.
  Bytes Pixels(std::size_t bytesPerPixel) const {
    if (!pixels || width <= 0 || height <= 0) return {};
    const std::size_t n = static_cast<std::size_t>(width) * height * bytesPerPixel;
    return Bytes(pixels.get(), pixels.get() + n);
  }
};

// Reads `bytes` at `bits` (8 hands a palette to the reader).
inline Decoded Decode(Reader reader, const Bytes& bytes, std::int32_t bits) {
  Decoded result;
  // Something the reader must overwrite, so an untouched palette shows.
  for (RGBQUAD& entry : result.palette) entry = RGBQUAD{0xEE, 0xEE, 0xEE, 0xEE};
  auto source = MemorySource(bytes);
  EXPECT_NE(source, nullptr);
  result.pixels.reset(reader(source.get(), &result.width, &result.height, bits,
                             bits == 8 ? result.palette.data() : nullptr));
  result.status = ZorvexGetLastStatus();
  return result;
}

inline Bytes Rgb(const RGBQUAD& q) { return {q.rgbRed, q.rgbGreen, q.rgbBlue}; }

// Stops the running read at its first progress report.
inline std::int32_t StopAtOnce(std::int32_t, std::int32_t, std::uint32_t) { return 0; }

// Installs a progress hook for one scope.
class ScopedProgressHook {
 public:
  explicit ScopedProgressHook(ZorvexProgressHook hook) { ZorvexTestSetProgressHook(hook, 0); }
  ~ScopedProgressHook() { ZorvexTestSetProgressHook(nullptr, 0); }
};

inline void PutBe16(Bytes& v, std::uint32_t x) {
  v.push_back(static_cast<BYTE>(x >> 8));
  v.push_back(static_cast<BYTE>(x));
}
inline void PutBe32(Bytes& v, std::uint32_t x) {
  for (int shift = 24; shift >= 0; shift -= 8) v.push_back(static_cast<BYTE>(x >> shift));
}

}  // namespace testsupport
