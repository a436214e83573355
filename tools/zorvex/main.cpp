// zorvex: the picture library's own command-line tool.
//
//   zorvex identify FILE...               one line per file: file, format code, format name
//   zorvex decode FILE OUT [--bits N]     N = 24 (default), 8 or 32; OUT is .ppm or .png
//   zorvex palette FILE                   the 256 entries the quantiser makes for the picture
//   zorvex info FILE                      what the information call of a JPEG, PNG or TIFF reports
//
// Exit status: 0 done; 1 the library failed ("status N" on standard error) or the command
// was wrong; 2 no reader for the file's format ("no reader").
#include "tools/zorvex/ImageFiles.h"
#include "tools/zorvex/Info.h"
#include "tools/zorvex/Readers.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

using namespace zorvextool;

int Usage() {
  std::fprintf(stderr,
               "usage: zorvex identify FILE...\n"
               "       zorvex decode FILE OUT [--bits 24|8|32]\n"
               "       zorvex palette FILE\n"
               "       zorvex info FILE\n");
  return 1;
}

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

int Identify(int count, char** files) {
  int exitCode = 0;
  for (int i = 0; i < count; ++i) {
    ZorvexSource source = ZorvexOpenFileSource(files[i]);
    if (source == nullptr) {
      std::printf("%s\t-\tstatus %d\n", files[i], ZorvexGetLastStatus());
      exitCode = 1;
      continue;
    }
    const ZorvexFormat format = ZorvexIdentifyFormat(source);
    const ZorvexStatus status = ZorvexGetLastStatus();
    ZorvexCloseSource(source);
    if (status != ZorvexStatusOk) {
      std::printf("%s\t%d\t%s\tstatus %d\n", files[i], format, FormatName(format), status);
    } else {
      std::printf("%s\t%d\t%s\n", files[i], format, FormatName(format));
    }
  }
  return exitCode;
}

// Reads a file the way the application would; prints the outcome of a failure and returns
// the exit code, or -1 when the picture is ready.
int Load(const std::string& path, int bits, Picture* picture) {
  ZorvexStatus openStatus = 0;
  const ZorvexFormat format = DetectFormat(path, &openStatus);
  if (openStatus != ZorvexStatusOk) {
    std::fprintf(stderr, "status %d\n", openStatus);
    return 1;
  }
  switch (Decode(path, format, bits, picture)) {
    case DecodeResult::Decoded:
      return -1;
    case DecodeResult::NoReader:
      std::fprintf(stderr, "no reader\n");
      return 2;
    case DecodeResult::Failed:
      std::fprintf(stderr, "status %d\n", picture->status);
      return 1;
  }
  return 1;
}

Raster ToRaster(const Picture& picture, bool keepAlpha) {
  Raster raster;
  raster.width = picture.width;
  raster.height = picture.height;
  raster.channels = picture.bits == 32 && keepAlpha ? 4 : 3;
  const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  if (picture.bits == 24) {
    raster.borrowed = picture.pixels;
    return raster;
  }
  raster.bytes.reserve(pixels * raster.channels);
  for (std::size_t i = 0; i < pixels; ++i) {
    if (picture.bits == 8) {
      const RGBQUAD& q = picture.palette[picture.pixels[i]];
      raster.bytes.insert(raster.bytes.end(), {q.rgbRed, q.rgbGreen, q.rgbBlue});
    } else {
      const std::size_t size = picture.bits == 32 ? 4 : 3;
      const BYTE* p = picture.pixels + i * size;
      raster.bytes.insert(raster.bytes.end(), p, p + raster.channels);
    }
  }
  return raster;
}

Raster AlphaOf(const Picture& picture) {
  Raster alpha;
  alpha.width = picture.width;
  alpha.height = picture.height;
  alpha.channels = 1;
  const std::size_t pixels = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  for (std::size_t i = 0; i < pixels; ++i) alpha.bytes.push_back(picture.pixels[i * 4 + 3]);
  return alpha;
}

int DecodeCommand(const std::string& path, const std::string& out, int bits) {
  const bool png = EndsWith(out, ".png");
  if (!png && !EndsWith(out, ".ppm")) {
    std::fprintf(stderr, "%s: the output must end in .ppm or .png\n", out.c_str());
    return 1;
  }
  Picture picture;
  if (const int code = Load(path, bits, &picture); code >= 0) return code;
  std::string error;
  const Raster raster = ToRaster(picture, png);
  bool written = png ? WritePng(out, raster, &error) : WritePnm(out, raster, &error);
  if (written && !png && picture.bits == 32) {
    written = WritePnm(out + ".alpha.pgm", AlphaOf(picture), &error);
  }
  if (!written) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}

int PaletteCommand(const std::string& path) {
  Picture picture;
  if (const int code = Load(path, 24, &picture); code >= 0) return code;
  RGBQUAD palette[256] = {};
  if (ZorvexMakePalette(picture.pixels, picture.width, picture.height, 256, palette) == 0) {
    std::fprintf(stderr, "status %d\n", ZorvexGetLastStatus());
    return 1;
  }
  for (int i = 0; i < 256; ++i) {
    std::printf("%d\t%u\t%u\t%u\n", i, palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "identify") return Identify(argc - 2, argv + 2);
  if (command == "palette" && argc == 3) return PaletteCommand(argv[2]);
  if (command == "info" && argc == 3) return InfoCommand(argv[2]);
  if (command == "decode" && (argc == 4 || argc == 6)) {
    int bits = 24;
    if (argc == 6) {
      if (std::strcmp(argv[4], "--bits") != 0) return Usage();
      const std::string value = argv[5];
      if (value == "24") bits = 24;
      else if (value == "8") bits = 8;
      else if (value == "32") bits = 32;
      else return Usage();
    }
    return DecodeCommand(argv[2], argv[3], bits);
  }
  return Usage();
}
