// Vector pictures (Windows metafiles, plain or placeable, and enhanced metafiles): loaded as
// an enhanced metafile, played into an off-screen bitmap on the caller's background and read
// back as a 24-bit pixel buffer.
#include "imaging/Context.h"
#include "imaging/PackedDib.h"
#include "imaging/PixelBuffer.h"
#include "imaging/Source.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/metafile/Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace zorvex {
namespace {

inline constexpr std::size_t kPlaceableBytes = 22;
inline constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;
// The size rule of placeable files multiplies by this rather than dividing by 2540: an
// exactly one-inch picture on a 96-dot-per-inch screen comes out 95 pixels wide.
inline constexpr double kPlaceableFactor = 0.00039368528798078815;
// A plain Windows metafile is shown as a 10 mm square (hundredths of a millimetre).
inline constexpr LONG kPlainExtent = 1000;

// The placeable header as the operation keeps it: zero until it reads a file itself.
struct PlaceableHeader {
  BYTE bytes[kPlaceableBytes] = {};

  std::uint32_t Key() const {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  }
  std::int16_t Signed(std::size_t at) const {
    return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
  }
  std::int16_t Left() const { return Signed(6); }
  std::int16_t Top() const { return Signed(8); }
  std::int16_t Right() const { return Signed(10); }
  std::int16_t Bottom() const { return Signed(12); }
  std::uint16_t UnitsPerInch() const { return static_cast<std::uint16_t>(bytes[14] | (bytes[15] << 8)); }
};

// Everything a render holds, released in one place whatever step it stops at.
struct RenderResources {
  HENHMETAFILE metafile = nullptr;
  HDC screen = nullptr;
  HDC memory = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previousBitmap = nullptr;
  HBRUSH brush = nullptr;

  ~RenderResources() {
    if (brush != nullptr) DeleteObject(brush);
    if (memory != nullptr && previousBitmap != nullptr) SelectObject(memory, previousBitmap);
    if (memory != nullptr) DeleteDC(memory);
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    if (metafile != nullptr) DeleteEnhMetaFile(metafile);
  }
};

// A plain Windows metafile through the platform's own loader, as a 10 mm square.
HENHMETAFILE ConvertPlainMetafile(Operation& op, HMETAFILE plain) {
  HENHMETAFILE result = nullptr;
  const UINT size = GetMetaFileBitsEx(plain, 0, nullptr);
  if (size == 0) {
    op.status = ZorvexStatusBadMetafile;
  } else if (BYTE* bits = AllocateBlock(size, &op.status)) {
    if (GetMetaFileBitsEx(plain, size, bits) != size) {
      op.status = ZorvexStatusBadMetafile;
    } else {
      HDC screen = GetDC(nullptr);
      const METAFILEPICT picture{MM_ANISOTROPIC, kPlainExtent, kPlainExtent, nullptr};
      result = SetWinMetaFileBits(size, bits, screen, &picture);
      if (screen != nullptr) ReleaseDC(nullptr, screen);
      if (result == nullptr) op.status = ZorvexStatusBadMetafile;
    }
    GlobalFree(bits);
  }
  DeleteMetaFile(plain);
  return result;
}

// Reads the whole file and converts it, with its placeable header when it has one.
HENHMETAFILE ConvertOwnReading(Operation& op, const char* fileName, std::int32_t width,
                               std::int32_t height, PlaceableHeader& placeable) {
  SourceRecord record{};
  if (!OpenFileRecord(record, fileName)) {
    op.status = ZorvexStatusBadMetafile;
    return nullptr;
  }
  SourceStream stream(record);
  // Closed and freed on every way out, an exception from the converter included.
  struct Closer {
    SourceStream& stream;
    BYTE* bytes = nullptr;
    ~Closer() {
      if (bytes != nullptr) GlobalFree(bytes);
      stream.Close();
    }
  } closer{stream};
  HENHMETAFILE result = nullptr;
  const std::uint32_t length = stream.GetSize();
  if (length == 0) {
    op.status = ZorvexStatusBadMetafile;
  } else if (BYTE* bytes = closer.bytes = AllocateBlock(length, &op.status)) {
    if (!stream.ReadExact(bytes, length)) {
      op.status = ZorvexStatusReadFailed;
    } else {
      std::memcpy(placeable.bytes, bytes, std::min<std::size_t>(length, kPlaceableBytes));
      METAFILEPICT picture{MM_ANISOTROPIC, width, height, nullptr};
      std::uint32_t offset = 0;
      bool usable = true;
      if (length >= 4 && placeable.Key() == kPlaceableKey) {
        const std::uint32_t inch = placeable.UnitsPerInch();
        // A box without units per inch, or a file that ends inside the header, has no
        // metafile to convert.
        usable = inch != 0 && length > kPlaceableBytes;
        if (usable) {
          picture.xExt = static_cast<LONG>(static_cast<std::uint32_t>(placeable.Right() - placeable.Left()) * 2540u / inch);
          picture.yExt = static_cast<LONG>(static_cast<std::uint32_t>(placeable.Bottom() - placeable.Top()) * 2540u / inch);
          offset = kPlaceableBytes;
        }
      }
      if (usable) {
        HDC screen = GetDC(nullptr);
        result = SetWinMetaFileBits(length - offset, bytes + offset, screen, &picture);
        if (screen != nullptr) ReleaseDC(nullptr, screen);
      }
      if (result == nullptr) op.status = ZorvexStatusWmfConvert;
    }
  }
  return result;
}

HENHMETAFILE LoadMetafile(Operation& op, const char* fileName, std::int32_t width,
                          std::int32_t height, PlaceableHeader& placeable) {
  if (HENHMETAFILE enhanced = GetEnhMetaFileA(fileName)) return enhanced;
  if (HMETAFILE plain = GetMetaFileA(fileName)) return ConvertPlainMetafile(op, plain);
  return ConvertOwnReading(op, fileName, width, height, placeable);
}

// Truncates toward zero; false when the value does not fit a 32-bit integer.
bool Truncate(double value, std::int32_t* out) {
  if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

// The output size from the file: the placeable box at the screen's resolution, or the
// enhanced-metafile frame on its reference device. False when the numbers give no size.
bool SizeFromFile(const PlaceableHeader& placeable, const ENHMETAHEADER& header, HDC screen,
                  std::int32_t* width, std::int32_t* height) {
  if (placeable.Key() == kPlaceableKey) {
    const double inch = placeable.UnitsPerInch();
    const double w = (placeable.Right() - placeable.Left()) * 2540.0 / inch * kPlaceableFactor *
                     GetDeviceCaps(screen, LOGPIXELSX);
    const double h = (placeable.Bottom() - placeable.Top()) * 2540.0 / inch * kPlaceableFactor *
                     GetDeviceCaps(screen, LOGPIXELSY);
    return Truncate(w, width) && Truncate(h, height);
  }
  const double perX = static_cast<double>(header.szlMillimeters.cx) * 100.0;
  const double perY = static_cast<double>(header.szlMillimeters.cy) * 100.0;
  std::int32_t x0, x1, y0, y1;
  if (!Truncate(header.rclFrame.left * static_cast<double>(header.szlDevice.cx) / perX, &x0) ||
      !Truncate(header.rclFrame.right * static_cast<double>(header.szlDevice.cx) / perX, &x1) ||
      !Truncate(header.rclFrame.top * static_cast<double>(header.szlDevice.cy) / perY, &y0) ||
      !Truncate(header.rclFrame.bottom * static_cast<double>(header.szlDevice.cy) / perY, &y1)) {
    return false;
  }
  const std::int64_t w = static_cast<std::int64_t>(x1) - x0;
  const std::int64_t h = static_cast<std::int64_t>(y1) - y0;
  if (w < INT32_MIN || w > INT32_MAX || h < INT32_MIN || h > INT32_MAX) return false;
  *width = static_cast<std::int32_t>(w);
  *height = static_cast<std::int32_t>(h);
  return true;
}

// Pixels a metafile of `bytes` bytes may be rendered at when it names its own size. Its
// records paint shapes of any size, so the size it declares says little about the work it
// needs, and a header of a hundred bytes can ask for a bitmap of gigabytes that is then
// filled, played into and read back whole. Any size up to kMetafileFloorPixels (a 16-
// megapixel page: about 180 MB between the bitmap and the result) is taken on trust; beyond
// it the file must bring a byte per kMetafilePixelsPerByte pixels, as metafiles that carry
// photographs do.
inline constexpr std::uint64_t kMetafileFloorPixels = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMetafilePixelsPerByte = 1024;

bool FileCanFill(const char* fileName, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return true;  // the bitmap step refuses these itself
  struct stat info{};
  const std::uint64_t bytes = stat(fileName, &info) == 0 && info.st_size > 0
                                  ? static_cast<std::uint64_t>(info.st_size)
                                  : 0;
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return pixels <= kMetafileFloorPixels + kMetafilePixelsPerByte * bytes;
}

inline constexpr std::uint32_t kFlagSizeFromFile = 1;
inline constexpr std::uint32_t kFlagFitted = 2;

// The file's size fitted into a box, never enlarged: each side scaled by the smaller of the
// box's ratios, rounded down, at least 1. A square box gives the grid's thumbnail size.
void FitInto(std::int32_t boxWidth, std::int32_t boxHeight, std::int32_t* width, std::int32_t* height) {
  const std::int64_t w = *width;
  const std::int64_t h = *height;
  if (w <= 0 || h <= 0 || boxWidth <= 0 || boxHeight <= 0 || (w <= boxWidth && h <= boxHeight)) {
    return;
  }
  if (w * boxHeight <= h * boxWidth) {
    *width = static_cast<std::int32_t>(std::max<std::int64_t>(1, w * boxHeight / h));
    *height = boxHeight;
  } else {
    *width = boxWidth;
    *height = static_cast<std::int32_t>(std::max<std::int64_t>(1, h * boxWidth / w));
  }
}

BYTE* RenderMetafile(Operation& op, const char* fileName, std::int32_t* widthOut,
                     std::int32_t* heightOut, std::int32_t width, std::int32_t height,
                     COLORREF background, std::uint32_t flags) {
  if (fileName == nullptr) {
    op.status = ZorvexStatusBadArgument;
    return nullptr;
  }
  if (op.StopRequested(0, 4)) return nullptr;
  // Only a regular file is read: a pipe, a device or a folder named like a metafile fails
  // at once instead of holding the reader.
  if (!IsRegularFile(fileName)) {
    op.status = ZorvexStatusCannotOpen;
    return nullptr;
  }
  RenderResources res;
  PlaceableHeader placeable;
  res.metafile = LoadMetafile(op, fileName, width, height, placeable);
  if (res.metafile == nullptr) return nullptr;

  ENHMETAHEADER header{};
  header.nSize = sizeof header;
  if (GetEnhMetaFileHeader(res.metafile, sizeof header, &header) == 0) {
    op.status = ZorvexStatusBadMetafile;
    return nullptr;
  }
  res.screen = GetDC(nullptr);
  if (res.screen == nullptr) {
    op.status = ZorvexStatusNoDeviceContext;
    return nullptr;
  }
  std::int32_t outWidth = width;
  std::int32_t outHeight = height;
  const bool fromFile = (flags & (kFlagSizeFromFile | kFlagFitted)) != 0;
  // A size the numbers cannot give leaves no bitmap to make.
  if (fromFile && !SizeFromFile(placeable, header, res.screen, &outWidth, &outHeight)) {
    outWidth = 0;
    outHeight = 0;
  } else if ((flags & kFlagFitted) != 0) {
    FitInto(width, height, &outWidth, &outHeight);
  }
  // The bitmap is filled, played into and read back whole: a size taken from the file
  // must be one the file can account for.
  if (fromFile && !FileCanFill(fileName, outWidth, outHeight)) {
    op.status = ZorvexStatusNoCompatibleBitmap;
    return nullptr;
  }
  if (op.StopRequested(1, 4)) return nullptr;

  res.memory = CreateCompatibleDC(res.screen);
  if (res.memory == nullptr) {
    op.status = ZorvexStatusNoDeviceContext;
    return nullptr;
  }
  res.bitmap = CreateCompatibleBitmap(res.screen, outWidth, outHeight);
  if (res.bitmap == nullptr) {
    op.status = ZorvexStatusNoCompatibleBitmap;
    return nullptr;
  }
  res.previousBitmap = SelectObject(res.memory, res.bitmap);

  const RECT area{0, 0, outWidth, outHeight};
  res.brush = CreateSolidBrush(background);
  if (res.brush == nullptr) {
    op.status = ZorvexStatusNoDeviceContext;
    return nullptr;
  }
  FillRect(res.memory, &area, res.brush);

  if (op.StopRequested(2, 4)) return nullptr;
  PlayEnhMetaFile(res.memory, res.metafile, &area);
  if (op.StopRequested(3, 4)) return nullptr;

  // The bitmap is read back once it is out of the memory context again.
  if (res.previousBitmap != nullptr) {
    SelectObject(res.memory, res.previousBitmap);
    res.previousBitmap = nullptr;
  }
  std::int32_t readWidth = 0;
  std::int32_t readHeight = 0;
  ZorvexStatus status = ZorvexStatusOk;
  BYTE* pixels = BitmapToPixels(res.bitmap, &readWidth, &readHeight, res.screen, nullptr, &status);
  op.status = status;
  if (pixels == nullptr) return nullptr;
  *widthOut = readWidth;
  *heightOut = readHeight;
  return pixels;
}

}  // namespace
}  // namespace zorvex

extern "C" BYTE* ZorvexRenderMetafileEx(const char* fileName, std::int32_t* widthOut,
                                        std::int32_t* heightOut, std::int32_t width,
                                        std::int32_t height, COLORREF background,
                                        std::uint32_t flags) {
  using namespace zorvex;
  ZorvexContext* context = FetchContext();
  if (context == nullptr) return nullptr;
  if (widthOut == nullptr || heightOut == nullptr) {
    SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  *widthOut = 0;
  *heightOut = 0;
  Operation op(context);
  BYTE* pixels = nullptr;
  try {
    pixels = RenderMetafile(op, fileName, widthOut, heightOut, width, height, background, flags);
  } catch (const std::bad_alloc&) {
    // The metafile player and the device layer keep records and objects in containers that
    // may run out of memory; what was made so far is released on the way out.
    op.status = ZorvexStatusNoMemory;
    *widthOut = 0;
    *heightOut = 0;
  }
  SetLastStatus(context, op.status);
  return pixels;
}

extern "C" BYTE* ZorvexRenderMetafile(const char* fileName, std::int32_t* widthOut,
                                      std::int32_t* heightOut, std::int32_t width,
                                      std::int32_t height, COLORREF background) {
  return ZorvexRenderMetafileEx(fileName, widthOut, heightOut, width, height, background, 1);
}
