// What the JPEG, PNG and TIFF fuzz targets do with one input: every entry point of the reader
// over a memory source, at every depth it offers. Shared with the ordinary test that replays
// the regression inputs, so both run exactly the same code.
#pragma once

#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace fuzzbodies {

// Pictures above a megapixel are passed over: the libraries take the same paths for every
// size, and large ones would only slow the fuzzer down (or, at gigabytes, be reported as
// running out of memory). The size checks themselves are covered by the readers' tests.
inline bool ReasonablePictureSize(std::int32_t width, std::int32_t height) {
  return static_cast<std::int64_t>(width) * height <= (std::int64_t{1} << 20);
}

class FuzzSource {
 public:
  FuzzSource(const std::uint8_t* data, std::size_t size)
      : handle_(size == 0 || size > 0xFFFFFFFFu
                    ? nullptr
                    : ZorvexOpenMemorySource(data, static_cast<std::uint32_t>(size))) {}
  ~FuzzSource() {
    if (handle_ != nullptr) ZorvexCloseSource(handle_);
  }
  FuzzSource(const FuzzSource&) = delete;
  FuzzSource& operator=(const FuzzSource&) = delete;
  ZorvexSource Get() const { return handle_; }

 private:
  ZorvexSource handle_;
};

// Touches the last byte a block is said to hold, so a wrong size shows up here, and frees it.
inline void Release(void* block) {
  if (block == nullptr) return;
  const std::size_t bytes = GlobalSize(block);
  if (bytes != 0) {
    volatile BYTE last = static_cast<BYTE*>(block)[bytes - 1];
    (void)last;
  }
  GlobalFree(block);
}

// The orientation is looked for in the metadata, before and whatever the picture data is.
inline void ReadOrientation(const std::uint8_t* data, std::size_t size) {
  FuzzSource source(data, size);
  if (source.Get() == nullptr) return;
  const std::int32_t orientation = ZorvexGetOrientation(source.Get());
  if (orientation < 1 || orientation > 8) std::abort();
}

inline void ReadJpeg(const std::uint8_t* data, std::size_t size) {
  ReadOrientation(data, size);
  std::int32_t width = 0, height = 0, bits = 0;
  ZorvexResolution resolution{};
  {
    FuzzSource source(data, size);
    if (source.Get() == nullptr ||
        !ZorvexGetJpegInfo(source.Get(), &width, &height, &bits, &resolution) ||
        !ReasonablePictureSize(width, height)) {
      return;
    }
  }
  for (std::int32_t depth : {24, 8}) {
    FuzzSource source(data, size);
    Release(ZorvexReadJpeg(source.Get(), &width, &height, depth));
  }
  {
    // The grid's path: a reduced decode that covers a thumbnail, averaged down to it.
    const std::int32_t cover = 1 + data[size - 1] % 160;
    FuzzSource source(data, size);
    std::int32_t reducedWidth = 0, reducedHeight = 0;
    BYTE* reduced =
        ZorvexReadJpegCovering(source.Get(), &reducedWidth, &reducedHeight, 24, cover, cover);
    if (reduced != nullptr) {
      Release(ZorvexReducePixels(reduced, reducedWidth, reducedHeight,
                                 std::min(reducedWidth, cover), std::min(reducedHeight, cover)));
      Release(reduced);
    }
  }
  for (std::int32_t i = 0; i < ZorvexGetJpegCommentCount(); ++i) Release(ZorvexGetJpegComment(i));
  for (std::int32_t i = 0; i < ZorvexGetJpegMarkerCount(); ++i) {
    BYTE* bytes = nullptr;
    std::uint32_t length = 0;
    std::int32_t marker = 0;
    if (ZorvexGetJpegMarker(i, &bytes, &length, &marker)) Release(bytes);
  }
}

inline void ReadPng(const std::uint8_t* data, std::size_t size) {
  std::int32_t width = 0, height = 0, depth = 0, type = 0, interlace = 0, count = 0;
  ZorvexResolution resolution{};
  RGBQUAD palette[256];
  {
    FuzzSource source(data, size);
    if (source.Get() == nullptr ||
        !ZorvexGetPngInfoEx(source.Get(), &width, &height, &depth, &type, &interlace, &resolution,
                            &count, palette) ||
        !ReasonablePictureSize(width, height)) {
      return;
    }
  }
  const std::int32_t fullWidth = width, fullHeight = height;
  for (std::int32_t bits : {24, 32, 8}) {
    FuzzSource source(data, size);
    Release(ZorvexReadPng(source.Get(), &width, &height, bits, palette));
  }
  {
    FuzzSource source(data, size);
    Release(ZorvexReadPngReduced(source.Get(), &width, &height, std::max(1, fullWidth / 7),
                                 std::max(1, fullHeight / 5)));
  }
  for (std::int32_t i = 0; i < ZorvexGetPngTextCount(); ++i) {
    char* keyword = nullptr;
    char* text = nullptr;
    std::int32_t compressed = 0;
    if (ZorvexGetPngText(i, &keyword, &text, &compressed)) {
      Release(keyword);
      Release(text);
    }
  }
}

inline void ReadTiff(const std::uint8_t* data, std::size_t size) {
  ReadOrientation(data, size);
  std::int32_t width = 0, height = 0, bits = 0;
  ZorvexResolution resolution{};
  {
    FuzzSource source(data, size);
    if (source.Get() == nullptr ||
        !ZorvexGetTiffInfo(source.Get(), &width, &height, &bits, &resolution) ||
        !ReasonablePictureSize(width, height)) {
      return;
    }
  }
  // Only the first directory: its size is the one checked above.
  for (std::int32_t depth : {24, 32, 8}) {
    FuzzSource source(data, size);
    RGBQUAD palette[256];
    Release(ZorvexReadTiff(source.Get(), &width, &height, depth, palette, 0));
  }
}

}  // namespace fuzzbodies
