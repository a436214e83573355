// Device contexts, bitmaps and palettes as the imaging library and the application draw
// with them: a small flat interface in the shape of the classic Windows graphics calls,
// carried out by QtGui's raster engine.
//
// Handles are pointers to objects owned by this layer and are checked against the live
// objects on every call, so a stale or stray handle fails the call instead of being used.
// An object is valid from the call that creates it until DeleteObject; a device context
// until DeleteDC (contexts from CreateCompatibleDC and the Qt-side constructors) or ReleaseDC
// (contexts from GetDC). Nothing here includes Qt; code that needs the Qt side of a device
// context (window surfaces, printers, metafile playback, test devices) includes
// platform/gdi/DeviceContext.h.
//
// The display is true colour (32 bits per pixel, 96 dots per inch): RC_PALETTE is not set
// and selecting or realising a palette changes no pixel, but palettes are real objects.
// Tests can make it report an 8-bit palette display (platform/gdi/DeviceContext.h); pixels
// stay true colour there too, and realising a palette fills the system palette.
#pragma once

#include "platform/kernel/Types.h"

class GdiDeviceContext;
struct GdiObject;

using HDC = GdiDeviceContext*;
// Every drawing object (bitmap, palette, brush) is a GdiObject; the handle names say which
// kind a call expects, and each call checks the kind.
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
constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// ---- Device-independent bitmaps ----

// Colour-table entry: blue, green, red, reserved.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The 40-byte header of a device-independent bitmap. A positive height stores the rows
// bottom row first; each row is padded to a multiple of 4 bytes.
#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Header followed by the colour table (1, 4 and 8 bits: biClrUsed entries, or 2^bits when
// 0) or, for BI_BITFIELDS, three DWORD masks red, green, blue.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;
constexpr DWORD CBM_INIT = 4;

// ---- Device bitmaps ----

// What GetObject reports for a bitmap.
struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// ---- Palettes ----

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};

// A logical palette: palNumEntries entries follow the header (allocate the header plus
// palNumEntries - 1 extra entries).
struct LOGPALETTE {
  WORD palVersion;  // 0x300
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

// ---- Device capabilities (GetDeviceCaps) ----

constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;     // millimetres
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;      // pixels
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;

// TECHNOLOGY values.
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;

// RASTERCAPS bits.
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_BANDING = 0x0002;
constexpr int RC_SCALING = 0x0004;
constexpr int RC_BITMAP64 = 0x0008;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;

// ---- Raster operations and stretch modes ----

constexpr DWORD SRCCOPY = 0x00CC0020;

constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;

// ---- Stock objects ----

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int DEFAULT_PALETTE = 15;

// ---- Device contexts ----

// GetDC(nullptr) is the screen: true colour, 96 dots per inch, nothing visible to draw on.
// A window handle asks the window system stand-in (see GdiSetWindowContextProvider).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// A memory context for the same device as `dc` (the screen's when null), with a 1 x 1
// bitmap selected until the caller selects its own.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

// Selects a bitmap (memory contexts only) or brush; returns the previous one of that kind,
// or null when the object cannot be selected (a bitmap is selected in one context at most).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Returns the previous stretch mode, 0 for a bad mode or context. New contexts start in
// BLACKONWHITE, which like COLORONCOLOR samples the nearest source pixel; HALFTONE averages.
int SetStretchBltMode(HDC dc, int mode);
int GetStretchBltMode(HDC dc);

COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// Only SRCCOPY is carried out; other raster operations fail.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop);

// ---- Objects ----

HGDIOBJ GetStockObject(int which);
// Fails (FALSE) for a stray handle and for an object still selected into a context.
// Stock objects are never destroyed.
BOOL DeleteObject(HGDIOBJ object);
// Bitmaps fill a BITMAP, palettes a WORD entry count; returns the bytes written, 0 on failure.
int GetObject(HGDIOBJ object, int size, LPVOID out);

HBRUSH CreateSolidBrush(COLORREF colour);

// A device bitmap in the device's own format (32 bits per pixel on the true-colour devices
// here), zero-filled (black).
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// A device bitmap from a device-independent one: with CBM_INIT the rows in `bits`, laid out
// as `info` says (1, 4, 8, 16, 24, 32 bits; BI_RGB, or BI_BITFIELDS for 16 and 32), are
// converted with DIB_RGB_COLORS.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage);
// Without `bits`: completes the header in `info` (biSizeImage; everything when biBitCount is
// 0) and returns nonzero. With `bits`: copies `lines` rows from `start` (counted from the
// bottom) as 24- or 32-bit BI_RGB rows, bottom-up for a positive biHeight, and returns the
// rows copied. 0 on failure.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage);
// Draws the source rectangle of a device-independent bitmap scaled into the destination
// rectangle in the context's stretch mode (negative destination sizes mirror). Returns the
// number of source scan lines drawn, 0 on failure.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop);
// The source column (or row) that a stretch in any mode but HALFTONE takes for destination
// column d of n over a source span of m: the one under the centre of the destination
// pixel. A caller sampling ahead of StretchDIBits gets the device's own pixels with it.
int GdiNearestSource(long long d, long long n, long long m);

// ---- Palettes ----

HPALETTE CreatePalette(const LOGPALETTE* palette);
// Returns the previously selected palette (the stock DEFAULT_PALETTE at first), or null.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// Number of entries mapped into the device's palette: 0 on true-colour devices. On a
// palette device the selected palette's colours (236 at most) go into the system palette.
UINT RealizePalette(HDC dc);
// Entries of the system palette: the reserved colours and the last realised palette's;
// 0 on devices without RC_PALETTE.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries);

// ---- Window contexts ----

// The window system stand-in supplies the contexts of its windows. `get` returns a context
// drawing onto the window's surface, `release` ends it (returns 1 on success).
using GdiGetWindowDC = HDC (*)(HWND window);
using GdiReleaseWindowDC = int (*)(HWND window, HDC dc);
void GdiSetWindowContextProvider(GdiGetWindowDC get, GdiReleaseWindowDC release);
