// The Qt side of the device-context stand-in, for the code that creates device contexts
// over real surfaces: memory bitmaps (QImage), window surfaces (a window's backing image,
// made by the window system stand-in), printers (a QPainter already begun on a QPrinter
// page) and test devices whose capabilities can be switched off.
//
// A context draws through a GdiSurface. Each drawing call takes a QPainter from the surface
// for the duration of the call, set up with the context's clip region and origin, so an
// image surface can be read between calls and a printer's painter stays open for its page.
#pragma once

#include "platform/gdi/Gdi.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include <functional>
#include <memory>
#include <vector>

// What GetDeviceCaps reports.
struct GdiDeviceCaps {
  int technology = DT_RASDISPLAY;
  int horzSize = 508;   // millimetres
  int vertSize = 286;
  int horzRes = 1920;   // pixels
  int vertRes = 1080;
  int bitsPixel = 32;
  int planes = 1;
  int numColors = -1;
  int rasterCaps = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                   RC_STRETCHDIB | RC_SCALING;
  int logPixelsX = 96;
  int logPixelsY = 96;
  int sizePalette = 0;
  int physicalWidth = 0;
  int physicalHeight = 0;
  int physicalOffsetX = 0;
  int physicalOffsetY = 0;
};

// The screen's capabilities: fixed so results are the same on every machine.
GdiDeviceCaps GdiScreenCaps();

// What the display reports: the screen (GetDC of no window), window contexts and memory
// contexts made for the screen. GdiScreenCaps() unless set otherwise, as tests do to stand
// for an 8-bit palette display. Contexts keep the capabilities they were made with.
GdiDeviceCaps GdiDisplayCaps();
void GdiSetDisplayCaps(const GdiDeviceCaps& caps);
// The capabilities of an 8-bit display with a 256-entry system palette, 20 of them reserved.
GdiDeviceCaps GdiPaletteDisplayCaps();

// Refusals a test device (and every context made compatible with it) applies, so that the
// failure paths of the code drawing on it can be reached.
struct GdiDeviceLimits {
  bool refuseCompatibleContext = false;  // CreateCompatibleDC fails
  bool refuseBitmapCreation = false;     // CreateCompatibleBitmap, CreateDIBitmap fail
  bool refuseBitmapSelection = false;    // SelectObject of a bitmap fails
  bool refuseTransfers = false;          // BitBlt, StretchDIBits fail
  bool refuseBitsReadBack = false;       // GetDIBits fails
};

// Where a context's drawing lands.
class GdiSurface {
 public:
  virtual ~GdiSurface() = default;
  // A painter for one drawing call, or null when the surface cannot be drawn on now.
  virtual QPainter* BeginPaint() = 0;
  virtual void EndPaint(QPainter* painter) = 0;
  // The pixels, when the surface is an image (memory bitmaps, window backing images).
  virtual QImage* Image() { return nullptr; }
  // Size in the units drawing takes by default (an image's size over its pixel ratio).
  virtual QSize Size() const = 0;
  // Pixels per unit: above 1 for a window surface kept at a high-density screen's resolution.
  virtual qreal PixelRatio() const { return 1.0; }
};

// Draws on an image it does not own, with a painter per call.
class GdiImageSurface : public GdiSurface {
 public:
  explicit GdiImageSurface(QImage* image) : image_(image) {}
  QPainter* BeginPaint() override;
  void EndPaint(QPainter* painter) override;
  QImage* Image() override { return image_; }
  QSize Size() const override;
  qreal PixelRatio() const override;
  void SetImage(QImage* image) { image_ = image; }

 private:
  QImage* image_;
  std::unique_ptr<QPainter> painter_;
};

// Draws through a painter someone else has begun (a printer page); its state is saved and
// restored around every call.
class GdiPainterSurface : public GdiSurface {
 public:
  GdiPainterSurface(QPainter* painter, QSize size) : painter_(painter), size_(size) {}
  QPainter* BeginPaint() override;
  void EndPaint(QPainter* painter) override;
  QSize Size() const override { return size_; }

 private:
  QPainter* painter_;
  QSize size_;
};

class GdiDeviceContext {
 public:
  enum class Kind { Screen, Memory, Window, Printer };

  GdiDeviceContext(Kind kind, const GdiDeviceCaps& caps, std::unique_ptr<GdiSurface> surface);
  ~GdiDeviceContext();
  GdiDeviceContext(const GdiDeviceContext&) = delete;
  GdiDeviceContext& operator=(const GdiDeviceContext&) = delete;

  Kind ContextKind() const { return kind_; }
  const GdiDeviceCaps& Caps() const { return caps_; }
  // Capabilities reported through GetDeviceCaps after the limits' switches.
  void SetRasterCaps(int rasterCaps) { caps_.rasterCaps = rasterCaps; }
  GdiDeviceLimits& Limits() { return limits_; }
  const GdiDeviceLimits& Limits() const { return limits_; }

  // Runs `draw` with a painter on the surface, clipped and offset as the context says.
  // False when there is nothing to draw on.
  bool Paint(const std::function<void(QPainter&)>& draw);
  // The target's pixels, when it is an image; null otherwise.
  QImage* Image();
  GdiSurface* Surface() { return surface_.get(); }
  QSize SurfaceSize() const;

  // Device coordinates = logical coordinates + origin; drawing is confined to the clip
  // region (in device coordinates) when one is set.
  //
  // A surface with a pixel ratio above 1 (a window on a high-density screen) has two kinds
  // of device coordinates: its units (the window's client coordinates, what mouse, layout
  // and scrolling use), the default, in which Qt scales all drawing to the screen's pixels;
  // and its pixels, asked for with SetPixelUnits by drawing that must land one to one on
  // the screen (pictures at their own size, thumbnails made at the screen's resolution).
  // The origin and the clip region are kept in units and scaled for pixels; Origin,
  // SurfaceSize, DrawableRect and the calls below follow the context's current kind.
  void SetOrigin(QPoint origin) { origin_ = origin; }
  QPoint Origin() const;
  void SetClipRegion(const QRegion& region) { clip_ = region; hasClip_ = true; }
  void ClearClipRegion() { clip_ = QRegion(); hasClip_ = false; }
  bool HasClipRegion() const { return hasClip_; }
  // In the current kind of coordinates.
  QRegion ClipRegion() const;
  // The part of the surface drawing can reach, in device coordinates.
  QRect DrawableRect() const;
  qreal PixelRatio() const { return surface_ ? surface_->PixelRatio() : 1.0; }
  void SetPixelUnits(bool on) { pixelUnits_ = on; }
  bool PixelUnits() const { return pixelUnits_; }
  // Surface pixels per device coordinate now: 1 in pixel units.
  qreal UnitScale() const { return pixelUnits_ ? 1.0 : PixelRatio(); }

  int stretchMode = BLACKONWHITE;
  HPALETTE palette = nullptr;
  HBRUSH brush = nullptr;
  HBITMAP bitmap = nullptr;  // memory contexts: the selected bitmap
  HBITMAP ownedBitmap = nullptr;  // deleted with the context (test contexts)
  // Text and origins (platform/gdi/Text.h, platform/gdi/WindowDC.h).
  HGDIOBJ font = nullptr;  // null: the default font
  COLORREF textColour = 0;
  COLORREF backgroundColour = 0x00FFFFFF;
  int backgroundMode = 2;  // OPAQUE
  QPoint viewportOrg;
  QPoint windowOrg;
  int mapMode = 1;  // MM_TEXT (platform/gdi/Mapping.h)

  // Memory contexts: draw on the selected bitmap from now on.
  void RetargetToBitmap(QImage* image);

 private:
  Kind kind_;
  GdiDeviceCaps caps_;
  GdiDeviceLimits limits_;
  std::unique_ptr<GdiSurface> surface_;
  QPoint origin_;
  QRegion clip_;
  bool hasClip_ = false;
  bool pixelUnits_ = false;
};

// True when `dc` is a live context.
bool GdiIsLiveContext(HDC dc);

// A context over a window's backing image (the window system stand-in keeps the image and
// hands the context out through GetDC). Released with ReleaseDC or DeleteDC.
HDC GdiCreateImageContext(GdiDeviceContext::Kind kind, QImage* image, const GdiDeviceCaps& caps);
// A context over a painter already begun on a printer page. Released with DeleteDC.
HDC GdiCreatePainterContext(QPainter* painter, QSize size, const GdiDeviceCaps& caps);
// A context of the given kind over a surface of the caller's making. Released with DeleteDC.
HDC GdiCreateContext(GdiDeviceContext::Kind kind, const GdiDeviceCaps& caps,
                     std::unique_ptr<GdiSurface> surface);
// A memory context with a width x height device bitmap selected and the given limits, for
// tests. DeleteDC releases the context and its bitmap.
HDC GdiCreateTestContext(int width, int height, const GdiDeviceCaps& caps,
                         const GdiDeviceLimits& limits = {});

// Live objects (stock objects not counted) and live contexts: lets tests check that every
// path releases what it made.
std::size_t GdiLiveObjectCount();
std::size_t GdiLiveContextCount();

// The pixels of a device bitmap (RGB32), or null for anything else.
QImage* GdiBitmapImage(HBITMAP bitmap);
