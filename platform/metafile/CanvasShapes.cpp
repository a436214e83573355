// Canvas: pens, brushes, raster operations, lines, shapes, paths and regions.
#include "platform/metafile/Canvas.h"

#include <QPainter>
#include <QPainterPathStroker>

#include <cmath>
#include <numbers>

namespace metafile {

namespace {

// Binary raster operation of line and fill drawing as a painter composition mode.
QPainter::CompositionMode CompositionForRop2(int rop)
{
    // Maps each binary raster operation to the matching painter raster mode. An unknown code
    // paints the pen or brush over the destination. R2Nop never gets here, because beginPaint
    // refuses it.
    switch (rop) {
    case gdi::R2Black: return QPainter::RasterOp_ClearDestination;
    case gdi::R2NotMergePen: return QPainter::RasterOp_NotSourceAndNotDestination;
    case gdi::R2MaskNotPen: return QPainter::RasterOp_NotSourceAndDestination;
    case gdi::R2NotCopyPen: return QPainter::RasterOp_NotSource;
    case gdi::R2MaskPenNot: return QPainter::RasterOp_SourceAndNotDestination;
    case gdi::R2Not: return QPainter::RasterOp_NotDestination;
    case gdi::R2XorPen: return QPainter::RasterOp_SourceXorDestination;
    case gdi::R2NotMaskPen: return QPainter::RasterOp_NotSourceOrNotDestination;
    case gdi::R2MaskPen: return QPainter::RasterOp_SourceAndDestination;
    case gdi::R2NotXorPen: return QPainter::RasterOp_NotSourceXorDestination;
    case gdi::R2MergeNotPen: return QPainter::RasterOp_NotSourceOrDestination;
    case gdi::R2MergePenNot: return QPainter::RasterOp_SourceOrNotDestination;
    case gdi::R2MergePen: return QPainter::RasterOp_SourceOrDestination;
    case gdi::R2White: return QPainter::RasterOp_SetDestination;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

// Builds an 8×8 tile, filled with the background and then the hatch lines in the foreground. An
// unknown hatch style makes the whole tile foreground.
QImage HatchImage(DWORD hatch, QColor foreground, QColor background)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    const QRgb fg = foreground.rgba();
    for (int y = 0; y < 8; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            case gdi::HatchHorizontal: on = y == 0; break;
            case gdi::HatchVertical: on = x == 0; break;
            case gdi::HatchForwardDiagonal: on = x == y; break;
            case gdi::HatchBackwardDiagonal: on = x + y == 7; break;
            case gdi::HatchCross: on = x == 0 || y == 0; break;
            case gdi::HatchDiagonalCross: on = x == y || x + y == 7; break;
            default: on = true; break;
            }
            if (on)
                line[x] = fg;
        }
    }
    return image;
}

// A one-bit pattern takes the text colour where it is black and the background colour
// where it is white.
QImage RecolourMonochrome(const QImage& pattern, QColor foreground, QColor background)
{
    QImage out = pattern.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] = qGray(line[x]) < 128 ? foreground.rgba() : background.rgba();
    }
    return out;
}

// Qt measures dash lengths in pen widths. A cosmetic pen has width 0 and counts as one pixel, so
// its lengths are effectively pixels. Solid, null and unlisted styles return an empty list, and
// the pen stays solid.
QVector<qreal> DashPattern(DWORD style, bool cosmetic)
{
    // Cosmetic pens use fixed pixel lengths; wide pens scale with their width.
    switch (style) {
    case gdi::PenDash: return cosmetic ? QVector<qreal>{18, 6} : QVector<qreal>{3, 1};
    case gdi::PenDot: return cosmetic ? QVector<qreal>{3, 3} : QVector<qreal>{1, 1};
    case gdi::PenDashDot: return cosmetic ? QVector<qreal>{9, 6, 3, 6} : QVector<qreal>{3, 1, 1, 1};
    case gdi::PenDashDotDot: return cosmetic ? QVector<qreal>{9, 3, 3, 3, 3, 3} : QVector<qreal>{3, 1, 1, 1, 1, 1};
    case gdi::PenAlternate: return {1, 1};
    default: return {};
    }
}

// The painter refuses wider pens; nothing that wide is visible as a line anyway.
constexpr double kMaxPenWidth = 30000;

} // namespace

// Length of the mapped x unit vector, so rotation does not change it. Example: a 90° turn with
// scale 2 gives m11=0, m12=2, hence 2. Only the horizontal scale is used.
double Canvas::penScale(const QTransform& t) const
{
    return std::hypot(t.m11(), t.m12());
}

QPen Canvas::devicePen(double scale) const
{
    const PenObject* p = m_state.pen.get();
    if (!p)
        return QPen(Qt::NoPen);
    const DWORD style = p->style & gdi::PenStyleMask;
    if (style == gdi::PenNull)
        return QPen(Qt::NoPen);
    QPen pen(colour(p->color));
    // Example: a pen 10 logical units wide at scale 0.2 becomes 2 pixels. At scale 0.1 it becomes
    // 1 pixel, which is below 1.5, so it is drawn cosmetic. A NaN or infinite width also ends up
    // cosmetic.
    double width = p->width * scale;
    // Anything thinner than about a pixel and a half is drawn one pixel wide, as the
    // device would.
    const bool cosmetic = !(width >= 1.5) || !std::isfinite(width);
    pen.setWidthF(cosmetic ? 0 : std::min(width, kMaxPenWidth));
    switch (p->style & gdi::PenEndCapMask) {
    case gdi::PenEndCapSquare: pen.setCapStyle(Qt::SquareCap); break;
    case gdi::PenEndCapFlat: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(cosmetic ? Qt::FlatCap : Qt::RoundCap); break;
    }
    switch (p->style & gdi::PenJoinMask) {
    case gdi::PenJoinBevel: pen.setJoinStyle(Qt::BevelJoin); break;
    case gdi::PenJoinMiter:
        pen.setJoinStyle(Qt::MiterJoin);
        pen.setMiterLimit(std::clamp(m_state.miterLimit, 1.0, 100.0));
        break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
    }
    if (style == gdi::PenUserStyle && !p->dashes.empty()) {
        QVector<qreal> dashes;
        // User dash lengths are converted to destination pixels and then to pen-width units.
        // Example: dashes {20,10} at scale 0.5 with width 5 become 10 and 5 pixels, hence {2,1}.
        // Each value is clamped to 0.01–1e4.
        const double unit = cosmetic ? 1 : std::max(width, 1.0);
        double total = 0;
        for (double d : p->dashes) {
            const double v = std::clamp(std::abs(d) * scale / unit, 0.01, 1e4);
            dashes.push_back(v);
            total += v;
        }
        if (dashes.size() % 2)
            dashes += QVector<qreal>(dashes); // an odd list alternates on and off
        // A pattern whose lengths add up to almost nothing is ignored, and the pen stays solid.
        if (total > 0.1)
            pen.setDashPattern(dashes);
    } else if (auto dashes = DashPattern(style, cosmetic); !dashes.isEmpty()) {
        pen.setDashPattern(dashes);
    }
    return pen;
}

// Returns false when nothing should be filled: no brush, or a null brush. A pattern brush with no
// image falls back to its solid colour. Monochrome patterns take the current text and background
// colours at the time of drawing.
bool Canvas::deviceBrush(const std::shared_ptr<const BrushObject>& brush, QBrush& out) const
{
    if (!brush)
        return false;
    switch (brush->style) {
    case gdi::BrushNull:
        return false;
    case gdi::BrushSolid:
        out = QBrush(colour(brush->color));
        return true;
    case gdi::BrushHatched: {
        const QColor background = m_state.bkMode == gdi::BkOpaque ? colour(m_state.bkColor) : QColor(Qt::transparent);
        out = QBrush(HatchImage(brush->hatch, colour(brush->color), background));
        return true;
    }
    case gdi::BrushPattern:
    case gdi::BrushDibPattern:
    case gdi::BrushDibPatternPt:
        if (brush->pattern.isNull()) {
            out = QBrush(colour(brush->color));
        } else if (brush->monochrome) {
            out = QBrush(RecolourMonochrome(brush->pattern, colour(m_state.textColor), colour(m_state.bkColor)));
        } else {
            out = QBrush(brush->pattern);
        }
        return true;
    default:
        out = QBrush(colour(brush->color));
        return true;
    }
}

// Returns false without a painter or with R2Nop, and callers then draw nothing. Paths reaching the
// painter are already in destination pixels, so only the caller's transform is set. Each
// successful call must be paired with endPaint.
bool Canvas::beginPaint(bool)
{
    if (!m_painter || m_state.rop2 == gdi::R2Nop)
        return false;
    applyClip();
    m_painter->setTransform(m_outer);
    m_painter->setCompositionMode(CompositionForRop2(m_state.rop2));
    m_painter->setBrushOrigin(m_dest.topLeft() + m_state.brushOrigin);
    return true;
}

void Canvas::endPaint()
{
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void Canvas::paintDevicePath(const QPainterPath& device, int paint, double scale)
{
    if (!beginPaint(paint & PaintFill))
        return;
    // The fill goes first so the outline lies on top of it. The fill rule follows the current
    // polygon fill mode.
    if (paint & PaintFill) {
        QBrush brush;
        if (deviceBrush(m_state.brush, brush)) {
            QPainterPath filled = device;
            filled.setFillRule(m_state.polyFillMode == gdi::FillWinding ? Qt::WindingFill : Qt::OddEvenFill);
            m_painter->fillPath(filled, brush);
        }
    }
    if (paint & PaintStroke) {
        const QPen pen = devicePen(scale);
        if (pen.style() != Qt::NoPen) {
            // Gaps of a styled pen show the background colour in opaque mode.
            if (pen.style() == Qt::CustomDashLine && m_state.bkMode == gdi::BkOpaque) {
                QPen gaps = pen;
                gaps.setStyle(Qt::SolidLine);
                gaps.setColor(colour(m_state.bkColor));
                m_painter->strokePath(device, gaps);
            }
            m_painter->strokePath(device, pen);
        }
    }
    endPaint();
}

// Without a painter it only records logical bounds. Inside an open path bracket, the mapped shape
// becomes its own subpath and nothing is painted. The pen scale of the last shape added is kept
// for the later stroke.
void Canvas::draw(const QPainterPath& logical, int paint)
{
    if (!m_painter) {
        noteBounds(logical.boundingRect());
        return;
    }
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    const QPainterPath device = t.map(logical);
    if (m_pathOpen) {
        m_path.addPath(device);
        // Closed shapes end the figure, so a following LineTo starts a new subpath instead of
        // joining this one.
        m_figureOpen = false;
        m_pathPenScale = penScale(t);
        return;
    }
    paintDevicePath(device, paint, penScale(t));
}

void Canvas::lineSegments(std::span<const QPointF> points, bool fromCurrent, bool bezier)
{
    if (points.empty())
        return;
    // In the "To" forms every point is a target from the current position. Otherwise the first
    // point is only the start.
    const QPointF start = fromCurrent ? m_state.currentPosition : points[0];
    const std::span<const QPointF> rest = fromCurrent ? points : points.subspan(1);
    // Example: PolyBezier with 7 points leaves 6, which makes two curves. With 6 points it leaves
    // 5, and nothing is drawn.
    if (bezier && rest.size() % 3 != 0)
        return; // a Bézier run is three points per curve
    QPainterPath logical(start);
    if (bezier) {
        for (std::size_t i = 0; i + 2 < rest.size(); i += 3)
            logical.cubicTo(rest[i], rest[i + 1], rest[i + 2]);
    } else {
        for (const QPointF& p : rest)
            logical.lineTo(p);
    }
    // The current position moves even on a bounds-only pass, so later calls measure from the right
    // place.
    if (fromCurrent)
        m_state.currentPosition = rest.empty() ? start : rest.back();
    if (!m_painter) {
        noteBounds(logical.boundingRect());
        return;
    }
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    const QPainterPath device = t.map(logical);
    if (m_pathOpen) {
        // Continue the open figure from the current position, or start a new one.
        if (!fromCurrent || !m_figureOpen)
            m_path.moveTo(device.elementAt(0));
        m_path.connectPath(device);
        m_figureOpen = true;
        m_pathPenScale = penScale(t);
        return;
    }
    // A plain polyline of one point has nothing to stroke. Inside a path it would still have
    // started a figure above.
    if (rest.empty())
        return;
    paintDevicePath(device, PaintStroke, penScale(t));
}

void Canvas::moveTo(QPointF p)
{
    m_state.currentPosition = p;
    // Ends the open figure, so the next line inside a path begins a new subpath here.
    m_figureOpen = false;
}

void Canvas::lineTo(QPointF p)
{
    const QPointF points[] = {p};
    lineSegments(points, true, false);
}

void Canvas::polyline(std::span<const QPointF> points)
{
    if (points.size() >= 2)
        lineSegments(points, false, false);
}

void Canvas::polylineTo(std::span<const QPointF> points)
{
    lineSegments(points, true, false);
}

void Canvas::polyBezier(std::span<const QPointF> points)
{
    // One curve needs a start point plus three more.
    if (points.size() >= 4)
        lineSegments(points, false, true);
}

void Canvas::polyBezierTo(std::span<const QPointF> points)
{
    lineSegments(points, true, true);
}

void Canvas::polyDraw(std::span<const QPointF> points, std::span<const BYTE> types)
{
    constexpr BYTE kClose = 0x01;
    constexpr BYTE kLineTo = 0x02;
    constexpr BYTE kBezierTo = 0x04;
    constexpr BYTE kMoveTo = 0x06;
    const std::size_t n = std::min(points.size(), types.size());
    QPainterPath logical(m_state.currentPosition);
    QPointF figureStart = m_state.currentPosition;
    for (std::size_t i = 0; i < n; ++i) {
        // The close flag is separate from the point kind, so it is masked off before the kind is
        // compared.
        const BYTE kind = types[i] & ~kClose;
        if (kind == kMoveTo) {
            logical.moveTo(points[i]);
            figureStart = points[i];
        } else if (kind == kLineTo) {
            logical.lineTo(points[i]);
        } else if (kind == kBezierTo && i + 2 < n) {
            logical.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
        } else {
            return; // a malformed type list draws nothing, as the device would refuse it
        }
        m_state.currentPosition = points[i];
        // Example: types {MoveTo, LineTo, LineTo|close} close the triangle, and the current
        // position returns to the MoveTo point.
        if (types[i] & kClose) {
            logical.closeSubpath();
            m_state.currentPosition = figureStart;
        }
    }
    draw(logical, PaintStroke);
}

void Canvas::polygon(std::span<const QPointF> points)
{
    if (points.size() < 2)
        return;
    QPainterPath logical;
    logical.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
    logical.closeSubpath();
    draw(logical, PaintBoth);
}

void Canvas::polyPolygon(const std::vector<QPolygonF>& polygons)
{
    // All polygons share one path, so the fill rule applies across them. Overlapping polygons can
    // cut holes in each other. Polygons with fewer than two points are skipped.
    QPainterPath logical;
    for (const QPolygonF& poly : polygons) {
        if (poly.size() < 2)
            continue;
        logical.addPolygon(poly);
        logical.closeSubpath();
    }
    if (!logical.isEmpty())
        draw(logical, PaintBoth);
}

void Canvas::polyPolyline(const std::vector<QPolygonF>& polylines)
{
    // The subpaths are left open, so each polyline is stroked without a closing segment.
    QPainterPath logical;
    for (const QPolygonF& poly : polylines) {
        if (poly.size() >= 2)
            logical.addPolygon(poly);
    }
    if (!logical.isEmpty())
        draw(logical, PaintStroke);
}

void Canvas::rectangle(const QRectF& r)
{
    QPainterPath logical;
    logical.addRect(r.normalized());
    draw(logical, PaintBoth);
}

void Canvas::roundRect(const QRectF& r, QSizeF corner)
{
    const QRectF n = r.normalized();
    // The corner size is the full ellipse, so it is halved into radii and capped at half the
    // rectangle. Example: a 100×50 rectangle with corner 200×20 gets rx 50 and ry 10.
    const double rx = std::min(std::abs(corner.width()) / 2, n.width() / 2);
    const double ry = std::min(std::abs(corner.height()) / 2, n.height() / 2);
    QPainterPath logical;
    logical.addRoundedRect(n, rx, ry);
    draw(logical, PaintBoth);
}

void Canvas::ellipse(const QRectF& r)
{
    QPainterPath logical;
    logical.addEllipse(r.normalized());
    draw(logical, PaintBoth);
}

QPainterPath Canvas::arcPath(const QRectF& box, QPointF start, QPointF end, ArcKind kind) const
{
    const QRectF b = box.normalized();
    const QPointF c = b.center();
    const double a = b.width() / 2;
    const double bb = b.height() / 2;
    QPainterPath path;
    if (!(a > 0) || !(bb > 0))
        return path;
    // Angles on the ellipse of the radial points, counter-clockwise from the x axis as
    // seen with y running down.
    const auto angle = [&](QPointF p) {
        // Dividing by the semi-axes gives the ellipse parameter angle that arcTo expects. y is
        // negated because y runs down. Example: box (0,0,200,100) with point (100,0) gives
        // atan2(1,0), which is 90°.
        return std::atan2(-(p.y() - c.y()) / bb, (p.x() - c.x()) / a) * 180.0 / std::numbers::pi;
    };
    const double from = angle(start);
    const double to = angle(end);
    // The drawing direction is that of the device: a mapping that flips one axis turns a
    // logical counter-clockwise arc around.
    const QTransform t = m_painter ? logicalToDest() : QTransform();
    // Without a painter the identity is used, so the arc is never treated as flipped during a
    // bounds-only pass.
    const bool flipped = t.m11() * t.m22() - t.m12() * t.m21() < 0;
    const bool counterClockwise = (m_state.arcDirection != gdi::ArcClockwise) != flipped;
    // Example: from 0° to 90° sweeps +90 counter-clockwise, or -270 clockwise. Equal angles give a
    // full 360° turn either way.
    double sweep = to - from;
    if (counterClockwise) {
        if (sweep <= 0)
            sweep += 360;
    } else if (sweep >= 0) {
        sweep -= 360;
    }
    switch (kind) {
    case ArcKind::Pie:
        // A pie starts at the centre and closes back to it. A chord closes straight from the arc's
        // end to its start.
        path.moveTo(c);
        path.arcTo(b, from, sweep);
        path.closeSubpath();
        break;
    case ArcKind::Chord:
        path.arcMoveTo(b, from);
        path.arcTo(b, from, sweep);
        path.closeSubpath();
        break;
    case ArcKind::Arc:
    case ArcKind::ArcTo:
        path.arcMoveTo(b, from);
        path.arcTo(b, from, sweep);
        break;
    }
    return path;
}

void Canvas::arc(const QRectF& box, QPointF start, QPointF end, ArcKind kind)
{
    QPainterPath logical = arcPath(box, start, end, kind);
    if (logical.isEmpty())
        return;
    // The current position moves to the arc's end.
    if (kind == ArcKind::ArcTo) {
        // A line from the current position to the arc's start, then the arc.
        QPainterPath joined(m_state.currentPosition);
        joined.connectPath(logical);
        m_state.currentPosition = logical.currentPosition();
        // Inside an open figure the arc continues that figure directly.
        if (m_pathOpen && m_figureOpen && m_painter) {
            const QTransform t = logicalToDest();
            if (mappingUsable(t))
                m_path.connectPath(t.map(joined));
            return;
        }
        draw(joined, PaintStroke);
        // After drawing, the figure is marked open so a following "To" call in a path continues
        // from the arc.
        m_figureOpen = m_pathOpen;
        return;
    }
    draw(logical, kind == ArcKind::Arc ? PaintStroke : PaintBoth);
}

void Canvas::angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees)
{
    if (!std::isfinite(radius) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees))
        return;
    // At most ten turns, which bounds the size of the path built.
    sweepDegrees = std::clamp(sweepDegrees, -3600.0, 3600.0);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arcOnly;
    arcOnly.arcMoveTo(box, startDegrees);
    arcOnly.arcTo(box, startDegrees, sweepDegrees);
    // There is always a line from the current position to the arc's start. Positive sweeps run
    // counter-clockwise, as the painter measures them.
    QPainterPath logical(m_state.currentPosition);
    logical.connectPath(arcOnly);
    m_state.currentPosition = logical.currentPosition();
    draw(logical, PaintStroke);
}

void Canvas::setPixel(QPointF p, ColorRef colourRef)
{
    if (!m_painter) {
        noteBounds(QRectF(p, QSizeF(1, 1)));
        return;
    }
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    // One logical unit, and never less than one pixel.
    const QRectF cell = t.mapRect(QRectF(p, QSizeF(1, 1)));
    const QRectF pixel(std::floor(cell.left()), std::floor(cell.top()), std::max(1.0, std::round(cell.width())),
                       std::max(1.0, std::round(cell.height())));
    applyClip();
    m_painter->setTransform(m_outer);
    m_painter->fillRect(pixel, colour(colourRef));
}

// Paths.

void Canvas::beginPath()
{
    // Any earlier path that was ready and not yet used is discarded.
    m_pathOpen = true;
    m_pathReady = false;
    m_figureOpen = false;
    m_path = QPainterPath();
}

void Canvas::endPath()
{
    // Without an open bracket this changes nothing. A bracket already closed by endPath stays
    // ready, so fillPath after endPath paints it.
    if (!m_pathOpen)
        return;
    m_pathOpen = false;
    m_pathReady = true;
    m_figureOpen = false;
}

void Canvas::closeFigure()
{
    if (m_pathOpen && m_path.elementCount() > 0) {
        m_path.closeSubpath();
        m_figureOpen = false;
    }
}

void Canvas::abortPath()
{
    m_pathOpen = false;
    m_pathReady = false;
    m_figureOpen = false;
    m_path = QPainterPath();
}

void Canvas::fillPath()
{
    endPath();
    if (m_pathReady)
        paintDevicePath(m_path, PaintFill, m_pathPenScale);
    // The ready path is always cleared afterwards, so each bracket is painted at most once.
    abortPath();
}

void Canvas::strokePath()
{
    endPath();
    if (m_pathReady)
        paintDevicePath(m_path, PaintStroke, m_pathPenScale);
    abortPath();
}

void Canvas::strokeAndFillPath()
{
    endPath();
    if (m_pathReady)
        paintDevicePath(m_path, PaintBoth, m_pathPenScale);
    abortPath();
}

void Canvas::flattenPath()
{
    // Works only on a closed bracket. Curves become polygons, and subpaths whose ends meet are
    // closed again.
    if (!m_pathReady)
        return;
    QPainterPath flat;
    for (const QPolygonF& poly : m_path.toSubpathPolygons()) {
        flat.addPolygon(poly);
        if (poly.size() > 2 && poly.isClosed())
            flat.closeSubpath();
    }
    m_path = flat;
}

void Canvas::widenPath()
{
    if (!m_pathReady)
        return;
    const QPen pen = devicePen(m_pathPenScale);
    QPainterPathStroker stroker(pen);
    // Replaces the path with the outline of a stroke by the current pen. A cosmetic pen, of width
    // 0, still gives a one-pixel outline.
    stroker.setWidth(std::max(1.0, pen.widthF()));
    m_path = stroker.createStroke(m_path);
}

void Canvas::selectClipPath(int mode)
{
    endPath();
    // Without a painter the clip is left unchanged, but the path is still consumed.
    if (m_pathReady && m_painter) {
        const Qt::FillRule rule = m_state.polyFillMode == gdi::FillWinding ? Qt::WindingFill : Qt::OddEvenFill;
        selectClipRegion(polygonRegion(m_path.toFillPolygon(), rule), mode);
    }
    abortPath();
}

// Regions.

void Canvas::fillRegion(const QRegion& region, const std::shared_ptr<const BrushObject>& brush)
{
    if (!m_painter) {
        // Regions are already in destination pixels, so bounds are recorded as mapped. The brush
        // passed in is used, not the selected one.
        noteBounds(QRectF(region.boundingRect()), true);
        return;
    }
    QBrush qbrush;
    if (!deviceBrush(brush, qbrush) || !beginPaint(true))
        return;
    QPainterPath path;
    path.addRegion(region);
    m_painter->fillPath(path, qbrush);
    endPaint();
}

void Canvas::frameRegion(const QRegion& region, const std::shared_ptr<const BrushObject>& brush, QSizeF stroke)
{
    if (!m_painter)
        return;
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    // The frame thickness in destination pixels comes from the logical stroke size times each axis
    // scale, kept between 1 and 65536.
    const int w = std::clamp(static_cast<int>(std::lround(std::abs(stroke.width() * t.m11()))), 1, 1 << 16);
    const int h = std::clamp(static_cast<int>(std::lround(std::abs(stroke.height() * t.m22()))), 1, 1 << 16);
    // Keeps only pixels whose shifts by w and h in every direction all stay inside, which erodes
    // the region. Example: a square spanning 0–100 with w=2 keeps 2–98 across, leaving a 2-pixel
    // ring to fill. Without a painter it records no bounds.
    const QRegion inner = region.intersected(region.translated(w, 0)).intersected(region.translated(-w, 0))
                              .intersected(region.translated(0, h)).intersected(region.translated(0, -h));
    fillRegion(region.subtracted(inner), brush);
}

void Canvas::invertRegion(const QRegion& region)
{
    if (!m_painter)
        return;
    applyClip();
    m_painter->setTransform(m_outer);
    // Every destination pixel under the region is inverted, whatever the brush colour. endPaint
    // then restores normal drawing.
    m_painter->setCompositionMode(QPainter::RasterOp_NotDestination);
    QPainterPath path;
    path.addRegion(region);
    m_painter->fillPath(path, Qt::white);
    endPaint();
}

} // namespace metafile
