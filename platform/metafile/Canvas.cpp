// Canvas: mapping, state stack, objects and clipping. Drawing lives in CanvasShapes.cpp,
// CanvasText.cpp and CanvasBitmaps.cpp.
#include "platform/metafile/Canvas.h"

#include <QPainter>
#include <QPaintDevice>

#include <cmath>

namespace metafile {

namespace {

// Logical units of the fixed mapping modes, in millimetres.
double MillimetresPerUnit(int mode)
{
    // Zero for every other mode; callers read that as "no fixed unit" by testing for > 0.
    switch (mode) {
    case gdi::MapLoMetric: return 0.1;
    case gdi::MapHiMetric: return 0.01;
    case gdi::MapLoEnglish: return 0.254;
    case gdi::MapHiEnglish: return 0.0254;
    case gdi::MapTwips: return 25.4 / 1440.0;
    default: return 0;
    }
}

bool Finite(const QTransform& t)
{
    // All nine entries, the perspective ones included, must be finite.
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
           std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy()) &&
           std::isfinite(t.m13()) && std::isfinite(t.m23()) && std::isfinite(t.m33());
}

ObjectRef MakePen(DWORD style, ColorRef colour)
{
    // A pen of width 0.
    return std::make_shared<const GdiObject>(PenObject{style, 0, colour, {}});
}

ObjectRef MakeBrush(DWORD style, ColorRef colour)
{
    BrushObject brush;
    brush.style = style;
    brush.color = colour;
    return std::make_shared<const GdiObject>(std::move(brush));
}

ObjectRef MakeFont(std::int32_t height, std::int32_t weight, BYTE pitchAndFamily, const char* face)
{
    FontObject font;
    font.height = height;
    font.weight = weight;
    font.pitchAndFamily = pitchAndFamily;
    font.face = QString::fromLatin1(face);
    return std::make_shared<const GdiObject>(std::move(font));
}

// Twenty fully opaque colours, built afresh on each call.
ObjectRef DefaultPalette()
{
    static const QRgb entries[] = {
        0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080,
        0xFFC0C0C0, 0xFFC0DCC0, 0xFFA6CAF0, 0xFFFFFBF0, 0xFFA0A0A4, 0xFF808080, 0xFFFF0000,
        0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
    };
    PaletteObject palette;
    palette.entries.assign(std::begin(entries), std::end(entries));
    return std::make_shared<const GdiObject>(std::move(palette));
}

} // namespace

ObjectRef StockObject(DWORD index)
{
    // Only indices with the top bit set name stock objects; the low bits pick one, and an index
    // not listed below gives an empty reference.
    if ((index & 0x80000000u) == 0)
        return {};
    constexpr BYTE kFixed = 0x31; // fixed pitch, modern family
    constexpr BYTE kSwiss = 0x22; // variable pitch, swiss family
    switch (index & 0x7FFFFFFFu) {
    case 0: return MakeBrush(gdi::BrushSolid, 0xFFFFFF);
    case 1: return MakeBrush(gdi::BrushSolid, 0xC0C0C0);
    case 2: return MakeBrush(gdi::BrushSolid, 0x808080);
    case 3: return MakeBrush(gdi::BrushSolid, 0x404040);
    case 4: return MakeBrush(gdi::BrushSolid, 0x000000);
    case 5: return MakeBrush(gdi::BrushNull, 0);
    case 6: return MakePen(gdi::PenSolid, 0xFFFFFF);
    case 7: return MakePen(gdi::PenSolid, 0x000000);
    case 8: return MakePen(gdi::PenNull, 0);
    case 10: return MakeFont(12, 400, kFixed, "Courier");
    case 11: return MakeFont(12, 400, kFixed, "Courier");
    case 12: return MakeFont(13, 400, kSwiss, "MS Sans Serif");
    case 13: return MakeFont(16, 700, kSwiss, "System");
    case 14: return MakeFont(16, 700, kSwiss, "System");
    case 15: return DefaultPalette();
    case 16: return MakeFont(16, 400, kFixed, "Fixedsys");
    case 17: return MakeFont(-11, 400, kSwiss, "MS Shell Dlg");
    case 18: return MakeBrush(gdi::BrushSolid, 0xFFFFFF);
    case 19: return MakePen(gdi::PenSolid, 0x000000);
    default: return {};
    }
}

// Starts with stock pen 7, brush 0, font 13 and palette 15. With a painter, it saves the painter's
// state for the destructor to restore and keeps the painter's transform and clip as the outer
// frame that every later clip is set within.
Canvas::Canvas(QPainter* painter) : m_painter(painter)
{
    m_state.pen = ObjectAs<PenObject>(StockObject(0x80000007));
    m_state.brush = ObjectAs<BrushObject>(StockObject(0x80000000));
    m_state.font = ObjectAs<FontObject>(StockObject(0x8000000D));
    m_state.palette = ObjectAs<PaletteObject>(StockObject(0x8000000F));
    if (m_painter) {
        // The caller's transform takes destination coordinates to the device (a context's
        // origin, say), and its clip (a window's update region) stays in force under every
        // clip the metafile sets.
        m_painter->save();
        m_outer = m_painter->transform();
        if (m_painter->hasClipping()) {
            m_outerClip = m_painter->clipRegion();
            m_hasOuterClip = true;
        }
        // Shapes are drawn without antialiasing; text keeps it.
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setRenderHint(QPainter::TextAntialiasing, true);
    }
}

Canvas::~Canvas()
{
    if (m_painter)
        m_painter->restore();
}

// Window-to-destination mapping: the base transform is the identity, and pageToDevice stretches
// the window rectangle onto dest. A zero width or height becomes 1 so that the later division
// stays finite.
void Canvas::setWindowMapping(const QRectF& window, const QRectF& dest)
{
    m_windowMapping = true;
    m_dest = dest;
    m_base = QTransform();
    m_state.mapMode = gdi::MapAnisotropic;
    m_state.windowOrg = window.topLeft();
    m_state.windowExt = QSizeF(window.width() != 0 ? window.width() : 1, window.height() != 0 ? window.height() : 1);
}

// m_base scales frame coordinates onto dest: a frame 1000 wide at x 0, drawn onto a dest 500 wide
// at x 0, gives sx 0.5 and an x offset of 0. A zero frame side counts as 1.
void Canvas::setDeviceMapping(const ReferenceDevice& device, const QRectF& frame, const QRectF& dest)
{
    m_windowMapping = false;
    m_device = device;
    m_dest = dest;
    const double fw = frame.width() != 0 ? frame.width() : 1;
    const double fh = frame.height() != 0 ? frame.height() : 1;
    const double sx = dest.width() / fw;
    const double sy = dest.height() / fh;
    m_base = QTransform(sx, 0, 0, sy, dest.left() - frame.left() * sx, dest.top() - frame.top() * sy);
}

void Canvas::setMapMode(int mode)
{
    // Out-of-range modes are ignored, leaving the current one in force.
    if (mode < gdi::MapText || mode > gdi::MapAnisotropic)
        return;
    // Windows metafiles are always stretched window-to-destination; their own mode only
    // tells which way the y axis runs.
    if (m_windowMapping) {
        // A fixed metric mode in such a file only records that y runs upward.
        if (MillimetresPerUnit(mode) > 0)
            m_sawUpwardY = true;
        return;
    }
    // Entering a scalable mode starts from the extents the previous mode implied, so the
    // scale stays what it was until the file sets its own extents; the isotropic mode
    // always starts from the low-metric ones.
    const int previous = m_state.mapMode;
    m_state.mapMode = mode;
    if (mode != gdi::MapIsotropic && mode != gdi::MapAnisotropic)
        return;
    // Example: leaving low-metric (0.1 mm) for anisotropic on a device 320 mm wide gives a window
    // extent of 3200 units. The viewport extent becomes the device's pixel width and negated pixel
    // height, so y keeps running upward.
    const double unit = mode == gdi::MapIsotropic ? MillimetresPerUnit(gdi::MapLoMetric) : MillimetresPerUnit(previous);
    if (unit > 0) {
        m_state.windowExt = QSizeF(m_device.millimetresX / unit, m_device.millimetresY / unit);
        m_state.viewportExt = QSizeF(m_device.pixelsX, -m_device.pixelsY);
    } else if (previous == gdi::MapText) {
        m_state.windowExt = QSizeF(1, 1);
        m_state.viewportExt = QSizeF(1, 1);
    }
}

void Canvas::setWindowOrg(QPointF origin)
{
    m_state.windowOrg = origin;
}

void Canvas::setWindowExt(QSizeF extent)
{
    // A zero extent is refused, as it would make every coordinate divide by zero.
    if (extent.width() == 0 || extent.height() == 0)
        return;
    // Outside window mapping, extents count only in the isotropic and anisotropic modes; in any
    // other mode the call is ignored.
    if (!m_windowMapping && m_state.mapMode != gdi::MapIsotropic && m_state.mapMode != gdi::MapAnisotropic)
        return;
    m_state.windowExt = extent;
}

void Canvas::setViewportOrg(QPointF origin)
{
    m_state.viewportOrg = origin;
}

void Canvas::setViewportExt(QSizeF extent)
{
    if (extent.width() == 0 || extent.height() == 0)
        return;
    // Unlike the window extent, the viewport extent is kept only in the scalable modes, even under
    // window mapping.
    if (m_state.mapMode != gdi::MapIsotropic && m_state.mapMode != gdi::MapAnisotropic)
        return;
    m_state.viewportExt = extent;
}

void Canvas::offsetWindowOrg(QPointF delta)
{
    m_state.windowOrg += delta;
}

void Canvas::offsetViewportOrg(QPointF delta)
{
    m_state.viewportOrg += delta;
}

void Canvas::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0)
        return;
    // Goes through setWindowExt, so a zero result or a non-scalable mode is refused the same way;
    // an extent of 1000 scaled by 1/4 becomes 250.
    setWindowExt(QSizeF(m_state.windowExt.width() * xNum / xDenom, m_state.windowExt.height() * yNum / yDenom));
}

void Canvas::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0)
        return;
    setViewportExt(QSizeF(m_state.viewportExt.width() * xNum / xDenom, m_state.viewportExt.height() * yNum / yDenom));
}

void Canvas::setWorldTransform(const QTransform& transform)
{
    // A transform with a non-finite entry or a determinant near zero is ignored, and the previous
    // world transform is kept.
    if (!Finite(transform) || std::abs(transform.determinant()) < 1e-300)
        return;
    m_state.world = transform;
}

void Canvas::modifyWorldTransform(const QTransform& transform, int mode)
{
    constexpr int kIdentity = 1;
    constexpr int kLeftMultiply = 2;
    constexpr int kRightMultiply = 3;
    constexpr int kSet = 4;
    // Qt maps points as rows, so transform * world applies transform first. Any other mode number
    // does nothing.
    switch (mode) {
    case kIdentity: m_state.world = QTransform(); break;
    case kLeftMultiply: setWorldTransform(transform * m_state.world); break;
    case kRightMultiply: setWorldTransform(m_state.world * transform); break;
    case kSet: setWorldTransform(transform); break;
    default: break;
    }
}

// Under window mapping, the window is stretched onto dest. Fixed metric modes convert units to
// pixels with y negated. Scalable modes divide the viewport extent by the window extent; isotropic
// then takes the smaller magnitude for both axes, each keeping its own sign. Any other mode uses a
// scale of 1.
QTransform Canvas::pageToDevice() const
{
    // Collecting bounds without a mapping: logical coordinates are what is wanted.
    if (!m_painter && !m_windowMapping)
        return QTransform();
    const DeviceState& s = m_state;
    if (m_windowMapping) {
        const double sx = m_dest.width() / s.windowExt.width();
        const double sy = m_dest.height() / s.windowExt.height();
        return QTransform(sx, 0, 0, sy, m_dest.left() - s.windowOrg.x() * sx, m_dest.top() - s.windowOrg.y() * sy);
    }
    double sx = 1;
    double sy = 1;
    if (const double mm = MillimetresPerUnit(s.mapMode); mm > 0) {
        // Example: low-metric on a device of 1000 pixels per 250 mm gives 0.1 * 1000 / 250 = 0.4
        // pixels per unit, with y negated.
        sx = mm * m_device.pixelsX / m_device.millimetresX;
        sy = -mm * m_device.pixelsY / m_device.millimetresY;
    } else if (s.mapMode == gdi::MapIsotropic || s.mapMode == gdi::MapAnisotropic) {
        sx = s.viewportExt.width() / s.windowExt.width();
        sy = s.viewportExt.height() / s.windowExt.height();
        if (s.mapMode == gdi::MapIsotropic) {
            // Example: sx 2 and sy -0.5 both take magnitude 0.5, giving 0.5 and -0.5.
            const double scale = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(scale, sx);
            sy = std::copysign(scale, sy);
        }
    }
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx, s.viewportOrg.y() - s.windowOrg.y() * sy);
}

QTransform Canvas::logicalToDest() const
{
    // Applied in this order: world first, then page-to-device, then the frame-to-destination base.
    return m_state.world * pageToDevice() * m_base;
}

// Rejects non-finite, perspective and singular transforms, which the clip helpers cannot turn into
// regions.
bool Canvas::mappingUsable(const QTransform& t) const
{
    if (!Finite(t) || t.type() == QTransform::TxProject)
        return false;
    const double det = t.m11() * t.m22() - t.m12() * t.m21();
    return std::isfinite(det) && det != 0;
}

void Canvas::noteBounds(const QRectF& logical, bool mapped)
{
    // mapped means the rectangle is already in destination coordinates.
    const QRectF r = mapped ? logical.normalized() : logicalToDest().mapRect(logical.normalized());
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.right()) || !std::isfinite(r.bottom()))
        return;
    // Drawing while a fixed metric mode is in force also records that y runs upward.
    if (MillimetresPerUnit(m_state.mapMode) > 0)
        m_sawUpwardY = true;
    // A point-sized shape still counts, so united() (which ignores empty rectangles) is
    // not used.
    if (!m_hasBounds) {
        m_bounds = r;
        m_hasBounds = true;
        return;
    }
    m_bounds.setLeft(std::min(m_bounds.left(), r.left()));
    m_bounds.setTop(std::min(m_bounds.top(), r.top()));
    m_bounds.setRight(std::max(m_bounds.right(), r.right()));
    m_bounds.setBottom(std::max(m_bounds.bottom(), r.bottom()));
}

void Canvas::saveDC()
{
    // Saves beyond kMaxSaveDepth are ignored.
    if (m_saved.size() >= kMaxSaveDepth)
        return;
    m_saved.push_back(m_state);
}

void Canvas::restoreDC(int which)
{
    const auto depth = static_cast<std::int64_t>(m_saved.size());
    std::int64_t keep;
    // Example with three saves: -1 keeps 2 and restores the third, while 1 keeps 0 and restores
    // the first. The restored entry and every later one are discarded.
    if (which < 0)
        keep = depth + which; // relative: -1 is the most recent save
    else if (which > 0)
        keep = static_cast<std::int64_t>(which) - 1; // absolute: 1 is the first save
    else
        return;
    if (keep < 0 || keep >= depth)
        return;
    m_state = m_saved[static_cast<std::size_t>(keep)];
    m_saved.resize(static_cast<std::size_t>(keep));
    // The restored state may carry a different clip, so the painter's clip must be applied again.
    m_clipDirty = true;
}

void Canvas::selectObject(const ObjectRef& object)
{
    // A region object is not kept as current state; it replaces the clip after conversion from
    // logical to destination coordinates.
    if (!object)
        return;
    if (auto pen = ObjectAs<PenObject>(object))
        m_state.pen = pen;
    else if (auto brush = ObjectAs<BrushObject>(object))
        m_state.brush = brush;
    else if (auto font = ObjectAs<FontObject>(object))
        m_state.font = font;
    else if (auto palette = ObjectAs<PaletteObject>(object))
        m_state.palette = palette;
    else if (auto region = ObjectAs<RegionObject>(object))
        selectClipRegion(regionToDest(region->region), gdi::RgnCopy);
}

void Canvas::selectStockObject(DWORD index)
{
    selectObject(StockObject(index));
}

QColor Canvas::colour(ColorRef ref) const
{
    // A high byte of 1 selects a palette index held in the low 16 bits, and an index outside the
    // current palette gives black. Otherwise the low three bytes are red, green and blue from the
    // lowest byte up, so 0x0000FF is red.
    if ((ref >> 24) == 1) {
        const std::size_t index = ref & 0xFFFF;
        if (m_state.palette && index < m_state.palette->entries.size())
            return QColor::fromRgb(m_state.palette->entries[index] | 0xFF000000u);
        return QColor(0, 0, 0);
    }
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

// Clipping.

QRegion Canvas::fullDestRegion() const
{
    // With a painter, this is the whole device mapped back through the outer transform into the
    // coordinates clips are kept in; if that transform cannot be inverted, the device rectangle is
    // used as it is. Without a painter, it is a square of side 2^30 centred on the origin.
    if (m_painter && m_painter->device()) {
        const QRect device(0, 0, m_painter->device()->width(), m_painter->device()->height());
        bool invertible = false;
        const QTransform back = m_outer.inverted(&invertible);
        return QRegion(invertible ? back.mapRect(device) : device);
    }
    return QRegion(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
}

namespace {

int ClampToInt(double v)
{
    // A limit of 2^29 keeps a region built from two clamped values within int range. NaN fails
    // both comparisons and goes to the negative limit.
    constexpr double kLimit = 1 << 29;
    if (!(v > -kLimit))
        return -(1 << 29);
    if (!(v < kLimit))
        return 1 << 29;
    return static_cast<int>(std::lround(v));
}

QPolygon ToInts(const QPolygonF& polygon)
{
    QPolygon out;
    out.reserve(polygon.size());
    for (const QPointF& p : polygon)
        out << QPoint(ClampToInt(p.x()), ClampToInt(p.y()));
    return out;
}

} // namespace

// A logical rectangle as destination pixels: exact for axis-aligned mappings, a polygon
// otherwise.
QRegion Canvas::rectRegion(const QRectF& logical, const QTransform& t) const
{
    const QRectF n = logical.normalized();
    // Translation and scale keep the rectangle axis-aligned. QRect's right and bottom are
    // inclusive, hence the minus one: a destination span from 10 to 20 covers pixels 10 through
    // 19.
    if (t.type() <= QTransform::TxScale) {
        const QRectF d = t.mapRect(n);
        const int l = ClampToInt(d.left());
        const int top = ClampToInt(d.top());
        const int r = ClampToInt(d.right());
        const int b = ClampToInt(d.bottom());
        return QRegion(QRect(QPoint(l, top), QPoint(r - 1, b - 1)));
    }
    // Rotation or shear turns the rectangle into a polygon.
    return polygonRegion(t.map(QPolygonF(n)), Qt::OddEvenFill);
}

// Qt gives up on polygon regions of more than about 100,000 rows, losing memory as it
// does, and one of many thousand rows makes every later paint slow. Outside the picture a
// clip changes nothing, so a polygon reaching beyond a small margin around it is cut there.
QRegion Canvas::polygonRegion(const QPolygonF& dest, Qt::FillRule rule) const
{
    constexpr int kMargin = 256;
    // The picture's bounds, widened by 256 pixels on every side.
    const QRect reach = fullDestRegion().boundingRect().adjusted(-kMargin, -kMargin, kMargin, kMargin);
    const QPolygon points = ToInts(dest);
    // Most polygons fit and are used directly; only oversized ones pay for the path intersection.
    if (reach.contains(points.boundingRect()))
        return QRegion(points, rule);
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.setFillRule(rule);
    QPainterPath box;
    box.addRect(QRectF(reach));
    const QPainterPath cut = path.intersected(box);
    // The intersected path is flattened back into one polygon that keeps its fill rule.
    return QRegion(ToInts(cut.toFillPolygon()), cut.fillRule());
}

void Canvas::setClip(const QRegion& region)
{
    // Every clip change reaches the painter later, through applyClip, by way of m_clipDirty.
    m_state.hasClip = true;
    m_state.clip = region;
    m_clipDirty = true;
}

void Canvas::intersectClipRect(const QRectF& r)
{
    const QTransform t = logicalToDest();
    // Without a painter, or with an unusable mapping, the clip is left as it was.
    if (!m_painter || !mappingUsable(t))
        return;
    const QRegion region = rectRegion(r, t);
    setClip(m_state.hasClip ? m_state.clip.intersected(region) : region);
}

void Canvas::excludeClipRect(const QRectF& r)
{
    const QTransform t = logicalToDest();
    if (!m_painter || !mappingUsable(t))
        return;
    const QRegion region = rectRegion(r, t);
    // With no clip yet, the rectangle is cut out of the full destination region.
    setClip((m_state.hasClip ? m_state.clip : fullDestRegion()).subtracted(region));
}

void Canvas::offsetClip(QPointF logicalDelta)
{
    if (!m_state.hasClip)
        return;
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    // Mapping the origin and subtracting it leaves only the scaled part of the delta: a scale of 2
    // turns a logical (5, 0) into 10 pixels.
    const QPointF d = t.map(logicalDelta) - t.map(QPointF(0, 0));
    QRegion moved = m_state.clip;
    moved.translate(ClampToInt(d.x()), ClampToInt(d.y()));
    setClip(moved);
}

void Canvas::selectClipRegion(const std::optional<QRegion>& region, int mode)
{
    if (!m_painter)
        return;
    // Copy with no region removes the clip; the combining modes do nothing when there is no
    // region.
    if (mode == gdi::RgnCopy) {
        if (!region) {
            m_state.hasClip = false;
            m_state.clip = QRegion();
            m_clipDirty = true;
        } else {
            setClip(*region);
        }
        return;
    }
    if (!region)
        return;
    // Combining with no clip yet starts from the full destination region, so OR with any region
    // gives that full region.
    const QRegion current = m_state.hasClip ? m_state.clip : fullDestRegion();
    switch (mode) {
    case gdi::RgnAnd: setClip(current.intersected(*region)); break;
    case gdi::RgnOr: setClip(current.united(*region)); break;
    case gdi::RgnXor: setClip(current.xored(*region)); break;
    case gdi::RgnDiff: setClip(current.subtracted(*region)); break;
    default: break;
    }
}

QRegion Canvas::regionToDest(const QRegion& logical) const
{
    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return {};
    QRegion out;
    // Converted rectangle by rectangle; under rotation each rectangle becomes its own polygon, and
    // the union is built from those.
    for (const QRect& r : logical)
        out += rectRegion(QRectF(r), t);
    return out;
}

// Device coordinates skip the world and page transforms and pass through m_base alone.
QRegion Canvas::deviceRegionToDest(const QRegion& device) const
{
    QRegion out;
    for (const QRect& r : device)
        out += rectRegion(QRectF(r), m_base);
    return out;
}

void Canvas::applyClip()
{
    if (!m_painter || !m_clipDirty)
        return;
    // Clip regions are kept in outer coordinates, so the painter's transform is set back to
    // m_outer before a region is given to it.
    m_painter->setTransform(m_outer);
    // The metafile clip is intersected with the caller's clip. With no metafile clip, the caller's
    // clip applies alone; with neither, clipping is switched off.
    if (m_state.hasClip)
        m_painter->setClipRegion(m_hasOuterClip ? m_state.clip.intersected(m_outerClip) : m_state.clip);
    else if (m_hasOuterClip)
        m_painter->setClipRegion(m_outerClip);
    else
        m_painter->setClipping(false);
    m_clipDirty = false;
}

} // namespace metafile
