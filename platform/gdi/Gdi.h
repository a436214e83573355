// Device contexts, bitmaps and palettes as the imaging library and the application draw
// with them: a small flat interface in the shape of the classic Windows graphics calls,
// carried out by QtGui's raster engine.
//
// Handles are pointers to objects owned by this layer. A handle is valid from the call that
// creates it until DeleteObject (objects), DeleteDC (contexts made by CreateCompatibleDC or
// CreateDC) or ReleaseDC (contexts from GetDC). Nothing here includes Qt; code that needs the
// Qt side of a device context (window surfaces, printers, metafile playback) includes
// platform/gdi/DeviceContext.h.
#pragma once

#include "platform/kernel/Types.h"

class GdiDeviceContext;
struct GdiObject;

using HDC = GdiDeviceContext*;
// Every drawing object (bitmap, palette, brush, ...) is a GdiObject; the handle types name
// the kind a call expects, and calls check the kind at run time.
using HGDIOBJ = GdiObject*;
using HBITMAP = GdiObject*;
using HPALETTE = GdiObject*;
using HBRUSH = GdiObject*;
using HWND = void*;
using COLORREF = DWORD;

// A colour as 0x00BBGGRR.
constexpr COLORREF RGB(BYTE red, BYTE green, BYTE blue) {
  return static_cast<COLORREF>(red) | (static_cast<COLORREF>(green) << 8) |
         (static_cast<COLORREF>(blue) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

// Colour-table entry of a device-independent bitmap: blue, green, red, reserved.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);
