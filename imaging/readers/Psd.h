// Layered image-editor documents ("8BPS", version 1): only the merged image at the end of the
// file is read. The run-length row decoder is exposed for its own tests.
#pragma once

#include "imaging/Zorvex.h"

#include <cstddef>
#include <cstdint>

namespace zorvex {

inline constexpr std::size_t kPsdHeaderSize = 26;

// All integers big-endian; kept as bytes so the layout needs no packing.
struct PsdHeader {
  BYTE signature[4];  // "8BPS"
  BYTE version[2];    // 1
  BYTE reserved[6];
  BYTE channels[2];   // channel planes stored, colour and extra (alpha) alike
  BYTE height[4];
  BYTE width[4];
  BYTE depth[2];      // bits per channel: 1 or 8 are read
  BYTE mode[2];       // PsdColourMode
};
static_assert(sizeof(PsdHeader) == kPsdHeaderSize);

enum PsdColourMode : std::uint16_t {
  kPsdBitmap = 0,
  kPsdGreyscale = 1,
  kPsdIndexed = 2,
  kPsdRgb = 3,
  kPsdCmyk = 4,
  kPsdMultichannel = 7,
  kPsdDuotone = 8,
  kPsdLab = 9,
};

// Decodes one PackBits row of `inLength` bytes into at most `count` samples placed `stride`
// bytes apart from `out`; samples beyond `count` are dropped, never written. False when the
// row ends inside a code (a literal missing bytes, or a repeat missing its byte).
bool DecodePackBits(const BYTE* in, std::size_t inLength, BYTE* out, std::size_t count,
                    std::size_t stride);

}  // namespace zorvex
