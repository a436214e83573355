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

BYTE* AllocateBlock(std::uint64_t bytes, ZorvexStatus* status) {
  if (bytes > ZorvexMaxBlockBytes) {
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, static_cast<SIZE_T>(bytes)));
  if (block == nullptr) {
    *status = ZorvexStatusNoMemory;
  }
  return block;
}

BYTE* AllocatePixels(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                     ZorvexStatus* status) {
  std::size_t bytes = 0;
  if (!PixelBlockBytes(width, height, bytesPerPixel, &bytes)) {
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  return AllocateBlock(bytes, status);
}

}  // namespace zorvex
