/*
 * Implements `zorvex info`: finds the format, opens a source and hands it to one per-format
 * routine that prints tab-separated name and value lines on standard output. Text and buffers the
 * library hands back are freed with GlobalFree once printed. A library failure prints "status N"
 * from ZorvexGetLastStatus on standard error and gives exit code 1.
 */
#include "tools/zorvex/Info.h"

#include "platform/kernel/GlobalMemory.h"
#include "tools/zorvex/Readers.h"

#include <cstdio>
#include <string>
#include <vector>

namespace zorvextool {
namespace {

// Returns the exit code so the routines can end with return Failed().
int Failed() {
  std::fprintf(stderr, "status %d\n", ZorvexGetLastStatus());
  return 1;
}

void PrintCommon(std::int32_t width, std::int32_t height, const ZorvexResolution& resolution) {
  std::printf("size\t%d x %d\n", width, height);
  std::printf("resolution\t%d x %d, unit %d\n", resolution.xDensity, resolution.yDensity,
              resolution.unit);
}

int JpegInfo(ZorvexSource source) {
  std::int32_t width = 0, height = 0, bits = 0;
  ZorvexResolution resolution{};
  if (!ZorvexGetJpegInfo(source, &width, &height, &bits, &resolution)) return Failed();
  PrintCommon(width, height, resolution);
  std::printf("bits\t%d\n", bits);
  // The comment and marker calls take no source; they read what the library holds after the
  // ZorvexGetJpegInfo call above.
  const std::int32_t comments = ZorvexGetJpegCommentCount();
  std::printf("comments\t%d\n", comments);
  for (std::int32_t i = 0; i < comments; ++i) {
    char* text = ZorvexGetJpegComment(i);
    std::printf("comment %d\t%s\n", i, text != nullptr ? text : "");
    GlobalFree(text);
  }
  const std::int32_t markers = ZorvexGetJpegMarkerCount();
  std::printf("markers\t%d\n", markers);
  for (std::int32_t i = 0; i < markers; ++i) {
    BYTE* data = nullptr;
    std::uint32_t length = 0;
    std::int32_t code = 0;
    if (ZorvexGetJpegMarker(i, &data, &length, &code)) {
      // Markers are APPn segments numbered from 0xE0, so code 0xE1 prints as APP1.
      std::printf("marker %d\tAPP%d, %u bytes\n", i, code - 0xE0, length);
      GlobalFree(data);
    }
  }
  return 0;
}

struct PngText {
  std::string keyword;
  std::string text;
  bool compressed;
};

// The text entries the last PNG call on this thread collected.
std::vector<PngText> CollectedTexts() {
  std::vector<PngText> texts;
  for (std::int32_t i = 0; i < ZorvexGetPngTextCount(); ++i) {
    char* keyword = nullptr;
    char* text = nullptr;
    std::int32_t compressed = 0;
    if (ZorvexGetPngText(i, &keyword, &text, &compressed)) {
      // Both strings are copied into the entry before the library's blocks are freed.
      texts.push_back({keyword, text, compressed != 0});
      GlobalFree(keyword);
      GlobalFree(text);
    }
  }
  return texts;
}

int PngInfo(ZorvexSource source) {
  // count starts at -1; the palette line is printed only when the call sets it to 0 or more.
  std::int32_t width = 0, height = 0, depth = 0, type = 0, interlace = 0, count = -1;
  ZorvexResolution resolution{};
  RGBQUAD palette[256];
  if (!ZorvexGetPngInfoEx(source, &width, &height, &depth, &type, &interlace, &resolution,
                          &count, palette)) {
    return Failed();
  }
  PrintCommon(width, height, resolution);
  std::printf("bit depth\t%d\ncolour type\t%d\ninterlace\t%d\n", depth, type, interlace);
  if (count >= 0) std::printf("palette entries\t%d\n", count);
  // The information call stops at the image data; a full read also lists the text after it
  // (a read that fails lists nothing, so the first list stays).
  std::vector<PngText> texts = CollectedTexts();
  std::int32_t readWidth = 0, readHeight = 0;
  // Rewound to the start so the full read sees the whole file; its 32-bit pixels are freed unused,
  // since only its text list is wanted.
  ZorvexSeekSource(source, 0, ZorvexSeekSet);
  if (BYTE* pixels = ZorvexReadPng(source, &readWidth, &readHeight, 32, palette)) {
    GlobalFree(pixels);
    texts = CollectedTexts();
  }
  std::printf("texts\t%zu\n", texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::printf("text %zu\t%s%s\t%s\n", i, texts[i].keyword.c_str(),
                texts[i].compressed ? " (compressed)" : "", texts[i].text.c_str());
  }
  return 0;
}

int TiffInfo(ZorvexSource source) {
  std::int32_t width = 0, height = 0, bits = 0;
  ZorvexResolution resolution{};
  if (!ZorvexGetTiffInfo(source, &width, &height, &bits, &resolution)) return Failed();
  PrintCommon(width, height, resolution);
  std::printf("bits\t%d\n", bits);
  return 0;
}

}  // namespace

int InfoCommand(const std::string& path) {
  ZorvexStatus openStatus = 0;
  const ZorvexFormat format = DetectFormat(path, &openStatus);
  if (openStatus != ZorvexStatusOk) {
    std::fprintf(stderr, "status %d\n", openStatus);
    return 1;
  }
  // Formats other than JPEG, PNG and TIFF get no routine and exit code 2.
  int (*info)(ZorvexSource) = format == ZorvexFormatJpeg  ? JpegInfo
                              : format == ZorvexFormatPng ? PngInfo
                              : format == ZorvexFormatTiff ? TiffInfo
                                                           : nullptr;
  if (info == nullptr) {
    std::fprintf(stderr, "no information call for %s\n", FormatName(format));
    return 2;
  }
  ZorvexSource source = ZorvexOpenFileSource(path.c_str());
  if (source == nullptr) return Failed();
  std::printf("format\t%s\n", FormatName(format));
  const int code = info(source);
  // The source is closed whatever the routine returned.
  ZorvexCloseSource(source);
  return code;
}

}  // namespace zorvextool
