/*
 * Plays a parsed enhanced metafile onto a Canvas. PlayEmf first gives the canvas its mapping from
 * the header's reference device and frame to the destination rectangle, and only then walks the
 * records in file order. Each record reaches the handler chain in play() as a ByteReader over that
 * record's own bytes. The first handler that claims the type handles it. Each handler reads a
 * field only after r.has confirms it lies inside the record; when a record is too short, the
 * handler still claims it and does nothing. The state, shape and path handlers are here; objects,
 * bitmaps, text and regions are handled in EmfRecordPlayerObjects.cpp.
 */
#include "platform/metafile/EmfPlayer.h"

#include "platform/metafile/EmfRecordPlayer.h"
#include "platform/metafile/RecordTypes.h"

#include <QPainter>

namespace metafile {

namespace {

// Tests a numeric range: it holds only as long as every record type numbered from PolyBezier16 to
// PolyDraw16 stores its points as pairs of 16-bit coordinates.
bool IsSixteenBit(DWORD type)
{
    return type >= emf::PolyBezier16 && type <= emf::PolyDraw16;
}

// Reads six 32-bit floats in the order m11, m12, m21, m22, dx, dy, which is the argument order of
// QTransform's affine constructor.
QTransform XFormAt(const ByteReader& r, std::size_t at)
{
    return QTransform(r.f32(at), r.f32(at + 4), r.f32(at + 8), r.f32(at + 12), r.f32(at + 16), r.f32(at + 20));
}

} // namespace

// All four values are taken together or none is: a single zero or negative value leaves the whole
// device at ReferenceDevice's defaults, so pixels and millimetres never come from different
// sources.
ReferenceDevice EmfReferenceDevice(const EmfHeader& h)
{
    ReferenceDevice device;
    if (h.devicePixelsX > 0 && h.devicePixelsY > 0 && h.deviceMillimetresX > 0 && h.deviceMillimetresY > 0) {
        device.pixelsX = h.devicePixelsX;
        device.pixelsY = h.devicePixelsY;
        device.millimetresX = h.deviceMillimetresX;
        device.millimetresY = h.deviceMillimetresY;
    }
    return device;
}

// The frame is in hundredths of a millimetre, so kx is pixels per hundredth. For example, 1920
// pixels over 320 mm gives kx = 1920 / 32000 = 0.06, and a frame right edge of 10000 (100 mm)
// lands at 600 pixels.
QRectF EmfFrameInDevicePixels(const EmfHeader& h)
{
    const ReferenceDevice d = EmfReferenceDevice(h);
    const double kx = d.pixelsX / (d.millimetresX * 100.0);
    const double ky = d.pixelsY / (d.millimetresY * 100.0);
    const QRectF frame(QPointF(h.frame.left * kx, h.frame.top * ky), QPointF(h.frame.right * kx, h.frame.bottom * ky));
    // An empty or inverted frame falls through to the bounds. Adding 1 to right and bottom turns
    // inclusive bounds 0..99 into a width of 100. The unit rectangle at the end keeps the mapping
    // from ever getting an empty source rectangle.
    if (frame.width() > 0 && frame.height() > 0)
        return frame;
    // Bounds are inclusive device pixels.
    const QRectF bounds(QPointF(h.bounds.left, h.bounds.top),
                        QPointF(static_cast<double>(h.bounds.right) + 1, static_cast<double>(h.bounds.bottom) + 1));
    if (bounds.width() > 0 && bounds.height() > 0)
        return bounds;
    return QRectF(0, 0, 1, 1);
}

// Sets no mapping itself; the caller must call setDeviceMapping first, as PlayEmf does.
void PlayEmfRecords(const EmfFile& file, Canvas& canvas)
{
    EmfRecordPlayer(file, canvas).run();
}

void PlayEmf(const EmfFile& file, QPainter& painter, const QRectF& dest)
{
    Canvas canvas(&painter);
    // The mapping has to be in place before any record plays, because every coordinate the records
    // give is mapped through it.
    canvas.setDeviceMapping(EmfReferenceDevice(file.header), EmfFrameInDevicePixels(file.header), dest);
    PlayEmfRecords(file, canvas);
}

void EmfRecordPlayer::run()
{
    // Records after the first Eof are never played, even when the list holds more.
    for (const EmfRecord& record : m_file.records) {
        if (record.type == emf::Eof)
            break;
        // The header record was already read by ReadEmfHeader and draws nothing.
        if (record.type == emf::Header)
            continue;
        // The reader covers the whole record, including its 8-byte type and size, so every handler
        // offset counts from the record's first byte and the first payload field sits at 8.
        play(record.type, ByteReader(m_file.record(record)));
    }
}

void EmfRecordPlayer::play(DWORD type, const ByteReader& r)
{
    // The order only matters if two handlers claim the same type. A type that no handler claims is
    // dropped without effect.
    if (playState(type, r) || playShapes(type, r) || playPaths(type, r) || playObjects(type, r) ||
        playBitmaps(type, r) || playText(type, r) || playRegions(type, r))
        return;
    // Anything else (comments, colour management, escapes) has no visible effect here.
}

// one means a single 4-byte operand at offset 8 fits, and two means 8 bytes fit. SaveDC takes no
// operand, so it runs whatever the record length.
bool EmfRecordPlayer::playState(DWORD type, const ByteReader& r)
{
    const auto pointAt8 = [&] { return PointLAt(r, 8); };
    const bool one = r.has(8, 4);
    const bool two = r.has(8, 8);
    switch (type) {
    case emf::SetWindowExtEx: if (two) m_canvas.setWindowExt(QSizeF(r.i32(8), r.i32(12))); break;
    case emf::SetWindowOrgEx: if (two) m_canvas.setWindowOrg(pointAt8()); break;
    case emf::SetViewportExtEx: if (two) m_canvas.setViewportExt(QSizeF(r.i32(8), r.i32(12))); break;
    case emf::SetViewportOrgEx: if (two) m_canvas.setViewportOrg(pointAt8()); break;
    case emf::SetBrushOrgEx: if (two) state().brushOrigin = pointAt8(); break;
    case emf::SetMapMode: if (one) m_canvas.setMapMode(r.i32(8)); break;
    case emf::SetBkMode: if (one) state().bkMode = r.i32(8); break;
    case emf::SetPolyFillMode: if (one) state().polyFillMode = r.i32(8); break;
    case emf::SetRop2: if (one) state().rop2 = r.i32(8); break;
    case emf::SetStretchBltMode: if (one) state().stretchBltMode = r.i32(8); break;
    case emf::SetTextAlign: if (one) state().textAlign = r.u32(8); break;
    case emf::SetTextColor: if (one) state().textColor = r.u32(8); break;
    case emf::SetBkColor: if (one) state().bkColor = r.u32(8); break;
    case emf::SetArcDirection: if (one) state().arcDirection = r.i32(8); break;
    case emf::SetMiterLimit: if (one) state().miterLimit = r.u32(8); break;
    case emf::MoveToEx: if (two) m_canvas.moveTo(pointAt8()); break;
    case emf::ScaleViewportExtEx:
    case emf::ScaleWindowExtEx:
        // Both scale records hold four signed 32-bit values at 8, 12, 16 and 20, passed on in that
        // order.
        if (r.has(8, 16)) {
            if (type == emf::ScaleViewportExtEx)
                m_canvas.scaleViewportExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
            else
                m_canvas.scaleWindowExt(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
        }
        break;
    case emf::SaveDC: m_canvas.saveDC(); break;
    case emf::RestoreDC: if (one) m_canvas.restoreDC(r.i32(8)); break;
    // 24 bytes is the six-float matrix. ModifyWorldTransform also needs its 4-byte mode at 32,
    // hence 28 bytes.
    case emf::SetWorldTransform: if (r.has(8, 24)) m_canvas.setWorldTransform(XFormAt(r, 8)); break;
    case emf::ModifyWorldTransform:
        if (r.has(8, 28))
            m_canvas.modifyWorldTransform(XFormAt(r, 8), r.i32(32));
        break;
    default:
        return false;
    }
    return true;
}

// Layout: bounds rectangle at 8 (not read), point count at 24, points from 28. Points are 4 bytes
// for the 16-bit records and 8 bytes otherwise.
void EmfRecordPlayer::polyPoints(DWORD type, const ByteReader& r)
{
    const std::size_t pointSize = IsSixteenBit(type) ? 4 : 8;
    // The count is widened to 64 bits so that count * pointSize cannot wrap before the bounds
    // check: 0xFFFFFFFF * 8 still fits.
    const std::uint64_t count = r.u32(24);
    if (!r.has(28, count * pointSize))
        return;
    std::vector<QPointF> points;
    // Memory is reserved only after the check, so a huge count in a short record allocates
    // nothing.
    points.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = 28 + static_cast<std::size_t>(i) * pointSize;
        points.emplace_back(pointSize == 4 ? QPointF(r.i16(at), r.i16(at + 2)) : PointLAt(r, at));
    }
    switch (type) {
    case emf::PolyBezier: case emf::PolyBezier16: m_canvas.polyBezier(points); break;
    case emf::Polygon: case emf::Polygon16: m_canvas.polygon(points); break;
    case emf::Polyline: case emf::Polyline16: m_canvas.polyline(points); break;
    case emf::PolyBezierTo: case emf::PolyBezierTo16: m_canvas.polyBezierTo(points); break;
    case emf::PolylineTo: case emf::PolylineTo16: m_canvas.polylineTo(points); break;
    default: break;
    }
}

// Layout: polygon count at 24, total point count at 28, one 4-byte point count per polygon from
// 32, then all points packed together.
void EmfRecordPlayer::polyPolyPoints(DWORD type, const ByteReader& r)
{
    const std::size_t pointSize = IsSixteenBit(type) ? 4 : 8;
    const std::uint64_t polys = r.u32(24);
    const std::uint64_t total = r.u32(28);
    const std::uint64_t pointsAt = 32 + 4 * polys;
    if (!r.has(32, 4 * polys) || !r.has(pointsAt, total * pointSize))
        return;
    std::vector<QPolygonF> shapes;
    shapes.reserve(static_cast<std::size_t>(polys));
    std::uint64_t used = 0;
    for (std::uint64_t k = 0; k < polys; ++k) {
        const std::uint64_t n = r.u32(32 + 4 * k);
        // used never exceeds total, so the subtraction cannot underflow. With total 5 and counts 3
        // and 4, the second count fails 4 > 5 - 3 and the whole record draws nothing. Counts that
        // sum to less than total leave the trailing points unused.
        if (n > total - used)
            return; // the counts add up to more points than the record holds
        QPolygonF poly;
        poly.reserve(static_cast<qsizetype>(n));
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::size_t at = static_cast<std::size_t>(pointsAt + (used + i) * pointSize);
            poly << (pointSize == 4 ? QPointF(r.i16(at), r.i16(at + 2)) : PointLAt(r, at));
        }
        used += n;
        shapes.push_back(std::move(poly));
    }
    if (type == emf::PolyPolygon || type == emf::PolyPolygon16)
        m_canvas.polyPolygon(shapes);
    else
        m_canvas.polyPolyline(shapes);
}

// Layout: count at 24, points from 28, then one type byte per point directly after the last point.
void EmfRecordPlayer::polyDraw(DWORD type, const ByteReader& r)
{
    const std::size_t pointSize = type == emf::PolyDraw16 ? 4 : 8;
    const std::uint64_t count = r.u32(24);
    const std::uint64_t typesAt = 28 + count * pointSize;
    if (!r.has(28, count * pointSize) || !r.has(typesAt, count))
        return;
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = 28 + static_cast<std::size_t>(i) * pointSize;
        points.emplace_back(pointSize == 4 ? QPointF(r.i16(at), r.i16(at + 2)) : PointLAt(r, at));
    }
    m_canvas.polyDraw(points, r.slice(typesAt, count));
}

bool EmfRecordPlayer::playShapes(DWORD type, const ByteReader& r)
{
    switch (type) {
    case emf::PolyBezier: case emf::Polygon: case emf::Polyline: case emf::PolyBezierTo:
    case emf::PolylineTo: case emf::PolyBezier16: case emf::Polygon16: case emf::Polyline16:
    case emf::PolyBezierTo16: case emf::PolylineTo16:
        polyPoints(type, r);
        break;
    case emf::PolyPolyline: case emf::PolyPolygon: case emf::PolyPolyline16: case emf::PolyPolygon16:
        polyPolyPoints(type, r);
        break;
    case emf::PolyDraw: case emf::PolyDraw16:
        polyDraw(type, r);
        break;
    case emf::LineTo: if (r.has(8, 8)) m_canvas.lineTo(PointLAt(r, 8)); break;
    case emf::Rectangle: if (r.has(8, 16)) m_canvas.rectangle(RectLAt(r, 8)); break;
    case emf::Ellipse: if (r.has(8, 16)) m_canvas.ellipse(RectLAt(r, 8)); break;
    case emf::RoundRect:
        if (r.has(8, 24))
            m_canvas.roundRect(RectLAt(r, 8), QSizeF(r.i32(24), r.i32(28)));
        break;
    // Bounding rectangle at 8, start point at 24, end point at 32. has(8, 32) covers exactly up to
    // byte 40.
    case emf::Arc: case emf::Chord: case emf::Pie: case emf::ArcTo: {
        if (!r.has(8, 32))
            break;
        const auto kind = type == emf::Arc ? Canvas::ArcKind::Arc
                        : type == emf::Chord ? Canvas::ArcKind::Chord
                        : type == emf::Pie ? Canvas::ArcKind::Pie : Canvas::ArcKind::ArcTo;
        m_canvas.arc(RectLAt(r, 8), PointLAt(r, 24), PointLAt(r, 32), kind);
        break;
    }
    case emf::AngleArc:
        // Centre at 8, radius as an unsigned value at 16, then start and sweep angles as floats at
        // 20 and 24.
        if (r.has(8, 20))
            m_canvas.angleArc(PointLAt(r, 8), r.u32(16), r.f32(20), r.f32(24));
        break;
    // Point at 8 and colour at 16: 12 bytes of payload.
    case emf::SetPixelV: if (r.has(8, 12)) m_canvas.setPixel(PointLAt(r, 8), r.u32(16)); break;
    default:
        return false;
    }
    return true;
}

bool EmfRecordPlayer::playPaths(DWORD type, const ByteReader& r)
{
    switch (type) {
    case emf::BeginPath: m_canvas.beginPath(); break;
    case emf::EndPath: m_canvas.endPath(); break;
    case emf::CloseFigure: m_canvas.closeFigure(); break;
    case emf::FillPath: m_canvas.fillPath(); break;
    case emf::StrokeAndFillPath: m_canvas.strokeAndFillPath(); break;
    case emf::StrokePath: m_canvas.strokePath(); break;
    case emf::FlattenPath: m_canvas.flattenPath(); break;
    case emf::WidenPath: m_canvas.widenPath(); break;
    case emf::AbortPath: m_canvas.abortPath(); break;
    // Only SelectClipPath carries an operand, its mode at 8. The other path records run whatever
    // their length.
    case emf::SelectClipPath: if (r.has(8, 4)) m_canvas.selectClipPath(r.i32(8)); break;
    default:
        return false;
    }
    return true;
}

} // namespace metafile
