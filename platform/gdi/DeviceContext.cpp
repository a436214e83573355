/*
 * Implements the device-context API over Qt. Contexts are heap objects whose pointer is the HDC.
 * Each one is registered in a process-wide set, and every entry point checks that set first, so
 * handles that were never made here or were already deleted get a failure value. Selecting
 * bitmaps, fonts, brushes and palettes adjusts a per-object selection count, and the context's
 * destructor gives those counts back. Drawing goes through GdiDeviceContext::Paint, which borrows
 * a painter from the surface for one call. The display's capabilities and its system palette are
 * shared state behind a mutex.
 */
#include "platform/gdi/DeviceContext.h"

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Text.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace {

// The set of contexts that have been created and not yet passed to DeleteDC; GdiIsLiveContext
// answers from it.
struct ContextRegistry {
  std::mutex lock;
  std::unordered_set<GdiDeviceContext*> live;
};

ContextRegistry& Contexts() {
  // The registry is allocated once and never deleted, so it can still be reached from destructors
  // that run at program exit.
  static ContextRegistry* registry = new ContextRegistry;
  return *registry;
}

// Registers the context and returns the same pointer as the handle callers use.
HDC Track(GdiDeviceContext* dc) {
  ContextRegistry& registry = Contexts();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.live.insert(dc);
  return dc;
}

// False for a pointer that is not registered, which is how DeleteDC refuses to delete a context
// twice.
bool Untrack(GdiDeviceContext* dc) {
  ContextRegistry& registry = Contexts();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.live.erase(dc) != 0;
}

// Set by GdiSetWindowContextProvider; until then, GetDC of a window returns null.
GdiGetWindowDC g_getWindowDC = nullptr;
GdiReleaseWindowDC g_releaseWindowDC = nullptr;

// Every context starts with a 1 x 1 bitmap of its own until the caller selects one, as a
// fresh memory context does; it is not a GDI object the caller can reach.
void Deselect(HGDIOBJ object) {
  // Objects that gdi::Find does not know are skipped. SelectObject reads the count to refuse a
  // bitmap that another context already holds.
  if (GdiObject* found = gdi::Find(object)) --found->selections;
}

void Select(HGDIOBJ object) {
  if (GdiObject* found = gdi::Find(object)) ++found->selections;
}

}  // namespace

// A new painter is made for each drawing call. If begin fails, the result is null, so Paint
// returns false and nothing is drawn.
QPainter* GdiImageSurface::BeginPaint() {
  if (image_ == nullptr || image_->isNull()) return nullptr;
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(image_)) {
    painter_.reset();
    return nullptr;
  }
  return painter_.get();
}

// Converts pixels back to units. At ratio 1.5, a 301 x 201 image gives 200.67 and 134, which
// become 200 x 134. The small addend keeps a quotient such as 299.9999999 at 300.
QSize GdiImageSurface::Size() const {
  if (image_ == nullptr) return QSize();
  const qreal ratio = image_->devicePixelRatio();
  if (ratio == 1.0) return image_->size();
  // The pixels cover the units at least (rounded up when they were made), so rounding down
  // gives the units back.
  return QSize(static_cast<int>(image_->width() / ratio + 1e-6),
               static_cast<int>(image_->height() / ratio + 1e-6));
}

qreal GdiImageSurface::PixelRatio() const {
  return image_ != nullptr && !image_->isNull() ? image_->devicePixelRatio() : 1.0;
}

// Only the painter this surface began is ended, so a null or foreign pointer is ignored.
void GdiImageSurface::EndPaint(QPainter* painter) {
  if (painter != nullptr && painter == painter_.get()) {
    painter_->end();
    painter_.reset();
  }
}

// Saves the painter's state so that the clip and transform that Paint sets up are removed by
// restore in EndPaint. The printer page's painter then carries nothing over between calls.
QPainter* GdiPainterSurface::BeginPaint() {
  if (painter_ == nullptr || !painter_->isActive()) return nullptr;
  painter_->save();
  return painter_;
}

void GdiPainterSurface::EndPaint(QPainter* painter) {
  if (painter != nullptr) painter->restore();
}

// Default-constructed, so the result is the struct's defaults: 1920 x 1080, 32 bits per pixel, 96
// dots per inch.
GdiDeviceCaps GdiScreenCaps() { return GdiDeviceCaps{}; }

namespace {

struct DisplayState {
  std::mutex lock;
  GdiDeviceCaps caps;
  // The colours the last realised logical palette put between the reserved ones; they stay
  // in the system palette until another palette is realised, as on a real palette display.
  std::vector<PALETTEENTRY> realised;
};

DisplayState& Display() {
  static DisplayState* state = new DisplayState;
  return *state;
}

}  // namespace

GdiDeviceCaps GdiDisplayCaps() {
  DisplayState& display = Display();
  std::lock_guard<std::mutex> guard(display.lock);
  return display.caps;
}

void GdiSetDisplayCaps(const GdiDeviceCaps& caps) {
  DisplayState& display = Display();
  std::lock_guard<std::mutex> guard(display.lock);
  display.caps = caps;
}

// Starts from the defaults, then reports 20 colours with a 256-entry palette. Adding RC_PALETTE is
// what lets RealizePalette and GetSystemPaletteEntries do anything.
GdiDeviceCaps GdiPaletteDisplayCaps() {
  GdiDeviceCaps caps;
  caps.bitsPixel = 8;
  caps.numColors = 20;
  caps.sizePalette = 256;
  caps.rasterCaps |= RC_PALETTE;
  return caps;
}

// A new context has the stock default palette and the white brush selected. A null font means the
// default font.
GdiDeviceContext::GdiDeviceContext(Kind kind, const GdiDeviceCaps& caps,
                                   std::unique_ptr<GdiSurface> surface)
    : kind_(kind), caps_(caps), surface_(std::move(surface)) {
  palette = GetStockObject(DEFAULT_PALETTE);
  brush = GetStockObject(WHITE_BRUSH);
}

// Gives back each selection count so those objects can be selected elsewhere. The bitmap's count
// is dropped before the owned bitmap is deleted.
GdiDeviceContext::~GdiDeviceContext() {
  if (bitmap != nullptr) Deselect(bitmap);
  if (ownedBitmap != nullptr) DeleteObject(ownedBitmap);
  if (palette != nullptr) Deselect(palette);
  if (brush != nullptr) Deselect(brush);
  if (font != nullptr) Deselect(font);
}

// The clip is set before any transform, so it applies in units. In pixel units at ratio 2, the
// scale of 0.5 makes painter coordinates pixels, and an origin of (10, 5) becomes a translation of
// (20, 10) pixels.
bool GdiDeviceContext::Paint(const std::function<void(QPainter&)>& draw) {
  if (!surface_) return false;
  QPainter* painter = surface_->BeginPaint();
  if (painter == nullptr) return false;
  // The clip region is in units, which is what the painter takes before any scaling.
  if (hasClip_) painter->setClipRegion(clip_, Qt::IntersectClip);
  const qreal ratio = PixelRatio();
  if (pixelUnits_ && ratio != 1.0) {
    painter->scale(1.0 / ratio, 1.0 / ratio);
    painter->translate(Origin());
  } else {
    painter->translate(origin_);
  }
  draw(*painter);
  surface_->EndPaint(painter);
  return true;
}

QImage* GdiDeviceContext::Image() { return surface_ ? surface_->Image() : nullptr; }

namespace {

// Each coordinate is scaled and rounded separately.
QPoint ScalePoint(QPoint p, qreal s) { return QPoint(qRound(p.x() * s), qRound(p.y() * s)); }

// Edges scaled, so that neighbouring rectangles stay neighbours.
QRect ScaleRect(const QRect& r, qreal s) {
  if (s == 1.0) return r;
  const QPoint topLeft = ScalePoint(r.topLeft(), s);
  const QPoint end = ScalePoint(r.topLeft() + QPoint(r.width(), r.height()), s);
  return QRect(topLeft, QSize(end.x() - topLeft.x(), end.y() - topLeft.y()));
}

}  // namespace

// In pixel units, the stored unit origin is scaled, for example (10, 5) at ratio 2 gives (20, 10).
QPoint GdiDeviceContext::Origin() const {
  return pixelUnits_ ? ScalePoint(origin_, PixelRatio()) : origin_;
}

QRegion GdiDeviceContext::ClipRegion() const {
  const qreal ratio = PixelRatio();
  // Scales each rectangle of the region with ScaleRect, so adjacent clip rectangles stay adjacent.
  if (!pixelUnits_ || ratio == 1.0) return clip_;
  QRegion scaled;
  for (const QRect& r : clip_) scaled += ScaleRect(r, ratio);
  return scaled;
}

// In pixel units, this is the image's pixel size; otherwise it is the surface's size in units. A
// painter surface has no image, so it always reports its given size.
QSize GdiDeviceContext::SurfaceSize() const {
  if (!surface_) return QSize();
  if (pixelUnits_ && PixelRatio() != 1.0 && surface_->Image() != nullptr) {
    return surface_->Image()->size();
  }
  return surface_->Size();
}

// Uses only the clip's bounding box, so a point inside can still lie outside the clip. GetPixel
// checks the region separately for that reason.
QRect GdiDeviceContext::DrawableRect() const {
  QRect area(QPoint(0, 0), SurfaceSize());
  if (hasClip_) area &= ClipRegion().boundingRect();
  return area;
}

// An image surface is reused and pointed at the bitmap's image, which the bitmap keeps owning. Any
// other surface is replaced by an image surface.
void GdiDeviceContext::RetargetToBitmap(QImage* image) {
  if (auto* imageSurface = dynamic_cast<GdiImageSurface*>(surface_.get())) {
    imageSurface->SetImage(image);
  } else {
    surface_ = std::make_unique<GdiImageSurface>(image);
  }
}

std::size_t GdiLiveContextCount() {
  ContextRegistry& registry = Contexts();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.live.size();
}

bool GdiIsLiveContext(HDC dc) {
  if (dc == nullptr) return false;
  ContextRegistry& registry = Contexts();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.live.count(dc) != 0;
}

// A null image gives no context at all, rather than a context with nothing to draw on.
HDC GdiCreateImageContext(GdiDeviceContext::Kind kind, QImage* image, const GdiDeviceCaps& caps) {
  if (image == nullptr) return nullptr;
  return Track(new GdiDeviceContext(kind, caps, std::make_unique<GdiImageSurface>(image)));
}

HDC GdiCreatePainterContext(QPainter* painter, QSize size, const GdiDeviceCaps& caps) {
  if (painter == nullptr) return nullptr;
  return Track(new GdiDeviceContext(GdiDeviceContext::Kind::Printer, caps,
                                    std::make_unique<GdiPainterSurface>(painter, size)));
}

HDC GdiCreateContext(GdiDeviceContext::Kind kind, const GdiDeviceCaps& caps,
                     std::unique_ptr<GdiSurface> surface) {
  return Track(new GdiDeviceContext(kind, caps, std::move(surface)));
}

// The bitmap is made and selected while the limits are still the defaults. If either step fails,
// the context and the bitmap are both released and null is returned.
HDC GdiCreateTestContext(int width, int height, const GdiDeviceCaps& caps,
                         const GdiDeviceLimits& limits) {
  HDC dc = Track(new GdiDeviceContext(GdiDeviceContext::Kind::Memory, caps,
                                      std::make_unique<GdiImageSurface>(nullptr)));
  // The bitmap is made before the limits apply, so a device that refuses bitmaps still has
  // one to draw on.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (bitmap != nullptr) SelectObject(dc, bitmap);
  if (bitmap == nullptr || dc->bitmap != bitmap) {
    DeleteDC(dc);
    DeleteObject(bitmap);
    return nullptr;
  }
  // Recorded so that the destructor deletes the bitmap.
  dc->ownedBitmap = bitmap;
  dc->Limits() = limits;
  return dc;
}

void GdiSetWindowContextProvider(GdiGetWindowDC get, GdiReleaseWindowDC release) {
  g_getWindowDC = get;
  g_releaseWindowDC = release;
}

// Windows go to the registered provider. With no window, the result is a screen context without a
// surface: Paint returns false there, FillRect succeeds without effect, and BitBlt to it returns
// TRUE.
HDC GetDC(HWND window) {
  if (window != nullptr) {
    return g_getWindowDC != nullptr ? g_getWindowDC(window) : nullptr;
  }
  // The screen: nothing visible to draw on; it serves as the reference device.
  return Track(new GdiDeviceContext(GdiDeviceContext::Kind::Screen, GdiDisplayCaps(), nullptr));
}

// Without a window or a provider, the context is deleted here, and 1 or 0 reports whether it was
// live.
int ReleaseDC(HWND window, HDC dc) {
  if (window != nullptr && g_releaseWindowDC != nullptr) {
    return g_releaseWindowDC(window, dc);
  }
  return DeleteDC(dc) ? 1 : 0;
}

// With a null dc, the new context gets the display's current capabilities and no limits. Otherwise
// it inherits the capabilities and limits of dc, and a dc that is not live or refuses compatible
// contexts gives null.
HDC CreateCompatibleDC(HDC dc) {
  GdiDeviceCaps caps = GdiDisplayCaps();
  GdiDeviceLimits limits;
  if (dc != nullptr) {
    if (!GdiIsLiveContext(dc) || dc->Limits().refuseCompatibleContext) return nullptr;
    caps = dc->Caps();
    limits = dc->Limits();
  }
  auto* made = new GdiDeviceContext(GdiDeviceContext::Kind::Memory, caps,
                                    std::make_unique<GdiImageSurface>(nullptr));
  made->Limits() = limits;
  Track(made);
  // A fresh memory context draws on a 1 x 1 bitmap of its own until one is selected.
  HBITMAP initial = nullptr;
  {
    // The limits are cleared for a moment so that refuseBitmapCreation or refuseBitmapSelection
    // cannot stop the initial bitmap, then they are put back.
    GdiDeviceLimits saved = made->Limits();
    made->Limits() = GdiDeviceLimits{};
    initial = CreateCompatibleBitmap(made, 1, 1);
    if (initial != nullptr) SelectObject(made, initial);
    made->Limits() = saved;
  }
  // May be null if the bitmap could not be made; the context then has no image, and drawing on it
  // fails.
  made->ownedBitmap = initial;
  return made;
}

// Unregisters before deleting, so a second DeleteDC on the same handle returns FALSE.
BOOL DeleteDC(HDC dc) {
  if (!Untrack(dc)) return FALSE;
  delete dc;
  return TRUE;
}

// Returns 0 for a context that is not live and for any index not listed.
int GetDeviceCaps(HDC dc, int index) {
  if (!GdiIsLiveContext(dc)) return 0;
  const GdiDeviceCaps& caps = dc->Caps();
  switch (index) {
    case TECHNOLOGY: return caps.technology;
    case HORZSIZE: return caps.horzSize;
    case VERTSIZE: return caps.vertSize;
    case HORZRES: return caps.horzRes;
    case VERTRES: return caps.vertRes;
    case BITSPIXEL: return caps.bitsPixel;
    case PLANES: return caps.planes;
    case NUMCOLORS: return caps.numColors;
    case RASTERCAPS: return caps.rasterCaps;
    case LOGPIXELSX: return caps.logPixelsX;
    case LOGPIXELSY: return caps.logPixelsY;
    case SIZEPALETTE: return caps.sizePalette;
    case PHYSICALWIDTH: return caps.physicalWidth;
    case PHYSICALHEIGHT: return caps.physicalHeight;
    case PHYSICALOFFSETX: return caps.physicalOffsetX;
    case PHYSICALOFFSETY: return caps.physicalOffsetY;
    default: return 0;
  }
}

// Bitmaps go only into memory contexts. Selecting the bitmap that is already selected returns it
// unchanged. A bitmap held by another context is refused, and the result is null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!GdiIsLiveContext(dc)) return nullptr;
  if (GdiBitmap* bitmap = gdi::FindBitmap(object)) {
    if (dc->ContextKind() != GdiDeviceContext::Kind::Memory || dc->Limits().refuseBitmapSelection) {
      return nullptr;
    }
    if (object == dc->bitmap) return object;
    // A bitmap is drawn on through one context at a time.
    if (bitmap->selections > 0) return nullptr;
    HBITMAP previous = dc->bitmap;
    Deselect(previous);
    Select(object);
    dc->bitmap = object;
    dc->RetargetToBitmap(&bitmap->image);
    return previous;
  }
  if (gdi::FindFont(object) != nullptr) {
    // A null font is reported as the default font's handle, so the caller can select the returned
    // value again later.
    HGDIOBJ previous = dc->font != nullptr ? dc->font : GdiDefaultFont();
    Deselect(dc->font);
    Select(object);
    dc->font = object;
    return previous;
  }
  if (gdi::FindBrush(object) != nullptr) {
    HBRUSH previous = dc->brush;
    Deselect(previous);
    Select(object);
    dc->brush = object;
    return previous;
  }
  // Any object that is not a bitmap, font or brush is rejected; palettes go through SelectPalette.
  return nullptr;
}

// The third argument is ignored, and the previous palette is returned.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL /*forceBackground*/) {
  if (!GdiIsLiveContext(dc) || gdi::FindPalette(palette) == nullptr) return nullptr;
  HPALETTE previous = dc->palette;
  Deselect(previous);
  Select(palette);
  dc->palette = palette;
  return previous;
}

// Has an effect only on palette devices. Another palette's first 236 entries replace the shared
// realised colours. The return value is the logical palette's full size: a 300-entry palette
// stores 236 and returns 300.
UINT RealizePalette(HDC dc) {
  if (!GdiIsLiveContext(dc)) return 0;
  if ((dc->Caps().rasterCaps & RC_PALETTE) == 0) return 0;
  GdiPalette* palette = gdi::FindPalette(dc->palette);
  if (palette == nullptr) return 0;
  // The stock palette holds only the reserved colours, which are always there.
  if (dc->palette != GetStockObject(DEFAULT_PALETTE)) {
    constexpr std::size_t kFreeEntries = 236;
    DisplayState& display = Display();
    std::lock_guard<std::mutex> guard(display.lock);
    const std::size_t n = std::min(palette->entries.size(), kFreeEntries);
    display.realised.assign(palette->entries.begin(), palette->entries.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return static_cast<UINT>(palette->entries.size());
}

// Null entries asks for the size, which is 256. The count is clamped, so start 250 with count 10
// gives 6.
UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* entries) {
  if (!GdiIsLiveContext(dc) || (dc->Caps().rasterCaps & RC_PALETTE) == 0) return 0;
  constexpr UINT kSystemEntries = 256;
  if (entries == nullptr) return kSystemEntries;
  if (start >= kSystemEntries) return 0;
  // The system palette: the twenty reserved colours split at both ends, and the last
  // realised palette's colours (or black) between them.
  const auto* reserved = gdi::FindPalette(GetStockObject(DEFAULT_PALETTE));
  DisplayState& display = Display();
  std::lock_guard<std::mutex> guard(display.lock);
  const std::vector<PALETTEENTRY>& realised = display.realised;
  const UINT n = std::min(count, kSystemEntries - start);
  for (UINT i = 0; i < n; ++i) {
    const UINT slot = start + i;
    PALETTEENTRY entry{0, 0, 0, 0};
    // Slots 0 to 9 take the first ten reserved colours. Slots 246 to 255 take the last ten, so
    // slot 250 reads reserved entry 14. Slot 12 reads realised[2], or black when fewer colours
    // were realised.
    if (slot < 10) {
      entry = reserved->entries[slot];
    } else if (slot >= 246) {
      entry = reserved->entries[slot - 236];
    } else if (slot - 10 < realised.size()) {
      entry = realised[slot - 10];
      // Flags from the logical palette are cleared in the reported entry.
      entry.peFlags = 0;
    }
    entries[i] = entry;
  }
  return n;
}

int SetStretchBltMode(HDC dc, int mode) {
  // Modes outside BLACKONWHITE to HALFTONE are rejected with 0 and leave the mode unchanged.
  if (!GdiIsLiveContext(dc) || mode < BLACKONWHITE || mode > HALFTONE) return 0;
  const int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC dc) { return GdiIsLiveContext(dc) ? dc->stretchMode : 0; }

// Checks in device coordinates first, then reads the first pixel the unit covers. At ratio 2, unit
// (3, 4) reads pixel (6, 8). Alpha is dropped from the result.
COLORREF GetPixel(HDC dc, int x, int y) {
  if (!GdiIsLiveContext(dc)) return CLR_INVALID;
  QImage* image = dc->Image();
  const QPoint p = QPoint(x, y) + dc->Origin();
  if (image == nullptr || !dc->DrawableRect().contains(p)) return CLR_INVALID;
  if (dc->HasClipRegion() && !dc->ClipRegion().contains(p)) return CLR_INVALID;
  // The first of the pixels the unit covers.
  const QPoint at = ScalePoint(p, dc->UnitScale());
  if (!image->rect().contains(at)) return CLR_INVALID;
  const QRgb c = image->pixel(at);
  return RGB(static_cast<BYTE>(qRed(c)), static_cast<BYTE>(qGreen(c)), static_cast<BYTE>(qBlue(c)));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
  if (!GdiIsLiveContext(dc)) return CLR_INVALID;
  const QColor qc(GetRValue(colour), GetGValue(colour), GetBValue(colour));
  bool drawn = false;
  const QPoint p = QPoint(x, y) + dc->Origin();
  // Includes the origin because DrawableRect is in device coordinates, whereas the fill below is
  // in logical coordinates, which Paint translates.
  if (!dc->DrawableRect().contains(p)) return CLR_INVALID;
  dc->Paint([&](QPainter& painter) {
    painter.fillRect(QRect(x, y, 1, 1), qc);
    drawn = true;
  });
  // The colour comes back with its high byte masked off. CLR_INVALID means the surface offered no
  // painter.
  return drawn ? (colour & 0x00FFFFFF) : CLR_INVALID;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!GdiIsLiveContext(dc) || rect == nullptr) return 0;
  GdiBrush* found = gdi::FindBrush(brush);
  if (found == nullptr) return 0;
  // A hollow brush or an empty rectangle counts as success with nothing drawn.
  if (found->hollow || rect->right <= rect->left || rect->bottom <= rect->top) return 1;
  const QColor colour(GetRValue(found->colour), GetGValue(found->colour), GetBValue(found->colour));
  // The screen has nothing to draw on; filling it succeeds without effect.
  dc->Paint([&](QPainter& painter) {
    // RECT excludes its right and bottom edges, and QRect's two-point form includes them. Left 0
    // and right 10 therefore give the corners 0 and 9, which is 10 pixels wide.
    painter.fillRect(QRect(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1)),
                     colour);
  });
  return 1;
}

// Only SRCCOPY is supported, and the source must have an image. Zero or negative sizes succeed
// without copying.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop) {
  if (!GdiIsLiveContext(dest) || !GdiIsLiveContext(source) || rop != SRCCOPY) return FALSE;
  if (dest->Limits().refuseTransfers || (dest->Caps().rasterCaps & RC_BITBLT) == 0) return FALSE;
  QImage* from = source->Image();
  if (from == nullptr) return FALSE;
  if (width <= 0 || height <= 0) return TRUE;
  // The block's pixels, however many the source has per unit; the block keeps that ratio, so
  // that it covers width x height units of the destination.
  const qreal scale = source->UnitScale();
  // Unit coordinates become source pixels. At ratio 2, a block at (1, 1) of 3 x 2 units copies
  // pixels (2, 2) of 6 x 4. The block is tagged with ratio 2, so it is drawn as 3 x 2 destination
  // units.
  const QRect area =
      ScaleRect(QRect(sourceX, sourceY, width, height).translated(source->Origin()), scale);
  // Copy first: the source and destination may be the same image.
  QImage block = from->copy(area);
  block.setDevicePixelRatio(scale);
  // The screen has no surface, so the block is copied and then discarded, and the call reports
  // success.
  if (dest->ContextKind() == GdiDeviceContext::Kind::Screen) return TRUE;
  return dest->Paint([&](QPainter& painter) {
           // Source composition replaces the destination pixels, alpha included, instead of
           // blending with them.
           painter.setCompositionMode(QPainter::CompositionMode_Source);
           painter.drawImage(QPoint(x, y), block);
         })
             ? TRUE
             : FALSE;
}
