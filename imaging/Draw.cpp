// Putting 24-bit pixel buffers on a device context: unscaled through a device bitmap and a
// block transfer, or scaled through a device-independent transfer.
#include "imaging/Context.h"
#include "imaging/PackedDib.h"
#include "platform/kernel/GlobalMemory.h"

namespace {

bool DrawBitmap(zorvex::Operation& op, HDC dc, const BYTE* pixels, std::int32_t width,
                std::int32_t height, std::int32_t x, std::int32_t y, std::int32_t drawWidth,
                std::int32_t drawHeight, HPALETTE palette) {
  if (pixels == nullptr) return op.Fail(ZorvexStatusBadArgument);
  HBITMAP bitmap = zorvex::PixelsToBitmap(pixels, width, height, palette, dc, &op.status);
  if (bitmap == nullptr) return false;
  const int caps = GetDeviceCaps(dc, RASTERCAPS);
  if ((caps & RC_BITBLT) == 0) {
    DeleteObject(bitmap);
    return op.Fail(ZorvexStatusNoCapability);
  }
  HPALETTE chosen = palette != nullptr ? palette : GetStockObject(DEFAULT_PALETTE);
  HPALETTE previousTarget = SelectPalette(dc, chosen, FALSE);
  RealizePalette(dc);

  bool drawn = false;
  if (HDC memory = CreateCompatibleDC(dc)) {
    HPALETTE previousMemory = SelectPalette(memory, chosen, FALSE);
    HGDIOBJ previousBitmap = SelectObject(memory, bitmap);
    if (previousBitmap == nullptr) {
      op.status = (caps & RC_BITMAP64) != 0 ? ZorvexStatusSelectBitmapFailed : ZorvexStatusNoCapability;
    } else {
      drawn = BitBlt(dc, x, y, drawWidth, drawHeight, memory, 0, 0, SRCCOPY) != FALSE;
      if (!drawn) op.status = ZorvexStatusBltFailed;
      SelectObject(memory, previousBitmap);
    }
    if (previousMemory != nullptr) SelectPalette(memory, previousMemory, FALSE);
    DeleteDC(memory);
  } else {
    op.status = ZorvexStatusNoDeviceContext;
  }
  if (previousTarget != nullptr) SelectPalette(dc, previousTarget, FALSE);
  DeleteObject(bitmap);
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
  const int lines = StretchDIBits(dc, x, y, destWidth, destHeight, 0, 0, width, height,
                                  dib + zorvex::kDibHeaderBytes, reinterpret_cast<BITMAPINFO*>(dib),
                                  DIB_RGB_COLORS, SRCCOPY);
  GlobalFree(dib);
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
  const bool drawn = DrawBitmap(op, dc, pixels, width, height, x, y, drawWidth, drawHeight, palette);
  zorvex::SetLastStatus(context, op.status);
  return drawn ? TRUE : FALSE;
}

extern "C" BOOL ZorvexStretchBitmap(HDC dc, const BYTE* pixels, std::int32_t width,
                                    std::int32_t height, std::int32_t x, std::int32_t y,
                                    std::int32_t destWidth, std::int32_t destHeight) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return FALSE;
  zorvex::Operation op(context);
  const bool drawn = StretchBitmap(op, dc, pixels, width, height, x, y, destWidth, destHeight);
  zorvex::SetLastStatus(context, op.status);
  return drawn ? TRUE : FALSE;
}
