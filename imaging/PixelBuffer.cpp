/*
 * Sizes pixel blocks and rows and hands out global memory blocks for them. Pixel requests are
 * sized with PixelBlockBytes; those of at least kMinSpareBytes first try to take a kept block of
 * exactly that size from the context before GlobalAlloc is used. ZorvexRecyclePixels hands large
 * blocks back to the context's list, which holds at most kSparePixelBlocks.
 * ZorvexReleaseSparePixels and the context's destructor free that list.
 */
#include "imaging/PixelBuffer.h"

#include "imaging/Context.h"
#include "platform/kernel/GlobalMemory.h"

#include <cstring>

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
  // Dividing avoids forming row x height: with a limit of 100 and height 7, 100 / 7 is 14, so a
  // row of 15 (105 bytes) is refused and 14 (98) passes. A zero height skips the division and
  // gives 0 bytes.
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
  // Bits round up to whole 32-bit words: 5 pixels at 24 bits are (120 + 31) / 32 = 4 words, 16
  // bytes for 15 bytes of data. Widths above INT32_MAX or more than 64 bits also give 0.
  return static_cast<std::uint64_t>((width * bits + 31) / 32) * 4;
}

std::uint64_t PackedRowBytes(std::int64_t width, std::int64_t bits) {
  if (width < 0 || bits < 0 || width > INT32_MAX || bits > 64) {
    return 0;
  }
  // Bits round up to whole bytes: 5 pixels at 1 bit give (5 + 7) / 8 = 1 byte, and 10 pixels at 4
  // bits give 47 / 8 = 5.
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

// Below this a block comes from the heaps' own free lists; only blocks that would be fresh
// pages are worth keeping.
constexpr std::size_t kMinSpareBytes = 1 << 20;

void ReleaseSpares(ZorvexContext* context) {
  for (int i = 0; i < context->sparePixelCount; ++i) {
    GlobalFree(context->sparePixels[i]);
    context->sparePixels[i] = nullptr;
    context->sparePixelBytes[i] = 0;
  }
  context->sparePixelCount = 0;
}

// A kept block of exactly `bytes`, taken out of the context; on a miss every kept block is
// freed, so that none sits beside the new one.
BYTE* TakeSpare(std::size_t bytes) {
  ZorvexContext* context = FetchContext();
  if (context == nullptr || context->sparePixelCount == 0) {
    return nullptr;
  }
  for (int i = 0; i < context->sparePixelCount; ++i) {
    if (context->sparePixelBytes[i] == bytes) {
      BYTE* block = context->sparePixels[i];
      // Later entries move down one slot, so the list keeps the order in which blocks were
      // recycled, oldest first.
      for (int j = i + 1; j < context->sparePixelCount; ++j) {
        context->sparePixels[j - 1] = context->sparePixels[j];
        context->sparePixelBytes[j - 1] = context->sparePixelBytes[j];
      }
      --context->sparePixelCount;
      context->sparePixels[context->sparePixelCount] = nullptr;
      context->sparePixelBytes[context->sparePixelCount] = 0;
      return block;
    }
  }
  ReleaseSpares(context);
  return nullptr;
}

BYTE* AllocatePixelBlock(std::int64_t width, std::int64_t height, std::int64_t bytesPerPixel,
                         UINT flags, ZorvexStatus* status) {
  std::size_t bytes = 0;
  if (!PixelBlockBytes(width, height, bytesPerPixel, &bytes)) {
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  if (bytes >= kMinSpareBytes) {
    if (BYTE* spare = TakeSpare(bytes)) {
      // A kept block still holds what its earlier owner left, so it is cleared when a zero-filled
      // block (GPTR) was asked for; GMEM_FIXED requests get it as it is.
      if ((flags & GMEM_ZEROINIT) != 0) {
        std::memset(spare, 0, bytes);
      }
      return spare;
    }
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

ZorvexContext::~ZorvexContext() {
  zorvex::ReleaseSpares(this);
}

extern "C" void ZorvexRecyclePixels(BYTE* pixels) {
  if (pixels == nullptr) {
    return;
  }
  // The kept size is the block's own size from GlobalSize, which TakeSpare later matches exactly;
  // from here on the block belongs to the context.
  const SIZE_T bytes = GlobalSize(pixels);
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr || bytes < zorvex::kMinSpareBytes) {
    GlobalFree(pixels);
    return;
  }
  if (context->sparePixelCount == ZorvexContext::kSparePixelBlocks) {
    // The oldest goes.
    GlobalFree(context->sparePixels[0]);
    for (int j = 1; j < context->sparePixelCount; ++j) {
      context->sparePixels[j - 1] = context->sparePixels[j];
      context->sparePixelBytes[j - 1] = context->sparePixelBytes[j];
    }
    --context->sparePixelCount;
  }
  // New blocks go at the end, so slot 0 always holds the oldest one.
  context->sparePixels[context->sparePixelCount] = pixels;
  context->sparePixelBytes[context->sparePixelCount] = bytes;
  ++context->sparePixelCount;
}

extern "C" void ZorvexReleaseSparePixels(void) {
  if (ZorvexContext* context = zorvex::FetchContext()) {
    zorvex::ReleaseSpares(context);
  }
}
