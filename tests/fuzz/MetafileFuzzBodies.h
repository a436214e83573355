// What the metafile fuzz targets do with one input: the two record parsers alone, the
// bitmap decoder alone, and the whole player on a small canvas. Shared with the ordinary
// test that replays the regression inputs, so both run exactly the same code.
#pragma once

#include "platform/metafile/Dib.h"
#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/WmfPlayer.h"

#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace metafilefuzz {

// A record list that leaves the bytes it was parsed from is a parser fault the sanitizer
// would not see (the records are only looked at later), so it aborts here.
inline void ParseWmf(const std::uint8_t* data, std::size_t size) {
  metafile::WmfFile file;
  if (!metafile::ParseWmf(std::span<const BYTE>(data, size), file)) return;
  std::size_t sum = 0;
  for (const metafile::WmfRecord& r : file.records) {
    if (r.offset > file.bytes.size() ||
        metafile::kWmfRecordHeaderSize + r.paramsSize > file.bytes.size() - r.offset)
      std::abort();
    for (const BYTE b : file.params(r)) sum += b;
  }
  volatile std::size_t sink = sum;
  (void)sink;
}

inline void ParseEmf(const std::uint8_t* data, std::size_t size) {
  metafile::EmfFile file;
  if (!metafile::ParseEmf(std::span<const BYTE>(data, size), file)) return;
  std::size_t sum = 0;
  for (const metafile::EmfRecord& r : file.records) {
    if (r.size < metafile::kEmfRecordHeaderSize || r.offset > file.bytes.size() ||
        r.size > file.bytes.size() - r.offset)
      std::abort();
    for (const BYTE b : file.record(r)) sum += b;
  }
  volatile std::size_t sink = sum;
  (void)sink;
}

// Run-length bitmaps of up to the decoder's limit are allocated whole from a few bytes;
// inputs above this many pixels are passed over so that the fuzzer spends its time in the
// counts and offsets (the limit itself is covered by the decoder's tests).
inline constexpr std::uint64_t kFuzzDibPixels = std::uint64_t{1} << 20;

// The first byte chooses the options; the rest is a packed bitmap, decoded whole and also
// split into its header and rows the way enhanced records carry them. Each part is copied
// into a block of its own size so that any read past it is seen.
inline void DecodeDib(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return;
  static const std::vector<QRgb> palette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
  const std::uint8_t choice = data[0];
  metafile::DibDecodeOptions options;
  options.usage = choice & 1;
  options.palette = (choice & 2) ? &palette : nullptr;
  options.keepAlpha = (choice & 4) != 0;
  options.rowsOverride = (choice & 8) ? (choice >> 4) : -1;
  const std::vector<BYTE> packed(data + 1, data + size);
  metafile::DibHeader header;
  const bool valid = metafile::ReadDibHeader(packed, options.usage, header);
  if (valid && static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height) > kFuzzDibPixels)
    return;
  const QImage whole = metafile::DecodePackedDib(packed, options);

  if (!valid) return;
  if (header.packedBitsOffset > packed.size()) std::abort();
  const std::vector<BYTE> info(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(header.packedBitsOffset));
  const std::vector<BYTE> bits(packed.begin() + static_cast<std::ptrdiff_t>(header.packedBitsOffset), packed.end());
  const QImage split = metafile::DecodeDib(info, bits, options);
  if (split.isNull() != whole.isNull()) std::abort();
}

// Canvases this small keep each input cheap, so the fuzzer spends its time in the records
// rather than in painting.
inline constexpr int kCanvasWidth = 12;
inline constexpr int kCanvasHeight = 10;

inline void RenderMetafile(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> bytes(data, size);
  QImage image(kCanvasWidth, kCanvasHeight, QImage::Format_RGB32);
  image.fill(Qt::gray);
  const QRectF dest(0, 0, kCanvasWidth, kCanvasHeight);
  metafile::WmfFile wmf;
  if (metafile::ParseWmf(bytes, wmf)) {
    QPainter painter(&image);
    metafile::PlayWmf(wmf, painter, dest);
  }
  metafile::EmfFile emf;
  if (metafile::ParseEmf(bytes, emf)) {
    QPainter painter(&image);
    metafile::PlayEmf(emf, painter, dest);
  }
}

}  // namespace metafilefuzz
