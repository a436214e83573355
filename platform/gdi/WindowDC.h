// What drawing in windows needs beside the bitmap calls: viewport and window origins, the
// clip box, one-pixel frames, icons with transparency, and the Qt-side helpers the window
// system stand-in uses to give its windows device contexts over their surfaces.
//
// Logical point p lands on device point p - window origin + viewport origin.
#pragma once

#include "platform/gdi/Gdi.h"

class QImage;
class QRegion;

struct POINT {
  LONG x;
  LONG y;
};

using HICON = GdiObject*;

// DrawIconEx flags.
constexpr UINT DI_MASK = 0x0001;
constexpr UINT DI_IMAGE = 0x0002;
constexpr UINT DI_NORMAL = 0x0003;

// Region complexity returned by GetClipBox.
constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetViewportOrgEx(HDC dc, POINT* origin);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL GetWindowOrgEx(HDC dc, POINT* origin);

// The smallest rectangle around what can be drawn on, in logical coordinates.
int GetClipBox(HDC dc, RECT* rect);

// A frame one pixel wide just inside rect.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);

// Draws the icon scaled to width x height (0: its own size) at (x, y). With a brush, the
// area is filled with it first, as a flicker-free draw onto that background would look.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step,
                HBRUSH background, UINT flags);
BOOL DestroyIcon(HICON icon);

// High-density screens. A window's surface may hold more than one pixel per unit of its
// client coordinates; drawing takes units unless a context is switched to the surface's
// pixels, for what must land one to one on the screen. The origins and the clip stay set in
// units and are scaled while pixels are on.
// Pixels per unit of the context's surface: 1 for everything but such a window.
double GdiGetPixelRatio(HDC dc);
// Returns the previous setting (FALSE for a bad context).
BOOL GdiSetPixelUnits(HDC dc, BOOL pixels);

// ---- Qt side ----

// An icon from a picture with alpha (copied).
HICON GdiCreateIcon(const QImage& image);
// The icon's picture (ARGB32); null for anything that is not a live icon.
const QImage* GdiIconImage(HICON icon);
// A window context over a window's surface image, clipped to `clip` (device coordinates)
// when it is given. Released with DeleteDC.
HDC GdiCreateWindowContext(QImage* surface, const QRegion* clip);
