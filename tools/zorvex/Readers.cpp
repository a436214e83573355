#include "tools/zorvex/Readers.h"

#include "platform/kernel/GlobalMemory.h"

#include <QGuiApplication>

#include <cstdlib>
#include <strings.h>

// Readers that live in their own parts of the library are referenced weakly: a reader not
// built yet is a null address here, and the tool says "no reader" instead of failing to link.
extern "C" {
#pragma weak ZorvexReadBmp
#pragma weak ZorvexReadPcx
#pragma weak ZorvexReadPsd
#pragma weak ZorvexReadTga
#pragma weak ZorvexReadJpeg
#pragma weak ZorvexReadPng
#pragma weak ZorvexReadTiff
#pragma weak ZorvexRenderMetafile
}

// Fontconfig keeps the font patterns the metafile text asked for in caches that live until
// the process ends; the sanitizer build is told they are not leaks.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zorvextool {
namespace {

using PaletteReader = BYTE* (*)(ZorvexSource, std::int32_t*, std::int32_t*, std::int32_t, RGBQUAD*);

// A reader function's address, read through a volatile so the check for a weak reference
// that stayed unresolved is not folded away.
template <typename F>
bool Present(F function) {
  F volatile address = function;
  return address != nullptr;
}

struct Source {
  ZorvexSource handle;
  explicit Source(const std::string& path) : handle(ZorvexOpenFileSource(path.c_str())) {}
  ~Source() {
    if (handle != nullptr) ZorvexCloseSource(handle);
  }
};

DecodeResult Finish(Picture* picture) {
  picture->status = ZorvexGetLastStatus();
  if (picture->pixels == nullptr || picture->status != ZorvexStatusOk) return DecodeResult::Failed;
  return DecodeResult::Decoded;
}

DecodeResult ReadWithPalette(PaletteReader reader, const std::string& path, int bits, Picture* picture) {
  if (!Present(reader)) return DecodeResult::NoReader;
  Source source(path);
  if (source.handle == nullptr) return Finish(picture);
  picture->bits = bits;
  picture->pixels = reader(source.handle, &picture->width, &picture->height, bits, picture->palette.data());
  return Finish(picture);
}

DecodeResult ReadJpeg(const std::string& path, int bits, Picture* picture) {
  if (!Present(&ZorvexReadJpeg)) return DecodeResult::NoReader;
  Source source(path);
  if (source.handle == nullptr) return Finish(picture);
  picture->bits = bits;
  picture->pixels = ZorvexReadJpeg(source.handle, &picture->width, &picture->height, bits);
  // Eight-bit JPEG output is grey levels.
  for (int i = 0; i < 256; ++i) {
    const BYTE v = static_cast<BYTE>(i);
    picture->palette[i] = RGBQUAD{v, v, v, 0};
  }
  return Finish(picture);
}

DecodeResult ReadTiff(const std::string& path, int bits, Picture* picture) {
  if (!Present(&ZorvexReadTiff)) return DecodeResult::NoReader;
  Source source(path);
  if (source.handle == nullptr) return Finish(picture);
  picture->bits = bits;
  picture->pixels = ZorvexReadTiff(source.handle, &picture->width, &picture->height, bits,
                                   picture->palette.data(), 0);
  return Finish(picture);
}

// Metafile text is drawn with fonts, which need the GUI application object; a command-line
// tool has no display, so it uses the off-screen platform unless told otherwise.
void EnsureGuiApplication() {
  if (QGuiApplication::instance() != nullptr) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "zorvex";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
}

DecodeResult RenderMetafile(const std::string& path, int bits, Picture* picture) {
  if (!Present(&ZorvexRenderMetafile)) return DecodeResult::NoReader;
  EnsureGuiApplication();
  // Rendered as the application does: at the file's own size on mid grey; always 24 bits.
  picture->bits = 24;
  if (bits != 24) {
    picture->status = ZorvexStatusBadArgument;
    return DecodeResult::Failed;
  }
  picture->pixels = ZorvexRenderMetafile(path.c_str(), &picture->width, &picture->height, 100, 100,
                                         RGB(128, 128, 128));
  return Finish(picture);
}

struct ExtensionRow {
  const char* extension;
  ZorvexFormat format;
};

// The formats the application opens, with the extensions it falls back on.
constexpr ExtensionRow kExtensions[] = {
    {"BMP", ZorvexFormatBmp},   {"JPG", ZorvexFormatJpeg}, {"JPEG", ZorvexFormatJpeg},
    {"PNG", ZorvexFormatPng},   {"PCX", ZorvexFormatPcx},  {"TIF", ZorvexFormatTiff},
    {"TIFF", ZorvexFormatTiff}, {"WMF", ZorvexFormatWmf},  {"EMF", ZorvexFormatEmf},
    {"PSD", ZorvexFormatPsd},   {"WBMP", ZorvexFormatWbmp}, {"TGA", ZorvexFormatTga},
};

bool KnownToTheApplication(ZorvexFormat format) {
  for (const ExtensionRow& row : kExtensions) {
    if (row.format == format) return true;
  }
  return false;
}

}  // namespace

Picture::~Picture() {
  if (pixels != nullptr) GlobalFree(pixels);
}

const char* FormatName(ZorvexFormat format) {
  switch (format) {
    case ZorvexFormatBmp: return "BMP";
    case ZorvexFormatGif: return "GIF";
    case ZorvexFormatJpeg: return "JPEG";
    case ZorvexFormatPng: return "PNG";
    case ZorvexFormatPcx: return "PCX";
    case ZorvexFormatTiff: return "TIFF";
    case ZorvexFormatWmf: return "WMF";
    case ZorvexFormatEmf: return "EMF";
    case ZorvexFormatPax: return "PAX";
    case ZorvexFormatPsd: return "PSD";
    case ZorvexFormatTla1: return "TLA1";
    case ZorvexFormatTlaU: return "TLAU";
    case ZorvexFormatWbmp: return "WBMP";
    case ZorvexFormatTga: return "TGA";
    default: return "unknown";
  }
}

ZorvexFormat DetectFormat(const std::string& path, ZorvexStatus* openStatus) {
  *openStatus = ZorvexStatusOk;
  ZorvexFormat format = ZorvexFormatUnknown;
  {
    Source source(path);
    if (source.handle == nullptr) {
      *openStatus = ZorvexGetLastStatus();
      return ZorvexFormatUnknown;
    }
    format = ZorvexIdentifyFormat(source.handle);
  }
  if (KnownToTheApplication(format)) return format;
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return ZorvexFormatUnknown;
  const std::string extension = path.substr(dot + 1);
  for (const ExtensionRow& row : kExtensions) {
    if (strcasecmp(extension.c_str(), row.extension) == 0) return row.format;
  }
  return ZorvexFormatUnknown;
}

DecodeResult Decode(const std::string& path, ZorvexFormat format, int bits, Picture* picture) {
  if (bits == 0) bits = 24;
  switch (format) {
    case ZorvexFormatBmp: return ReadWithPalette(&ZorvexReadBmp, path, bits, picture);
    case ZorvexFormatPcx: return ReadWithPalette(&ZorvexReadPcx, path, bits, picture);
    case ZorvexFormatPsd: return ReadWithPalette(&ZorvexReadPsd, path, bits, picture);
    case ZorvexFormatTga: return ReadWithPalette(&ZorvexReadTga, path, bits, picture);
    case ZorvexFormatPng: return ReadWithPalette(&ZorvexReadPng, path, bits, picture);
    case ZorvexFormatJpeg: return ReadJpeg(path, bits, picture);
    case ZorvexFormatTiff: return ReadTiff(path, bits, picture);
    case ZorvexFormatWmf:
    case ZorvexFormatEmf: return RenderMetafile(path, bits, picture);
    default: return DecodeResult::NoReader;
  }
}

}  // namespace zorvextool
