// Canvas: block transfers, pattern fills and gradients.
#include "platform/metafile/Canvas.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace metafile {

namespace {

// Maps the raster operations that have a direct painter equivalent; any other code, including
// plain source copy, falls back to drawing the source over the destination.
QPainter::CompositionMode CompositionForRop3(DWORD rop)
{
    switch (rop) {
    case gdi::RopSrcPaint: return QPainter::RasterOp_SourceOrDestination;
    case gdi::RopSrcAnd: return QPainter::RasterOp_SourceAndDestination;
    case gdi::RopSrcInvert: return QPainter::RasterOp_SourceXorDestination;
    case gdi::RopSrcErase: return QPainter::RasterOp_SourceAndNotDestination;
    case gdi::RopNotSrcCopy: return QPainter::RasterOp_NotSource;
    case gdi::RopNotSrcErase: return QPainter::RasterOp_NotSourceAndNotDestination;
    case gdi::RopMergePaint: return QPainter::RasterOp_NotSourceOrDestination;
    default: return QPainter::CompositionMode_SourceOver; // copy, and the rarer mixes
    }
}

// Operations that never look at the source bitmap.
bool IsPatternOnly(DWORD rop)
{
    switch (rop) {
    case gdi::RopBlackness:
    case gdi::RopWhiteness:
    case gdi::RopPatCopy:
    case gdi::RopPatInvert:
    case gdi::RopPatPaint:
    case gdi::RopDstInvert:
    case gdi::RopDstCopy:
        return true;
    default:
        return false;
    }
}

// Rejects any transform with a non-finite entry or a zero determinant, since a zero determinant
// would collapse the bitmap to a line or a point.
bool Usable(const QTransform& t)
{
    const double det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) &&
           std::isfinite(det) && det != 0;
}

} // namespace

// Shared by drawBitmap, alphaBlend and transparentBlt. Without a painter it only records the
// logical bounds and returns false, so callers draw nothing. On true, the clip is already applied
// and `toDest` maps bitmap pixels straight to destination pixels.
bool Canvas::beginBlit(const QRectF& dest, const QRectF& source, QTransform& toDest)
{
    if (!m_painter) {
        noteBounds(dest);
        return false;
    }
    // A zero extent on either rectangle would divide by zero in the scale below. Non-finite
    // results are caught afterwards by Usable.
    if (!(source.width() != 0) || !(source.height() != 0) || !(dest.width() != 0) || !(dest.height() != 0))
        return false;
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return false;
    // Bitmap pixels -> logical destination -> destination pixels; negative extents mirror.
    toDest = QTransform::fromTranslate(-source.x(), -source.y()) *
             QTransform::fromScale(dest.width() / source.width(), dest.height() / source.height()) *
             QTransform::fromTranslate(dest.x(), dest.y()) * t;
    if (!Usable(toDest))
        return false;
    applyClip();
    return true;
}

void Canvas::drawBitmap(const QRectF& dest, const QImage& image, const QRectF& source, DWORD rop)
{
    // Pattern-only operations go through patBlt even with no image, so they still fill, or record
    // bounds, without a source.
    if (IsPatternOnly(rop)) {
        patBlt(dest, rop);
        return;
    }
    if (image.isNull())
        return;
    QTransform toDest;
    if (!beginBlit(dest, source, toDest))
        return;
    // Shrinking smooths, as a halftoning device would; enlarging keeps pixels crisp.
    const bool shrinking = std::abs(toDest.m11() * toDest.m22() - toDest.m12() * toDest.m21()) < 1.0;
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, shrinking);
    m_painter->setCompositionMode(CompositionForRop3(rop));
    // The painter draws in bitmap pixel coordinates here. The caller's transform is restored
    // straight afterwards, because other drawing expects m_outer alone.
    m_painter->setTransform(toDest * m_outer);
    m_painter->drawImage(source, image, source);
    m_painter->setTransform(m_outer);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// Takes a polygon already in destination pixels. The brush origin is offset from the destination's
// corner, so pattern tiles line up across separate calls.
void Canvas::fillDevicePolygon(const QPolygonF& device, const QBrush& brush, QPainter::CompositionMode mode)
{
    applyClip();
    m_painter->setTransform(m_outer);
    m_painter->setCompositionMode(mode);
    m_painter->setBrushOrigin(m_dest.topLeft() + m_state.brushOrigin);
    QPainterPath path;
    path.addPolygon(device);
    path.closeSubpath();
    m_painter->fillPath(path, brush);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Canvas::patBlt(const QRectF& dest, DWORD rop)
{
    if (!m_painter) {
        noteBounds(dest);
        return;
    }
    const QTransform t = logicalToDest();
    // DstCopy leaves the destination as it is, so there is nothing to paint.
    if (!mappingUsable(t) || rop == gdi::RopDstCopy)
        return;
    // Normalizing first lets a rectangle with negative extents still produce a proper polygon.
    const QPolygonF device = t.map(QPolygonF(dest.normalized()));
    switch (rop) {
    case gdi::RopBlackness:
        fillDevicePolygon(device, QBrush(Qt::black), QPainter::CompositionMode_SourceOver);
        return;
    case gdi::RopWhiteness:
        fillDevicePolygon(device, QBrush(Qt::white), QPainter::CompositionMode_SourceOver);
        return;
    case gdi::RopDstInvert:
        // NotDestination inverts each destination pixel. The white brush only gives the fill
        // something to paint.
        fillDevicePolygon(device, QBrush(Qt::white), QPainter::RasterOp_NotDestination);
        return;
    default:
        break;
    }
    QBrush brush;
    if (!deviceBrush(m_state.brush, brush))
        return;
    // PatInvert XORs the brush into the destination. Every other pattern operation, PatCopy and
    // PatPaint included, paints the brush over it.
    const auto mode = rop == gdi::RopPatInvert ? QPainter::RasterOp_SourceXorDestination
                                               : QPainter::CompositionMode_SourceOver;
    fillDevicePolygon(device, brush, mode);
}

void Canvas::alphaBlend(const QRectF& dest, const QImage& image, const QRectF& source, int constantAlpha)
{
    if (image.isNull())
        return;
    QTransform toDest;
    if (!beginBlit(dest, source, toDest))
        return;
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Example: a constant alpha of 128 gives opacity 128/255 ≈ 0.50. Out-of-range values are
    // clamped to 0 and 255 first.
    m_painter->setOpacity(std::clamp(constantAlpha, 0, 255) / 255.0);
    m_painter->setTransform(toDest * m_outer);
    m_painter->drawImage(source, image, source);
    m_painter->setTransform(m_outer);
    m_painter->setOpacity(1.0);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void Canvas::transparentBlt(const QRectF& dest, const QImage& image, const QRectF& source, ColorRef transparent)
{
    if (image.isNull())
        return;
    QTransform toDest;
    if (!beginBlit(dest, source, toDest))
        return;
    // Works on a copy: each pixel whose RGB equals the key colour, ignoring alpha, is set fully
    // transparent before drawing.
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb key = colour(transparent).rgb() & 0x00FFFFFF;
    for (int y = 0; y < keyed.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == key)
                line[x] = 0;
    }
    m_painter->setTransform(toDest * m_outer);
    m_painter->drawImage(source, keyed, source);
    m_painter->setTransform(m_outer);
}

void Canvas::gradientRect(const QRectF& r, QColor from, QColor to, bool vertical)
{
    if (!m_painter) {
        noteBounds(r);
        return;
    }
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    const QRectF n = r.normalized();
    // Uses the recorded rectangle's own top and bottom (or left and right), not the normalized
    // ones. A rectangle recorded upside down therefore still puts `from` at its first recorded
    // edge. The end points are mapped so the gradient and the fill share destination coordinates.
    const QPointF start = t.map(vertical ? QPointF(n.left(), r.top()) : QPointF(r.left(), n.top()));
    const QPointF end = t.map(vertical ? QPointF(n.left(), r.bottom()) : QPointF(r.right(), n.top()));
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    fillDevicePolygon(t.map(QPolygonF(n)), QBrush(gradient), QPainter::CompositionMode_SourceOver);
}

void Canvas::gradientTriangle(const QPolygonF& triangle, QColor average)
{
    if (!m_painter) {
        noteBounds(triangle.boundingRect());
        return;
    }
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    // Each triangle is filled with the single colour the caller passes in.
    fillDevicePolygon(t.map(triangle), QBrush(average), QPainter::CompositionMode_SourceOver);
}

} // namespace metafile
