// The one place that turns picture dimensions into block sizes. Sizes from file data are
// computed in 64 bits and checked against the library's block limit before anything is
// allocated or indexed; readers call these instead of multiplying themselves.
#pragma once

#include "imaging/Zorvex.h"

#include <cstddef>
#include <cstdint>

namespace zorvex {

// width x height x bytesPerPixel, when every factor is non-negative and the product stays
// within ZorvexMaxBlockBytes; false otherwise.
bool PixelBlockBytes(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                     std::size_t* bytes);

// Bytes of one row of `width` pixels at `bits` per pixel padded to 4 bytes, as bitmaps store
// rows. 0 for a negative width or bit count.
std::uint64_t PaddedRowBytes(std::int64_t width, std::int64_t bits);

// Bytes of one unpadded row of `width` pixels at `bits` per pixel (whole bytes, rounded up).
std::uint64_t PackedRowBytes(std::int64_t width, std::int64_t bits);

// A zero-filled global block of `bytes` bytes; null with status 1 (the allocator is not
// called) when the request exceeds ZorvexMaxBlockBytes or memory is short.
BYTE* AllocateBlock(std::uint64_t bytes, ZorvexStatus* status);

// A zero-filled pixel buffer of width x height x bytesPerPixel bytes; null with status 1
// when a dimension is negative, the size exceeds the limit, or memory is short.
BYTE* AllocatePixels(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                     ZorvexStatus* status);

// The same block left uncleared, for a reader that writes every byte of it and clears what
// it does not reach before handing it out.
BYTE* AllocateUnclearedPixels(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                              ZorvexStatus* status);

}  // namespace zorvex
