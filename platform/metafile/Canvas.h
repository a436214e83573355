// The drawing surface both metafile players drive: it keeps the device state, maps logical
// coordinates to the destination and turns each drawing call into QPainter work. Without a
// painter it draws nothing and only collects the logical bounds of what would be drawn
// (used to size Windows metafiles that never set a window).
#pragma once

#include "platform/metafile/DeviceState.h"
#include "platform/metafile/GdiObjects.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <optional>
#include <span>
#include <vector>


namespace metafile {

// The device a metafile was recorded against: its size in pixels and in millimetres.
struct ReferenceDevice {
    double pixelsX = 1024;
    double pixelsY = 768;
    double millimetresX = 320;
    double millimetresY = 240;
};

// One ExtTextOut / TextOut call, in logical units.
struct TextRun {
    QPointF reference;
    QString text;
    std::vector<double> dx; // advance after each character; empty: the font's own advances
    std::vector<double> dy; // vertical advances (only with per-character y offsets)
    UINT options = 0;
    std::optional<QRectF> rect; // opaquing / clipping rectangle
};

class Canvas {
public:
    // SaveDC nesting deeper than this is ignored: a file cannot make the player hold an
    // unbounded stack of states.
    static constexpr std::size_t kMaxSaveDepth = 1024;

    explicit Canvas(QPainter* painter);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Windows metafiles: the logical window is mapped straight onto `dest`.
    void setWindowMapping(const QRectF& window, const QRectF& dest);
    // Enhanced metafiles: logical units map to the reference device, and the frame
    // (reference-device pixels) onto `dest`.
    void setDeviceMapping(const ReferenceDevice& device, const QRectF& frame, const QRectF& dest);

    DeviceState& state() { return m_state; }
    const DeviceState& state() const { return m_state; }
    ObjectTable& objects() { return m_objects; }
    const ReferenceDevice& referenceDevice() const { return m_device; }

    // Mapping.
    void setMapMode(int mode);
    void setWindowOrg(QPointF origin);
    void setWindowExt(QSizeF extent);
    void setViewportOrg(QPointF origin);
    void setViewportExt(QSizeF extent);
    void offsetWindowOrg(QPointF delta);
    void offsetViewportOrg(QPointF delta);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const QTransform& transform);
    void modifyWorldTransform(const QTransform& transform, int mode);
    // Logical coordinates to destination pixels, as of now.
    QTransform logicalToDest() const;
    // Reference-device pixels to destination pixels (enhanced-metafile region data).
    QTransform deviceToDest() const { return m_base; }

    // State stack.
    void saveDC();
    void restoreDC(int which);

    // Objects.
    void selectObject(const ObjectRef& object);
    void selectStockObject(DWORD index);
    QColor colour(ColorRef ref) const;

    // Lines and shapes (logical coordinates).
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void polyline(std::span<const QPointF> points);
    void polylineTo(std::span<const QPointF> points);
    void polyBezier(std::span<const QPointF> points);
    void polyBezierTo(std::span<const QPointF> points);
    void polyDraw(std::span<const QPointF> points, std::span<const BYTE> types);
    void polygon(std::span<const QPointF> points);
    void polyPolygon(const std::vector<QPolygonF>& polygons);
    void polyPolyline(const std::vector<QPolygonF>& polylines);
    void rectangle(const QRectF& r);
    void roundRect(const QRectF& r, QSizeF corner);
    void ellipse(const QRectF& r);
    enum class ArcKind { Arc, Chord, Pie, ArcTo };
    void arc(const QRectF& box, QPointF start, QPointF end, ArcKind kind);
    void angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    void setPixel(QPointF p, ColorRef colour);

    // Paths.
    void beginPath();
    void endPath();
    void closeFigure();
    void abortPath();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void flattenPath();
    void widenPath();
    void selectClipPath(int mode);

    // Clipping. Rectangles are logical; regions are destination pixels.
    void intersectClipRect(const QRectF& r);
    void excludeClipRect(const QRectF& r);
    void offsetClip(QPointF logicalDelta);
    void selectClipRegion(const std::optional<QRegion>& region, int mode);

    // Regions (destination pixels).
    void fillRegion(const QRegion& region, const std::shared_ptr<const BrushObject>& brush);
    void frameRegion(const QRegion& region, const std::shared_ptr<const BrushObject>& brush, QSizeF stroke);
    void invertRegion(const QRegion& region);
    // Region in logical units (Windows metafiles) to destination pixels.
    QRegion regionToDest(const QRegion& logical) const;
    // Region in reference-device pixels (enhanced metafiles) to destination pixels.
    QRegion deviceRegionToDest(const QRegion& device) const;

    // Text.
    void textOut(const TextRun& run);

    // Bitmaps. `source` is in bitmap pixels; `dest` is logical.
    void drawBitmap(const QRectF& dest, const QImage& image, const QRectF& source, DWORD rop);
    void patBlt(const QRectF& dest, DWORD rop);
    void alphaBlend(const QRectF& dest, const QImage& image, const QRectF& source, int constantAlpha);
    void transparentBlt(const QRectF& dest, const QImage& image, const QRectF& source, ColorRef transparent);
    void gradientRect(const QRectF& r, QColor from, QColor to, bool vertical);
    void gradientTriangle(const QPolygonF& triangle, QColor average);

    // Collected logical bounds (painter-less canvas only).
    bool hasBounds() const { return m_hasBounds; }
    const QRectF& bounds() const { return m_bounds; }
    bool sawUpwardY() const { return m_sawUpwardY; }

private:
    enum Paint { PaintStroke = 1, PaintFill = 2, PaintBoth = 3 };

    QTransform pageToDevice() const;
    bool mappingUsable(const QTransform& t) const;
    // Bounds of something drawn, logical unless `mapped` says it is in destination pixels.
    void noteBounds(const QRectF& logical, bool mapped = false);
    // Draws (or adds to the open path) a shape built in logical coordinates.
    void draw(const QPainterPath& logical, int paint);
    void paintDevicePath(const QPainterPath& device, int paint, double penScale);
    void strokeDeviceLine(const QPainterPath& device, double penScale);
    void lineSegments(std::span<const QPointF> points, bool fromCurrent, bool bezier);
    QPainterPath arcPath(const QRectF& box, QPointF start, QPointF end, ArcKind kind) const;

    bool beginPaint(bool forFill);
    void endPaint();
    void applyClip();
    QRegion fullDestRegion() const;
    QRegion rectRegion(const QRectF& logical, const QTransform& t) const;
    QRegion polygonRegion(const QPolygonF& dest, Qt::FillRule rule) const;
    void setClip(const QRegion& region);

    QPen devicePen(double penScale) const;
    bool deviceBrush(const std::shared_ptr<const BrushObject>& brush, QBrush& out) const;
    double penScale(const QTransform& t) const;

    // Sets up a block transfer from bitmap pixels `source` onto logical `dest`; false
    // when there is nothing to draw.
    bool beginBlit(const QRectF& dest, const QRectF& source, QTransform& toDest);
    void fillDevicePolygon(const QPolygonF& device, const QBrush& brush, QPainter::CompositionMode mode);

    QPainter* m_painter;
    QTransform m_outer; // the caller's: destination coordinates to device pixels
    DeviceState m_state;
    std::vector<DeviceState> m_saved;
    ObjectTable m_objects;

    bool m_windowMapping = false; // Windows metafile: window straight onto dest
    QRectF m_dest;
    ReferenceDevice m_device;
    QTransform m_base; // reference-device pixels to destination (enhanced metafiles)

    bool m_pathOpen = false;
    bool m_figureOpen = false;
    bool m_pathReady = false; // a closed path bracket waiting for fill/stroke/clip
    QPainterPath m_path;      // destination pixels
    double m_pathPenScale = 1;

    bool m_clipDirty = true;
    bool m_hasOuterClip = false;
    QRegion m_outerClip; // the caller's clip, destination pixels
    bool m_hasBounds = false;
    QRectF m_bounds;
    bool m_sawUpwardY = false;
};

// Builds the stock object with that index (0x80000000 | n), or null for an unknown index.
ObjectRef StockObject(DWORD index);

} // namespace metafile
