#include "imaging/readers/TiffGlue.h"

#include "platform/kernel/DebugOutput.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <string>

namespace zorvex {
namespace {

SourceRecord& RecordOf(thandle_t handle) { return *static_cast<SourceRecord*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) {
    return 0;
  }
  return static_cast<tmsize_t>(
      SourceStream(RecordOf(handle)).ReadSome(buffer, static_cast<std::size_t>(size)));
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  if (size <= 0) {
    return 0;
  }
  const std::size_t written =
      SourceStream(RecordOf(handle)).Write(buffer, static_cast<std::size_t>(size));
  return written == static_cast<std::size_t>(size) ? size : 0;
}

int CloseProc(thandle_t) { return 1; }  // the source belongs to its caller

int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

// Sends "<title> : <message>" and a line break to the debug output.
void Report(const char* kind, const char* module, const char* format, va_list args) {
  if (!DebugOutputEnabled() || format == nullptr) {
    return;
  }
  try {
    std::string line = std::string(module != nullptr ? module : "TIFFLIB") + " " + kind + " : ";
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length > 0) {
      std::string message(static_cast<std::size_t>(length) + 1, '\0');
      std::vsnprintf(message.data(), message.size(), format, args);
      message.resize(static_cast<std::size_t>(length));
      line += message;
    }
    line += "\n";
    OutputDebugStringA(line.c_str());
  } catch (const std::bad_alloc&) {
    // A message that cannot be built is dropped; libtiff goes on with its own result.
  }
}

void WarningHandler(const char* module, const char* format, va_list args) {
  Report("Warning", module, format, args);
}

void ErrorHandler(const char* module, const char* format, va_list args) {
  Report("Error", module, format, args);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetWarningHandler(WarningHandler);
    TIFFSetErrorHandler(ErrorHandler);
  });
}

}  // namespace

// libtiff works with 64-bit offsets; our sources hold 32-bit positions. A position that does
// not fit in 32 bits cannot be reached and fails like any other bad seek, with 0.
toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence) {
  SourceStream stream(RecordOf(handle));
  bool moved = false;
  if (whence == SEEK_CUR || whence == SEEK_END) {
    // Relative offsets arrive as two's-complement 64-bit values.
    const auto relative = static_cast<std::int64_t>(offset);
    if (relative >= std::numeric_limits<std::int32_t>::min() &&
        relative <= std::numeric_limits<std::int32_t>::max()) {
      moved = stream.Seek(static_cast<std::int32_t>(relative),
                          whence == SEEK_CUR ? ZorvexSeekCurrent : ZorvexSeekEnd);
    }
  } else if (offset <= std::numeric_limits<std::uint32_t>::max()) {
    // Memory positions compare unsigned, so a position past 2 GB still reaches its byte.
    moved = stream.Seek(static_cast<std::int32_t>(static_cast<std::uint32_t>(offset)),
                        ZorvexSeekSet);
  }
  return moved ? static_cast<toff_t>(stream.Tell()) : 0;
}

toff_t TiffSizeProc(thandle_t handle) {
  return static_cast<toff_t>(SourceStream(RecordOf(handle)).GetSize());
}

std::uint64_t TiffBlockLimit(std::uint64_t sourceBytes) {
  return std::min<std::uint64_t>(ZorvexMaxBlockBytes,
                                 kTiffBlockFloor + kTiffBlockBytesPerByte * sourceBytes);
}

// libtiff reads a tile of a file it cannot map into a raw buffer it grows in steps of 1024
// bytes, then refuses the first uncompressed tile of an RGBA read because that buffer is not
// exactly one tile long ("Invalid tile byte count"). Mapped files never meet the check, which
// is why libtiff's own tools read these files; a buffer of exactly one tile meets it.
bool FitRawBufferToTiles(TIFF* tiff, ByteScratch& buffer) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (TIFFIsTiled(tiff) == 0 || compression != COMPRESSION_NONE) {
    return true;
  }
  const tmsize_t tileSize = TIFFTileSize(tiff);
  if (tileSize <= 0 || static_cast<std::uint64_t>(tileSize) > ZorvexMaxBlockBytes) {
    return true;  // libtiff refuses such tiles on its own
  }
  buffer.Resize(static_cast<std::size_t>(tileSize));
  return buffer.Data() != nullptr && TIFFReadBufferSetup(tiff, buffer.Data(), tileSize) != 0;
}

OwnedTiff OpenTiff(SourceRecord& record) {
  InstallHandlers();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) {
    return nullptr;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(TiffBlockLimit(SourceStream(record).GetSize())));
  const char* name = record.kind == kSourceFile ? record.fileName : "";
  OwnedTiff tiff(TIFFClientOpenExt(name, "r", &record, ReadProc, WriteProc, TiffSeekProc,
                                   CloseProc, TiffSizeProc, MapProc, UnmapProc, options));
  TIFFOpenOptionsFree(options);
  return tiff;
}

}  // namespace zorvex
