#include "imaging/PixelBuffer.h"

#include "platform/kernel/GlobalMemory.h"

namespace zorvex {

bool PixelBlockBytes(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                     std::size_t* bytes) {
  if (width < 0 || height < 0 || bytesPerPixel < 0) {
    return false;
  }
  // Each factor is checked against the limit before multiplying, so no product can wrap.
  const auto limit = static_cast<std::int64_t>(ZorvexMaxBlockBytes);
  if (width > limit || height > limit || bytesPerPixel > limit) {
    return false;
  }
  const std::int64_t row = width * bytesPerPixel;
  if (row > limit || (height != 0 && row > limit / height)) {
    return false;
  }
  *bytes = static_cast<std::size_t>(row * height);
  return true;
}

std::uint64_t PaddedRowBytes(std::int64_t width, std::int64_t bits) {
  if (width < 0 || bits < 0 || width > INT32_MAX || bits > 64) {
    return 0;
  }
  return static_cast<std::uint64_t>((width * bits + 31) / 32) * 4;
}

std::uint64_t PackedRowBytes(std::int64_t width, std::int64_t bits) {
  if (width < 0 || bits < 0 || width > INT32_MAX || bits > 64) {
    return 0;
  }
  return static_cast<std::uint64_t>((width * bits + 7) / 8);
}

namespace {

BYTE* Allocate(std::uint64_t bytes, UINT flags, ZorvexStatus* status) {
  if (bytes > ZorvexMaxBlockBytes) {
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(GlobalAlloc(flags, static_cast<SIZE_T>(bytes)));
  if (block == nullptr) {
    *status = ZorvexStatusNoMemory;
  }
  return block;
}

BYTE* AllocatePixelBlock(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                         UINT flags, ZorvexStatus* status) {
  std::size_t bytes = 0;
  if (!PixelBlockBytes(width, height, bytesPerPixel, &bytes)) {
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  return Allocate(bytes, flags, status);
}

}  // namespace

BYTE* AllocateBlock(std::uint64_t bytes, ZorvexStatus* status) {
  return Allocate(bytes, GPTR, status);
}

BYTE* AllocatePixels(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                     ZorvexStatus* status) {
  return AllocatePixelBlock(width, height, bytesPerPixel, GPTR, status);
}

BYTE* AllocateUnclearedPixels(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                              ZorvexStatus* status) {
  return AllocatePixelBlock(width, height, bytesPerPixel, GMEM_FIXED, status);
}

}  // namespace zorvex
