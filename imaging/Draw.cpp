// Putting 24-bit pixel buffers on a device context: unscaled through a device bitmap and a
// block transfer, or scaled through a device-independent transfer.
#include "imaging/Context.h"
#include "imaging/PackedDib.h"
#include "platform/kernel/GlobalMemory.h"

#include <memory>
#include <new>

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

bool StretchBitmap(zorvex::Operation& op, HDC dc, const BYTE* pixels, std::int32_t width,
                   std::int32_t height, std::int32_t x, std::int32_t y, std::int32_t destWidth,
                   std::int32_t destHeight) {
  if (dc == nullptr || pixels == nullptr) return op.Fail(ZorvexStatusBadArgument);
  if ((GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB) == 0) {
    return op.Fail(ZorvexStatusNoCapability);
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
