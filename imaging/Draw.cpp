// Putting 24-bit pixel buffers on a device context: unscaled through a device bitmap and a
// block transfer, or scaled through a device-independent transfer.
#include "imaging/Context.h"
#include "imaging/PackedDib.h"
#include "imaging/PixelBuffer.h"
#include "platform/gdi/Mapping.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

struct GlobalBlockFree {
  void operator()(BYTE* block) const { GlobalFree(block); }
};

// What a draw selects and creates, put back and released on every way out, an exception
// from the device layer included.
struct DrawResources {
  HDC target = nullptr;
  HBITMAP bitmap = nullptr;
  HPALETTE previousTarget = nullptr;
  HDC memory = nullptr;
  HPALETTE previousMemory = nullptr;
  HGDIOBJ previousBitmap = nullptr;

  DrawResources() = default;
  DrawResources(const DrawResources&) = delete;
  DrawResources& operator=(const DrawResources&) = delete;
  ~DrawResources() {
    if (memory != nullptr) {
      if (previousBitmap != nullptr) SelectObject(memory, previousBitmap);
      if (previousMemory != nullptr) SelectPalette(memory, previousMemory, FALSE);
      DeleteDC(memory);
    }
    if (previousTarget != nullptr) SelectPalette(target, previousTarget, FALSE);
    if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

bool DrawBitmap(zorvex::Operation& op, HDC dc, const BYTE* pixels, std::int32_t width,
                std::int32_t height, std::int32_t x, std::int32_t y, std::int32_t drawWidth,
                std::int32_t drawHeight, HPALETTE palette) {
  if (pixels == nullptr) return op.Fail(ZorvexStatusBadArgument);
  DrawResources res;
  res.target = dc;
  res.bitmap = zorvex::PixelsToBitmap(pixels, width, height, palette, dc, &op.status);
  if (res.bitmap == nullptr) return false;
  const int caps = GetDeviceCaps(dc, RASTERCAPS);
  if ((caps & RC_BITBLT) == 0) {
    return op.Fail(ZorvexStatusNoCapability);
  }
  HPALETTE chosen = palette != nullptr ? palette : GetStockObject(DEFAULT_PALETTE);
  res.previousTarget = SelectPalette(dc, chosen, FALSE);
  RealizePalette(dc);

  res.memory = CreateCompatibleDC(dc);
  if (res.memory == nullptr) {
    return op.Fail(ZorvexStatusNoDeviceContext);
  }
  res.previousMemory = SelectPalette(res.memory, chosen, FALSE);
  res.previousBitmap = SelectObject(res.memory, res.bitmap);
  if (res.previousBitmap == nullptr) {
    return op.Fail((caps & RC_BITMAP64) != 0 ? ZorvexStatusSelectBitmapFailed : ZorvexStatusNoCapability);
  }
  const bool drawn = BitBlt(dc, x, y, drawWidth, drawHeight, res.memory, 0, 0, SRCCOPY) != FALSE;
  if (!drawn) op.status = ZorvexStatusBltFailed;
  return drawn;
}

// The part of the destination that can show, when the device samples one source pixel per
// destination pixel as GdiNearestSource says and draws one logical unit per pixel. False
// where the device scales in a way of its own (printers, HALFTONE, mirroring, metric units).
bool VisiblePart(HDC dc, std::int32_t x, std::int32_t y, std::int32_t destWidth,
                 std::int32_t destHeight, RECT* part) {
  if (destWidth <= 0 || destHeight <= 0 || GetDeviceCaps(dc, TECHNOLOGY) != DT_RASDISPLAY ||
      GetStretchBltMode(dc) == HALFTONE || GetMapMode(dc) != MM_TEXT) {
    return false;
  }
  RECT clip{};
  if (GetClipBox(dc, &clip) == RGN_ERROR) return false;
  const long long left = std::max<long long>(x, clip.left);
  const long long top = std::max<long long>(y, clip.top);
  const long long right = std::min<long long>(static_cast<long long>(x) + destWidth, clip.right);
  const long long bottom = std::min<long long>(static_cast<long long>(y) + destHeight, clip.bottom);
  *part = RECT{static_cast<LONG>(left), static_cast<LONG>(top),
               static_cast<LONG>(std::max(left, right)), static_cast<LONG>(std::max(top, bottom))};
  return true;
}

// A bottom-up PackedDib of exactly `part`: each pixel is the source pixel the device would
// have taken for it when stretching the whole picture into (x, y, destWidth, destHeight).
BYTE* SampledPackedDib(const BYTE* pixels, std::int32_t width, std::int32_t height, std::int32_t x,
                       std::int32_t y, std::int32_t destWidth, std::int32_t destHeight,
                       const RECT& part, ZorvexStatus* status) {
  const std::int32_t columns = part.right - part.left;
  const std::int32_t rows = part.bottom - part.top;
  const std::uint64_t stride = zorvex::PaddedRowBytes(columns, 24);
  const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(rows);
  BYTE* dib = zorvex::AllocateBlock(imageBytes + zorvex::kDibHeaderBytes, status);
  if (dib == nullptr) return nullptr;
  std::vector<std::size_t> offsets(static_cast<std::size_t>(columns));
  for (std::int32_t i = 0; i < columns; ++i) {
    const long long d = static_cast<long long>(part.left) + i - x;
    offsets[static_cast<std::size_t>(i)] =
        static_cast<std::size_t>(GdiNearestSource(d, destWidth, width)) * 3;
  }
  const std::size_t sourceStride = static_cast<std::size_t>(width) * 3;
  BYTE* const rowsStart = dib + zorvex::kDibHeaderBytes;
  int previous = -1;
  for (std::int32_t j = 0; j < rows; ++j) {
    const int sy = GdiNearestSource(static_cast<long long>(part.top) + j - y, destHeight, height);
    BYTE* out = rowsStart + static_cast<std::size_t>(rows - 1 - j) * stride;
    if (sy == previous) {
      // Enlarged pictures repeat rows: the row just made (stored below this one) is copied.
      std::memcpy(out, out + stride, static_cast<std::size_t>(stride));
      continue;
    }
    previous = sy;
    const BYTE* in = pixels + static_cast<std::size_t>(sy) * sourceStride;
    for (std::int32_t i = 0; i < columns; ++i) {
      const BYTE* p = in + offsets[static_cast<std::size_t>(i)];
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out += 3;
    }
  }
  zorvex::WriteDib24Header(dib, columns, rows, imageBytes);
  return dib;
}

bool StretchBitmap(zorvex::Operation& op, HDC dc, const BYTE* pixels, std::int32_t width,
                   std::int32_t height, std::int32_t x, std::int32_t y, std::int32_t destWidth,
                   std::int32_t destHeight) {
  if (dc == nullptr || pixels == nullptr) return op.Fail(ZorvexStatusBadArgument);
  if ((GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB) == 0) {
    return op.Fail(ZorvexStatusNoCapability);
  }
  if (width <= 0 || height <= 0) return op.Fail(ZorvexStatusBadArgument);
  RECT part{};
  if (VisiblePart(dc, x, y, destWidth, destHeight, &part)) {
    // Only what can show is converted: a large picture costs what the window shows.
    if (part.right <= part.left || part.bottom <= part.top) return true;
    BYTE* sampled = SampledPackedDib(pixels, width, height, x, y, destWidth, destHeight, part, &op.status);
    if (sampled == nullptr) return false;
    std::unique_ptr<BYTE, GlobalBlockFree> owned(sampled);
    const int columns = part.right - part.left;
    const int rows = part.bottom - part.top;
    const int lines = StretchDIBits(dc, part.left, part.top, columns, rows, 0, 0, columns, rows,
                                    sampled + zorvex::kDibHeaderBytes,
                                    reinterpret_cast<BITMAPINFO*>(sampled), DIB_RGB_COLORS, SRCCOPY);
    return lines == rows;
  }
  BYTE* dib = zorvex::PixelsToPackedDib(pixels, width, height, &op.status);
  if (dib == nullptr) return false;
  std::unique_ptr<BYTE, GlobalBlockFree> owned(dib);
  const int lines = StretchDIBits(dc, x, y, destWidth, destHeight, 0, 0, width, height,
                                  dib + zorvex::kDibHeaderBytes, reinterpret_cast<BITMAPINFO*>(dib),
                                  DIB_RGB_COLORS, SRCCOPY);
  // A transfer the device did not complete is a plain false; the status stays 0.
  return lines == height;
}

}  // namespace

extern "C" BOOL ZorvexDrawBitmap(HDC dc, const BYTE* pixels, std::int32_t width,
                                 std::int32_t height, std::int32_t x, std::int32_t y,
                                 std::int32_t drawWidth, std::int32_t drawHeight,
                                 HPALETTE palette) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return FALSE;
  zorvex::Operation op(context);
  bool drawn = false;
  try {
    drawn = DrawBitmap(op, dc, pixels, width, height, x, y, drawWidth, drawHeight, palette);
  } catch (const std::bad_alloc&) {
    // The device layer keeps its objects in containers that may run out of memory.
    op.status = ZorvexStatusNoMemory;
  }
  zorvex::SetLastStatus(context, op.status);
  return drawn ? TRUE : FALSE;
}

extern "C" BOOL ZorvexStretchBitmap(HDC dc, const BYTE* pixels, std::int32_t width,
                                    std::int32_t height, std::int32_t x, std::int32_t y,
                                    std::int32_t destWidth, std::int32_t destHeight) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return FALSE;
  zorvex::Operation op(context);
  bool drawn = false;
  try {
    drawn = StretchBitmap(op, dc, pixels, width, height, x, y, destWidth, destHeight);
  } catch (const std::bad_alloc&) {
    op.status = ZorvexStatusNoMemory;
  }
  zorvex::SetLastStatus(context, op.status);
  return drawn ? TRUE : FALSE;
}
