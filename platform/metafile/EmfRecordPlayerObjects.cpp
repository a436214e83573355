// Enhanced-metafile records that create and use objects: pens, brushes, fonts, palettes,
// bitmaps, text and regions.
#include "platform/metafile/EmfRecordPlayer.h"

#include "platform/metafile/RecordTypes.h"
#include "platform/metafile/TextCodec.h"

#include <cmath>

namespace metafile {

namespace {

constexpr std::size_t kRegionHeaderSize = 32;
constexpr std::size_t kEmrTextSize = 40;

} // namespace

// With no palette selected, the palette pointer stays null. Otherwise it points at the selected
// palette's entries, so the options are used right away rather than kept.
DibDecodeOptions EmfRecordPlayer::dibOptions(UINT usage) const
{
    DibDecodeOptions options;
    options.usage = usage;
    if (m_canvas.state().palette)
        options.palette = &m_canvas.state().palette->entries;
    return options;
}

// The bitmap described by the (offBmi, cbBmi, offBits, cbBits) fields at `offBmiAt`.
QImage EmfRecordPlayer::bitmapAt(const ByteReader& r, std::size_t offBmiAt, std::size_t usageAt, bool keepAlpha,
                                 DibHeader* header, std::int32_t rows) const
{
    // The offsets count from the record's first byte. Only an empty info slice is refused here;
    // whether the bits are enough is left to DecodeDib.
    const std::span<const BYTE> info = r.slice(r.u32(offBmiAt), r.u32(offBmiAt + 4));
    const std::span<const BYTE> bits = r.slice(r.u32(offBmiAt + 8), r.u32(offBmiAt + 12));
    if (info.empty())
        return {};
    DibDecodeOptions options = dibOptions(r.u32(usageAt));
    options.keepAlpha = keepAlpha;
    options.rowsOverride = rows;
    // The header is read only when a caller wants it, for its topDown flag; a header that fails to
    // read refuses the image before any decoding.
    if (header && !ReadDibHeader(info, options.usage, *header))
        return {};
    return DecodeDib(info, bits, options);
}

std::optional<QRegion> EmfRecordPlayer::regionAt(const ByteReader& r, std::size_t sizeAt, std::size_t dataAt) const
{
    const std::uint64_t size = r.u32(sizeAt);
    // Region data is a 32-byte header, whose rectangle count is at 8, followed by the rectangles
    // at 16 bytes each.
    if (size < kRegionHeaderSize || !r.has(dataAt, size))
        return std::nullopt;
    const ByteReader data(r.slice(dataAt, size));
    const std::uint64_t count = data.u32(8);
    if (!data.has(kRegionHeaderSize, count * 16))
        return std::nullopt;
    std::vector<QRect> rects;
    rects.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = kRegionHeaderSize + static_cast<std::size_t>(i) * 16;
        const std::int64_t left = data.i32(at);
        const std::int64_t top = data.i32(at + 4);
        const std::int64_t right = data.i32(at + 8);
        const std::int64_t bottom = data.i32(at + 12);
        // Empty, inverted or far-off rectangles are skipped rather than failing the region. The
        // ±2^28 limit keeps the int casts and the -1 below in range.
        constexpr std::int64_t kLimit = 1 << 28;
        if (right <= left || bottom <= top || left < -kLimit || top < -kLimit || right > kLimit || bottom > kLimit)
            continue;
        // Exclusive right and bottom become QRect's inclusive corner: (0, 0, 4, 3) becomes
        // QPoint(0, 0) to QPoint(3, 2), a 4×3 block.
        rects.emplace_back(QPoint(static_cast<int>(left), static_cast<int>(top)),
                           QPoint(static_cast<int>(right - 1), static_cast<int>(bottom - 1)));
    }
    return m_canvas.deviceRegionToDest(RegionFromRects(rects));
}

void EmfRecordPlayer::createFont(const ByteReader& r)
{
    // Object index at 8, then the font fields from 12. has(12, 28) covers through byte 40, so the
    // face name is optional.
    if (!r.has(12, 28))
        return;
    FontObject font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.orientation = r.i32(24);
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charSet = r.u8(35);
    // Bytes 36 to 38 are not read.
    font.pitchAndFamily = r.u8(39);
    // The face name is up to 32 UTF-16 units from 40. It stops at the first zero or at the end of
    // the record.
    for (std::size_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
        const char16_t c = r.u16(40 + 2 * i);
        if (c == 0)
            break;
        font.face.append(QChar(c));
    }
    // Putting at an index that is already in use replaces the object stored there.
    m_canvas.objects().put(r.u32(8), std::make_shared<const GdiObject>(std::move(font)));
}

void EmfRecordPlayer::createPen(const ByteReader& r, bool extended)
{
    PenObject pen;
    if (!extended) {
        // Style at 12, width as the x of a point at 16 (the y at 20 is unused), colour at 24.
        if (!r.has(8, 20))
            return;
        pen.style = r.u32(12);
        pen.width = r.i32(16);
        pen.color = r.u32(24);
    } else {
        // Extended layout: bitmap fields 12..27, style 28, width 32, brush style 36, colour 40,
        // hatch 44, dash entry count 48, dashes from 52.
        if (!r.has(8, 44))
            return;
        pen.style = r.u32(28);
        pen.width = r.u32(32);
        const DWORD brushStyle = r.u32(36);
        pen.color = r.u32(40);
        // A null brush replaces only the line-style bits with PenNull; the other style bits stay.
        if (brushStyle == gdi::BrushNull)
            pen.style = (pen.style & ~DWORD{gdi::PenStyleMask}) | gdi::PenNull;
        // Cosmetic pens are one pixel wide whatever width they name.
        if (!(pen.style & gdi::PenGeometric))
            pen.width = 0;
        const std::uint64_t entries = r.u32(48);
        // Dashes are kept only for a user style whose whole entry array fits in the record, and
        // then only the first 64. An array that does not fit yields no dashes at all.
        if ((pen.style & gdi::PenStyleMask) == gdi::PenUserStyle && r.has(52, entries * 4)) {
            for (std::uint64_t i = 0; i < entries && i < 64; ++i)
                pen.dashes.push_back(r.u32(52 + static_cast<std::size_t>(i) * 4));
        }
    }
    m_canvas.objects().put(r.u32(8), std::make_shared<const GdiObject>(std::move(pen)));
}

void EmfRecordPlayer::createPatternBrush(const ByteReader& r, bool monochrome)
{
    // Index at 8, usage at 12, bitmap fields at 16..31.
    if (!r.has(8, 24))
        return;
    BrushObject brush;
    brush.style = gdi::BrushDibPatternPt;
    // A bitmap that fails to decode still stores the brush, with a null pattern.
    brush.pattern = bitmapAt(r, 16, 12);
    brush.monochrome = monochrome;
    m_canvas.objects().put(r.u32(8), std::make_shared<const GdiObject>(std::move(brush)));
}

bool EmfRecordPlayer::playObjects(DWORD type, const ByteReader& r)
{
    ObjectTable& objects = m_canvas.objects();
    switch (type) {
    case emf::SelectObject:
    case emf::SelectPalette:
        if (r.has(8, 4)) {
            const DWORD index = r.u32(8);
            // A set high bit marks a stock object number rather than a table slot.
            if (index & 0x80000000u)
                m_canvas.selectStockObject(index);
            else
                m_canvas.selectObject(objects.get(index));
        }
        break;
    case emf::DeleteObject:
        if (r.has(8, 4))
            objects.remove(r.u32(8));
        break;
    case emf::CreatePen: createPen(r, false); break;
    case emf::ExtCreatePen: createPen(r, true); break;
    case emf::CreateBrushIndirect:
        if (r.has(8, 16)) {
            BrushObject brush;
            brush.style = r.u32(12);
            brush.color = r.u32(16);
            brush.hatch = r.u32(20);
            objects.put(r.u32(8), std::make_shared<const GdiObject>(std::move(brush)));
        }
        break;
    case emf::CreateDibPatternBrushPt: createPatternBrush(r, false); break;
    case emf::CreateMonoBrush: createPatternBrush(r, true); break;
    case emf::ExtCreateFontIndirectW: createFont(r); break;
    case emf::CreatePalette:
        if (r.has(8, 8)) {
            PaletteObject palette;
            // The palette version is at 12 and the count at 14. Each entry is 4 bytes, red, green,
            // blue and an unread flags byte, starting at 16. Entries past the record's end are
            // dropped, so the palette can hold fewer than count.
            const std::size_t count = r.u16(14);
            for (std::size_t i = 0; i < count && r.has(16 + 4 * i, 4); ++i)
                palette.entries.push_back(qRgb(r.u8(16 + 4 * i), r.u8(17 + 4 * i), r.u8(18 + 4 * i)));
            objects.put(r.u32(8), std::make_shared<const GdiObject>(std::move(palette)));
        }
        break;
    case emf::SetPaletteEntries:
        if (r.has(8, 12)) {
            auto old = ObjectAs<PaletteObject>(objects.get(r.u32(8)));
            if (!old)
                break;
            // Stored objects are const, so the change is made on a copy that is put back under the
            // same index. The old object itself is left unchanged.
            auto changed = std::make_shared<GdiObject>(*old);
            auto& entries = std::get<PaletteObject>(*changed).entries;
            const std::uint64_t start = r.u32(12);
            const std::uint64_t count = r.u32(16);
            // Writes only inside the existing palette and never grows it. With 16 entries, start
            // 14 and count 4, only entries 14 and 15 change.
            for (std::uint64_t i = 0; i < count && start + i < entries.size() && r.has(20 + 4 * i, 4); ++i) {
                const std::size_t at = 20 + static_cast<std::size_t>(i) * 4;
                entries[static_cast<std::size_t>(start + i)] = qRgb(r.u8(at), r.u8(at + 1), r.u8(at + 2));
            }
            objects.put(r.u32(8), changed);
        }
        break;
    default:
        return false;
    }
    return true;
}

void EmfRecordPlayer::maskBlt(const ByteReader& r)
{
    // Layout: destination x, y, width, height at 24..36; rop 40; source origin 44, 48; usage 80;
    // source bitmap fields 84; mask origin 100, 104; mask usage 108; mask bitmap fields 112..127.
    if (!r.has(8, 120))
        return;
    const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    QImage source = bitmapAt(r, 84, 80);
    if (source.isNull()) {
        // Without a source, only the low 24 bits of the rop are passed to patBlt.
        m_canvas.patBlt(dest, r.u32(40) & 0x00FFFFFF);
        return;
    }
    const QImage mask = bitmapAt(r, 112, 108);
    // Where the mask is white the source shows; elsewhere the destination stays.
    if (!mask.isNull()) {
        // The premultiplied format makes a pixel value of 0 fully transparent, which is how
        // masked-out pixels disappear.
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const int mx = r.i32(100);
        const int my = r.i32(104);
        for (int y = 0; y < source.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                const int sx = x + mx;
                const int sy = y + my;
                const bool inside = sx >= 0 && sy >= 0 && sx < mask.width() && sy < mask.height();
                // Mask pixels darker than mid-grey, and source pixels the mask does not reach, are
                // cleared.
                if (!inside || qGray(mask.pixel(sx, sy)) < 128)
                    line[x] = 0;
            }
        }
    }
    // The source rectangle takes the destination's size, so MaskBlt never stretches.
    m_canvas.drawBitmap(dest, source, QRectF(r.i32(44), r.i32(48), r.i32(32), r.i32(36)), gdi::RopSrcCopy);
}

bool EmfRecordPlayer::playBitmaps(DWORD type, const ByteReader& r)
{
    switch (type) {
    case emf::BitBlt:
    case emf::StretchBlt: {
        // Layout: destination x, y, width, height at 24; rop 40; source origin 44, 48; usage 80;
        // bitmap fields 84..99.
        if (!r.has(8, 92))
            break;
        const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        const DWORD rop = r.u32(40);
        // The u32 at 88 is the bitmap-info size.
        if (r.u32(88) == 0) { // no source bitmap: a pattern operation
            m_canvas.patBlt(dest, rop);
            break;
        }
        // StretchBlt's source size sits at 100 and 104. When it is absent, the destination size is
        // used instead.
        const bool stretch = type == emf::StretchBlt && r.has(100, 8);
        const QRectF source(r.i32(44), r.i32(48), stretch ? r.i32(100) : r.i32(32), stretch ? r.i32(104) : r.i32(36));
        m_canvas.drawBitmap(dest, bitmapAt(r, 84, 80), source, rop);
        break;
    }
    case emf::StretchDiBits: {
        if (!r.has(8, 72))
            break;
        // Destination origin at 24, 28 and destination size at 72, 76. Source x, y, width, height
        // at 32..44; bitmap fields 48..63; usage 64; rop 68.
        const QRectF dest(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
        DibHeader header;
        const QImage image = bitmapAt(r, 48, 64, false, &header);
        // For a bottom-up image of height 100, source top 10 and height 20 become top 100 - 10 -
        // 20 = 70.
        QRectF source(r.i32(32), r.i32(36), r.i32(40), r.i32(44));
        // Device-independent source rows count from the bottom of a bottom-up bitmap.
        if (!image.isNull() && !header.topDown)
            source.moveTop(image.height() - source.top() - source.height());
        const DWORD rop = r.u32(68);
        // The u32 at 52 is the bitmap-info size; zero means a pattern operation.
        if (r.u32(52) == 0)
            m_canvas.patBlt(dest, rop);
        else
            m_canvas.drawBitmap(dest, image, source, rop);
        break;
    }
    case emf::SetDiBitsToDevice: {
        if (!r.has(8, 68))
            break;
        // Layout: destination origin 24, 28; source origin 32, 36; width and height 40, 44; bitmap
        // fields 48..63; usage 64; first scan 68; scan count 72. Only the scan count of rows is
        // decoded.
        const std::int64_t startScan = r.u32(68);
        const std::int64_t scans = r.u32(72);
        DibHeader header;
        const QImage strip = bitmapAt(r, 48, 64, false, &header,
                                      static_cast<std::int32_t>(std::min<std::int64_t>(scans, INT32_MAX)));
        const double w = r.i32(40);
        const double h = r.i32(44);
        const QRectF dest(r.i32(24), r.i32(28), w, h);
        // The strip holds rows startScan.. counted from the bottom of the whole bitmap.
        const double top = static_cast<double>(startScan + strip.height()) - (r.i32(36) + h);
        m_canvas.drawBitmap(dest, strip, QRectF(r.i32(32), top, w, h), gdi::RopSrcCopy);
        break;
    }
    case emf::AlphaBlend:
    case emf::TransparentBlt: {
        if (!r.has(8, 100))
            break;
        // Source size at 100 and 104.
        const QRectF dest(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
        const QRectF source(r.i32(44), r.i32(48), r.i32(100), r.i32(104));
        if (type == emf::AlphaBlend) {
            // The blend function bytes start at 40. Byte 42 is the constant alpha passed on, and
            // bit 0 of byte 43 asks the decoder to keep per-pixel alpha.
            const bool perPixel = (r.u8(43) & 0x01) != 0; // source alpha present
            m_canvas.alphaBlend(dest, bitmapAt(r, 84, 80, perPixel), source, r.u8(42));
        } else {
            // The u32 at 40 is the colour to treat as transparent.
            m_canvas.transparentBlt(dest, bitmapAt(r, 84, 80), source, r.u32(40));
        }
        break;
    }
    case emf::MaskBlt:
        maskBlt(r);
        break;
    case emf::GradientFill:
        gradientFill(r);
        break;
    default:
        return false;
    }
    return true;
}

void EmfRecordPlayer::gradientFill(const ByteReader& r)
{
    // Layout: vertex count 24, shape count 28, mode 32, 16-byte vertices from 36, then the shapes.
    // A mode-2 shape is three 4-byte vertex indices; any other mode uses two.
    constexpr std::size_t kVertexSize = 16;
    const std::uint64_t vertices = r.u32(24);
    const std::uint64_t shapes = r.u32(28);
    const DWORD mode = r.u32(32);
    const std::uint64_t shapesAt = 36 + vertices * kVertexSize;
    const std::uint64_t shapeSize = mode == 2 ? 12 : 8;
    if (!r.has(36, vertices * kVertexSize) || !r.has(shapesAt, shapes * shapeSize))
        return;
    const auto vertex = [&](std::uint64_t i, QPointF& at, QColor& colour) {
        // An index at or past the vertex count makes that one shape skip.
        if (i >= vertices)
            return false;
        const std::size_t o = 36 + static_cast<std::size_t>(i) * kVertexSize;
        at = PointLAt(r, o);
        // Vertex x and y, then 16-bit red, green and blue at 8, 10 and 12 (14 is not read). Only
        // the high byte is kept, so 0xFF00 becomes 255.
        colour = QColor(r.u16(o + 8) >> 8, r.u16(o + 10) >> 8, r.u16(o + 12) >> 8);
        return true;
    };
    for (std::uint64_t s = 0; s < shapes; ++s) {
        const std::size_t o = static_cast<std::size_t>(shapesAt + s * shapeSize);
        if (mode == 2) {
            QPointF p[3];
            QColor c[3];
            bool ok = true;
            for (int k = 0; k < 3; ++k)
                ok = ok && vertex(r.u32(o + 4 * k), p[k], c[k]);
            if (!ok)
                continue;
            // The triangle gets one flat colour, the integer average of its corners: red corners
            // 255, 0, 0 give 85.
            const QColor average((c[0].red() + c[1].red() + c[2].red()) / 3, (c[0].green() + c[1].green() + c[2].green()) / 3,
                                 (c[0].blue() + c[1].blue() + c[2].blue()) / 3);
            m_canvas.gradientTriangle(QPolygonF({p[0], p[1], p[2]}), average);
        } else {
            QPointF a, b;
            QColor ca, cb;
            // mode == 1 is passed as the last argument; that is the vertical rectangle mode in GDI
            // numbering.
            if (vertex(r.u32(o), a, ca) && vertex(r.u32(o + 4), b, cb))
                m_canvas.gradientRect(QRectF(a, b), ca, cb, mode == 1);
        }
    }
}

void EmfRecordPlayer::textRecord(const ByteReader& r, std::size_t emrText, bool wide)
{
    // The text structure at emrText holds the reference point, then chars at +8, string offset
    // +12, options +16, rectangle +20..+35 and advances offset +36. The string and advances
    // offsets count from the record's start, not from emrText.
    if (!r.has(emrText, kEmrTextSize))
        return;
    TextRun run;
    run.reference = PointLAt(r, emrText);
    const std::uint64_t chars = r.u32(emrText + 8);
    const std::uint64_t stringAt = r.u32(emrText + 12);
    run.options = r.u32(emrText + 16);
    // The rectangle is read only when the options say it is used.
    if (run.options & (gdi::EtoOpaque | gdi::EtoClipped))
        run.rect = RectLAt(r, emrText + 20);
    const std::uint64_t dxAt = r.u32(emrText + 36);
    const std::uint64_t unitSize = wide ? 2 : 1;
    if (!r.has(stringAt, chars * unitSize))
        return;
    const BYTE charSet = TextCharSet(state().font.get());
    std::vector<int> bytesPerChar;
    if (wide)
        run.text = DecodeWideText(r.slice(stringAt, chars * 2), static_cast<std::size_t>(chars), charSet);
    else
        run.text = DecodeAnsiText(r.slice(stringAt, chars), charSet, &bytesPerChar);
    const bool pairs = (run.options & gdi::EtoPdy) != 0;
    const std::uint64_t dxCount = chars * (pairs ? 2 : 1);
    // Advances are optional. With EtoPdy each character has an x and y pair, 8 bytes; otherwise it
    // has 4. When they are absent or too short for every character, dx stays empty and the text is
    // still drawn.
    if (dxAt != 0 && chars > 0 && r.has(dxAt, dxCount * 4)) {
        run.dx.reserve(static_cast<std::size_t>(chars));
        for (std::uint64_t i = 0; i < chars; ++i) {
            const std::size_t at = static_cast<std::size_t>(dxAt + i * (pairs ? 8 : 4));
            run.dx.push_back(r.i32(at));
            if (pairs)
                run.dy.push_back(r.i32(at + 4));
        }
        // Narrow strings give one width per byte; double-byte characters take the sum.
        if (!wide && !pairs)
            run.dx = MergeAdvances(run.dx, bytesPerChar);
    }
    m_canvas.textOut(run);
}

void EmfRecordPlayer::smallText(const ByteReader& r)
{
    // Reference point at 8, chars at 16, options at 20, then from 36 an optional rectangle and the
    // string.
    if (!r.has(8, 28))
        return;
    TextRun run;
    run.reference = PointLAt(r, 8);
    const std::uint64_t chars = r.u32(16);
    run.options = r.u32(20);
    std::size_t at = 36;
    if (!(run.options & gdi::EtoNoRect)) {
        run.rect = RectLAt(r, at);
        at += 16;
    }
    const BYTE charSet = TextCharSet(state().font.get());
    // EtoSmallChars means one byte per character; otherwise two.
    if (run.options & gdi::EtoSmallChars) {
        if (!r.has(at, chars))
            return;
        run.text = DecodeAnsiText(r.slice(at, chars), charSet);
    } else {
        if (!r.has(at, chars * 2))
            return;
        run.text = DecodeWideText(r.slice(at, chars * 2), static_cast<std::size_t>(chars), charSet);
    }
    m_canvas.textOut(run);
}

bool EmfRecordPlayer::playText(DWORD type, const ByteReader& r)
{
    switch (type) {
    case emf::ExtTextOutA: textRecord(r, 36, false); break;
    case emf::ExtTextOutW: textRecord(r, 36, true); break;
    case emf::PolyTextOutA:
    case emf::PolyTextOutW: {
        // String count at 36, then one 40-byte text structure per string from 40. Each structure's
        // offsets still count from the record's start.
        const std::uint64_t strings = r.u32(36);
        if (!r.has(40, strings * kEmrTextSize))
            break;
        for (std::uint64_t i = 0; i < strings; ++i)
            textRecord(r, 40 + static_cast<std::size_t>(i) * kEmrTextSize, type == emf::PolyTextOutW);
        break;
    }
    case emf::SmallTextOut: smallText(r); break;
    default:
        return false;
    }
    return true;
}

bool EmfRecordPlayer::playRegions(DWORD type, const ByteReader& r)
{
    switch (type) {
    case emf::ExcludeClipRect: if (r.has(8, 16)) m_canvas.excludeClipRect(RectLAt(r, 8)); break;
    case emf::IntersectClipRect: if (r.has(8, 16)) m_canvas.intersectClipRect(RectLAt(r, 8)); break;
    case emf::OffsetClipRgn: if (r.has(8, 8)) m_canvas.offsetClip(PointLAt(r, 8)); break;
    case emf::ExtSelectClipRgn:
        // Region size at 8, mode at 12, region data from 16.
        if (r.has(8, 8)) {
            // No region data with the copy mode resets the clip to the whole picture.
            const auto region = r.u32(8) == 0 ? std::nullopt : regionAt(r, 8, 16);
            // A nonzero size whose region fails to parse leaves the clip as it was.
            if (region || r.u32(8) == 0)
                m_canvas.selectClipRegion(region, r.i32(12));
        }
        break;
    case emf::FillRgn:
        // Bounds 8..23, region size 24, brush table index 28, data from 32.
        if (r.has(8, 24))
            if (auto region = regionAt(r, 24, 32))
                m_canvas.fillRegion(*region, ObjectAs<BrushObject>(m_canvas.objects().get(r.u32(28))));
        break;
    case emf::FrameRgn:
        // Same layout as FillRgn, plus frame width and height at 32 and 36, which push the data to
        // 40.
        if (r.has(8, 32))
            if (auto region = regionAt(r, 24, 40))
                m_canvas.frameRegion(*region, ObjectAs<BrushObject>(m_canvas.objects().get(r.u32(28))),
                                     QSizeF(r.i32(32), r.i32(36)));
        break;
    case emf::PaintRgn:
        // Bounds 8..23, size 24, data 28. PaintRgn uses the currently selected brush instead of a
        // table index.
        if (r.has(8, 20))
            if (auto region = regionAt(r, 24, 28))
                m_canvas.fillRegion(*region, state().brush);
        break;
    case emf::InvertRgn:
        if (r.has(8, 20))
            if (auto region = regionAt(r, 24, 28))
                m_canvas.invertRegion(*region);
        break;
    default:
        return false;
    }
    return true;
}

} // namespace metafile
