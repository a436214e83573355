// The tool's table of readers: one row per format the library can read, found at run time
// so that a reader added to the library needs no change here.
#pragma once

#include "imaging/Zorvex.h"

#include <array>
#include <cstdint>
#include <string>

namespace zorvextool {

struct Picture {
  BYTE* pixels = nullptr;          // owned global block
  std::int32_t width = 0;
  std::int32_t height = 0;
  int bits = 24;                   // 24, 8 (with palette) or 32
  std::array<RGBQUAD, 256> palette{};
  ZorvexStatus status = 0;
  ~Picture();
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

// The printable name of a format code.
const char* FormatName(ZorvexFormat format);

// The format of a file as the application finds it: by its bytes, and when they name no
// format the application reads, by its extension. 0 when neither does.
ZorvexFormat DetectFormat(const std::string& path, ZorvexStatus* openStatus);

enum class DecodeResult { Decoded, Failed, NoReader };

// Reads `path` as `format` at `bits` (0: the reader's default, 24).
DecodeResult Decode(const std::string& path, ZorvexFormat format, int bits, Picture* picture);

}  // namespace zorvextool
