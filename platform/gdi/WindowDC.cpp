/*
 * Keeps each context's viewport and window origins, answers clip-box queries, and draws one-pixel
 * frames and icons. It also wraps a window's surface image in a device context. Each origin setter
 * stores its point and then pushes one combined offset to the context through ApplyOrigins. Icons
 * are registered objects that hold an ARGB32 copy of a picture, and DestroyIcon deletes a handle
 * only if it is an icon.
 */
#include "platform/gdi/WindowDC.h"

#include <QImage>
#include <QPainter>
#include <QRegion>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"

namespace {

struct GdiIcon : GdiObject {
  GdiIcon() : GdiObject(Kind::Icon) {}
  // Converted when the icon is created, so drawing always has an alpha channel to blend with.
  QImage image;  // ARGB32
};

GdiIcon* FindIcon(HGDIOBJ handle) {
  GdiObject* object = gdi::Find(handle);
  return object != nullptr && object->kind == GdiObject::Kind::Icon ? static_cast<GdiIcon*>(object)
                                                                     : nullptr;
}

void ApplyOrigins(HDC dc) {
  // For example, viewport (10, 10) and window (100, 0) give an offset of (-90, 10), so logical
  // (100, 0) lands on device (10, 10).
  dc->SetOrigin(dc->viewportOrg - dc->windowOrg);
}

QColor ColourOf(COLORREF c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
  if (!GdiIsLiveContext(dc)) {
    return FALSE;
  }
  if (previous != nullptr) {
    *previous = POINT{dc->viewportOrg.x(), dc->viewportOrg.y()};
  }
  dc->viewportOrg = QPoint(x, y);
  ApplyOrigins(dc);
  return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
  if (!GdiIsLiveContext(dc) || origin == nullptr) {
    return FALSE;
  }
  *origin = POINT{dc->viewportOrg.x(), dc->viewportOrg.y()};
  return TRUE;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
  if (!GdiIsLiveContext(dc)) {
    return FALSE;
  }
  if (previous != nullptr) {
    *previous = POINT{dc->windowOrg.x(), dc->windowOrg.y()};
  }
  dc->windowOrg = QPoint(x, y);
  ApplyOrigins(dc);
  return TRUE;
}

BOOL GetWindowOrgEx(HDC dc, POINT* origin) {
  if (!GdiIsLiveContext(dc) || origin == nullptr) {
    return FALSE;
  }
  *origin = POINT{dc->windowOrg.x(), dc->windowOrg.y()};
  return TRUE;
}

int GetClipBox(HDC dc, RECT* rect) {
  if (!GdiIsLiveContext(dc) || rect == nullptr) {
    return RGN_ERROR;
  }
  QRect area = dc->DrawableRect();
  // Printer and screen contexts report their whole surface, narrowed to the clip region's bounding
  // box when one is set; other kinds use the context's drawable rectangle.
  if (dc->ContextKind() == GdiDeviceContext::Kind::Printer ||
      dc->ContextKind() == GdiDeviceContext::Kind::Screen) {
    area = QRect(QPoint(0, 0), dc->SurfaceSize());
    if (dc->HasClipRegion()) {
      area &= dc->ClipRegion().boundingRect();
    }
  }
  // Subtracting the combined origin turns the device rectangle back into logical coordinates.
  const QRect logical = area.translated(-dc->Origin());
  *rect = RECT{logical.left(), logical.top(), logical.left() + logical.width(),
               logical.top() + logical.height()};
  if (logical.isEmpty()) {
    return NULLREGION;
  }
  // A clip made of more than one rectangle counts as complex, even though only its bounding box is
  // returned.
  return dc->HasClipRegion() && dc->ClipRegion().rectCount() > 1 ? COMPLEXREGION : SIMPLEREGION;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!GdiIsLiveContext(dc) || rect == nullptr) {
    return 0;
  }
  GdiBrush* found = gdi::FindBrush(brush);
  if (found == nullptr) {
    return 0;
  }
  // A hollow brush, or an empty or inverted rectangle, draws nothing but still reports success.
  if (found->hollow || rect->right <= rect->left || rect->bottom <= rect->top) {
    return 1;
  }
  const QColor colour = ColourOf(found->colour);
  const int w = rect->right - rect->left;
  const int h = rect->bottom - rect->top;
  dc->Paint([&](QPainter& painter) {
    // Four one-pixel strips along the inner edges, top, bottom, left and right; the corners are
    // painted twice.
    painter.fillRect(QRect(rect->left, rect->top, w, 1), colour);
    painter.fillRect(QRect(rect->left, rect->bottom - 1, w, 1), colour);
    painter.fillRect(QRect(rect->left, rect->top, 1, h), colour);
    painter.fillRect(QRect(rect->right - 1, rect->top, 1, h), colour);
  });
  return 1;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT /*step*/,
                HBRUSH background, UINT flags) {
  GdiIcon* found = FindIcon(icon);
  if (!GdiIsLiveContext(dc) || found == nullptr) {
    return FALSE;
  }
  // A width or height of zero or less falls back on the picture's own size.
  const int w = width > 0 ? width : found->image.width();
  const int h = height > 0 ? height : found->image.height();
  GdiBrush* fill = background != nullptr ? gdi::FindBrush(background) : nullptr;
  // A background handle that is not a brush fails the whole call before anything is drawn.
  if (background != nullptr && fill == nullptr) {
    return FALSE;
  }
  const bool drawImage = (flags & DI_IMAGE) != 0;
  // Without DI_IMAGE only the background is filled, and the picture is skipped.
  dc->Paint([&](QPainter& painter) {
    if (fill != nullptr && !fill->hollow) {
      painter.fillRect(QRect(x, y, w, h), ColourOf(fill->colour));
    }
    if (drawImage) {
      // Scaled by nearest pixel, as a stretched block transfer would be.
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      painter.drawImage(QRect(x, y, w, h), found->image);
    }
  });
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  // The icon check makes DestroyIcon refuse handles of other kinds instead of deleting them.
  return FindIcon(icon) != nullptr ? DeleteObject(icon) : FALSE;
}

double GdiGetPixelRatio(HDC dc) {
  return GdiIsLiveContext(dc) ? dc->PixelRatio() : 1.0;
}

BOOL GdiSetPixelUnits(HDC dc, BOOL pixels) {
  if (!GdiIsLiveContext(dc)) {
    return FALSE;
  }
  const BOOL previous = dc->PixelUnits() ? TRUE : FALSE;
  // The previous setting is returned as exactly TRUE or FALSE, whatever value was stored.
  dc->SetPixelUnits(pixels != FALSE);
  return previous;
}

HICON GdiCreateIcon(const QImage& image) {
  if (image.isNull()) {
    return nullptr;
  }
  auto* icon = new GdiIcon;
  icon->image = image.convertToFormat(QImage::Format_ARGB32);
  return gdi::Register(icon);
}

const QImage* GdiIconImage(HICON icon) {
  GdiIcon* found = FindIcon(icon);
  return found != nullptr ? &found->image : nullptr;
}

HDC GdiCreateWindowContext(QImage* surface, const QRegion* clip) {
  HDC dc = GdiCreateImageContext(GdiDeviceContext::Kind::Window, surface, GdiDisplayCaps());
  // The clip is in device coordinates and is applied once, when the context is created.
  if (dc != nullptr && clip != nullptr) {
    dc->SetClipRegion(*clip);
  }
  return dc;
}
