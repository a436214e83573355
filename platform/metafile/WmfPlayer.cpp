/*
 * Replays parsed WMF records onto a Canvas, which holds the device state, the object table and the
 * window mapping, and does the drawing. WmfPlayer::run hands each record's parameters, wrapped in
 * Params, to play, which routes each function to a handler for state, drawing, objects, bitmaps,
 * text or regions. Objects that records create go into the canvas's table and are found again by
 * index in later select, delete and region records. PlayWmf maps a picture window onto a
 * destination rectangle. The bounds helpers play the same records on a Canvas built with no
 * painter and read the bounds it collects.
 */
#include "platform/metafile/WmfPlayer.h"

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Dib.h"
#include "platform/metafile/RecordTypes.h"
#include "platform/metafile/TextCodec.h"

#include <QPainter>

namespace metafile {

namespace {

// Windows metafile parameters are 16-bit words, many of them listed last-to-first.
class Params {
public:
    explicit Params(std::span<const BYTE> bytes) : m_in(bytes) {}
    // True when at least n whole 16-bit words are present.
    bool words(std::size_t n) const { return m_in.has(0, 2 * std::uint64_t{n}); }
    // w reads word k as signed and u reads it as unsigned, but u32 takes a byte offset, not a word
    // index, so u32(6) covers words 3 and 4.
    double w(std::size_t k) const { return m_in.i16(2 * std::uint64_t{k}); }
    WORD u(std::size_t k) const { return m_in.u16(2 * std::uint64_t{k}); }
    DWORD u32(std::size_t byteOffset) const { return m_in.u32(byteOffset); }
    const ByteReader& in() const { return m_in; }

private:
    ByteReader m_in;
};

// Rectangles come as bottom, right, top, left starting at word k.
QRectF RectAt(const Params& p, std::size_t k)
{
    // Example: words {10, 20, 0, 5} give left 5, top 0, right 20, bottom 10.
    const double bottom = p.w(k);
    const double right = p.w(k + 1);
    const double top = p.w(k + 2);
    const double left = p.w(k + 3);
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// A 16-bit device-dependent bitmap (the old BitBlt records and pattern brushes): only the
// layouts with no palette of their own can be read.
QImage DecodeBitmap16(const ByteReader& in, std::size_t headerAt, std::size_t bitsAt)
{
    // The header holds width at +2, height at +4, bytes per row at +6, planes at +8 and bits per
    // pixel at +9.
    const std::int64_t width = in.i16(headerAt + 2);
    const std::int64_t height = in.i16(headerAt + 4);
    const std::int64_t widthBytes = in.i16(headerAt + 6);
    const int planes = in.u8(headerAt + 8);
    const int bpp = in.u8(headerAt + 9);
    if (width <= 0 || height <= 0 || widthBytes <= 0 || planes != 1)
        return {};
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxDibPixels)
        return {};
    // Each row must hold width × bpp bits: a width of 10 at 1 bpp needs widthBytes of at least 2.
    if (static_cast<std::uint64_t>(widthBytes) * 8 < static_cast<std::uint64_t>(width) * bpp)
        return {};
    // Every row must lie inside the data before any pixel is read.
    if (!in.has(bitsAt, static_cast<std::uint64_t>(widthBytes) * static_cast<std::uint64_t>(height)))
        return {};
    if (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)
        return {};
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y) {
        const std::size_t row = bitsAt + static_cast<std::size_t>(y) * static_cast<std::size_t>(widthBytes);
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            switch (bpp) {
            // At 1 bpp the most significant bit comes first, and a set bit is white while a clear
            // one is black. 8 bpp is read as a gray level, and 24 and 32 bpp store blue, green,
            // red in that order. Every pixel is opaque.
            case 1: line[x] = ((in.u8(row + x / 8) >> (7 - x % 8)) & 1) ? 0xFFFFFFFF : 0xFF000000; break;
            case 8: { const int g = in.u8(row + x); line[x] = qRgb(g, g, g); break; }
            case 24: line[x] = qRgb(in.u8(row + 3 * x + 2), in.u8(row + 3 * x + 1), in.u8(row + 3 * x)); break;
            default: line[x] = qRgb(in.u8(row + 4 * x + 2), in.u8(row + 4 * x + 1), in.u8(row + 4 * x)); break;
            }
        }
    }
    return image;
}

class WmfPlayer {
public:
    WmfPlayer(const WmfFile& file, Canvas& canvas) : m_file(file), m_canvas(canvas) {}

    void run()
    {
        // The player holds references to the file and the canvas, so both must outlive it; records
        // after an end-of-file record are never played.
        for (const WmfRecord& record : m_file.records) {
            if (record.function == wmf::Eof)
                break;
            play(record.function, Params(m_file.params(record)));
        }
    }

private:
    DeviceState& state() { return m_canvas.state(); }

    DibDecodeOptions dibOptions(UINT usage) const
    {
        DibDecodeOptions options;
        options.usage = usage;
        // Without a selected palette, options.palette keeps its default; with one, it points into
        // the palette object held by the current state.
        if (m_canvas.state().palette)
            options.palette = &m_canvas.state().palette->entries;
        return options;
    }

    void play(WORD function, const Params& p);
    void playState(WORD function, const Params& p);
    void playDrawing(WORD function, const Params& p);
    void playObjects(WORD function, const Params& p);
    void playBitmaps(WORD function, const Params& p);
    void playText(WORD function, const Params& p);
    void playRegions(WORD function, const Params& p);

    void createFont(const Params& p);
    void createRegion(const Params& p);
    std::vector<QPointF> points(const Params& p, std::size_t firstWord, std::size_t count) const;
    void blitDib(const Params& p, std::size_t dibAt, QRectF dest, QRectF source, DWORD rop, UINT usage, bool fromBottom);

    const WmfFile& m_file;
    Canvas& m_canvas;
};

std::vector<QPointF> WmfPlayer::points(const Params& p, std::size_t firstWord, std::size_t count) const
{
    std::vector<QPointF> out;
    // The whole point list must be present or the result is empty, so a short Polyline or Polygon
    // reaches the canvas with no points.
    if (!p.words(firstWord + 2 * count))
        return out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(p.w(firstWord + 2 * i), p.w(firstWord + 2 * i + 1));
    return out;
}

void WmfPlayer::play(WORD function, const Params& p)
{
    // Each case list here must match the switch in its handler: a function routed here but missing
    // there falls to that handler's default and does nothing.
    switch (function) {
    case wmf::SetBkColor: case wmf::SetBkMode: case wmf::SetMapMode: case wmf::SetRop2:
    case wmf::SetPolyFillMode: case wmf::SetStretchBltMode: case wmf::SetTextCharExtra:
    case wmf::SetTextColor: case wmf::SetTextAlign: case wmf::SetWindowOrg: case wmf::SetWindowExt:
    case wmf::SetViewportOrg: case wmf::SetViewportExt: case wmf::OffsetWindowOrg:
    case wmf::OffsetViewportOrg: case wmf::ScaleWindowExt: case wmf::ScaleViewportExt:
    case wmf::SaveDC: case wmf::RestoreDC:
        playState(function, p);
        break;
    case wmf::MoveTo: case wmf::LineTo: case wmf::Polyline: case wmf::Polygon: case wmf::PolyPolygon:
    case wmf::Rectangle: case wmf::RoundRect: case wmf::Ellipse: case wmf::Arc: case wmf::Chord:
    case wmf::Pie: case wmf::SetPixel: case wmf::PatBlt:
        playDrawing(function, p);
        break;
    case wmf::SelectObject: case wmf::DeleteObject: case wmf::SelectPalette:
    case wmf::CreatePenIndirect: case wmf::CreateBrushIndirect: case wmf::CreateFontIndirect:
    case wmf::CreatePalette: case wmf::SetPalEntries: case wmf::DibCreatePatternBrush:
    case wmf::CreatePatternBrush: case wmf::CreateRegion:
        playObjects(function, p);
        break;
    case wmf::DibBitBlt: case wmf::DibStretchBlt: case wmf::StretchDib: case wmf::SetDibToDev:
    case wmf::BitBlt: case wmf::StretchBlt:
        playBitmaps(function, p);
        break;
    case wmf::TextOut: case wmf::ExtTextOut:
        playText(function, p);
        break;
    case wmf::ExcludeClipRect: case wmf::IntersectClipRect: case wmf::OffsetClipRgn:
    case wmf::SelectClipRegion: case wmf::FillRegion: case wmf::FrameRegion:
    case wmf::InvertRegion: case wmf::PaintRegion:
        playRegions(function, p);
        break;
    default:
        break; // escapes, flood fills and records without visible effect
    }
}

void WmfPlayer::playState(WORD function, const Params& p)
{
    switch (function) {
    case wmf::SetBkColor: if (p.words(2)) state().bkColor = p.u32(0); break;
    case wmf::SetTextColor: if (p.words(2)) state().textColor = p.u32(0); break;
    case wmf::SetBkMode: if (p.words(1)) state().bkMode = p.u(0); break;
    case wmf::SetMapMode: if (p.words(1)) m_canvas.setMapMode(p.u(0)); break;
    case wmf::SetRop2: if (p.words(1)) state().rop2 = p.u(0); break;
    case wmf::SetPolyFillMode: if (p.words(1)) state().polyFillMode = p.u(0); break;
    case wmf::SetStretchBltMode: if (p.words(1)) state().stretchBltMode = p.u(0); break;
    case wmf::SetTextCharExtra: if (p.words(1)) state().textCharExtra = static_cast<int>(p.w(0)); break;
    case wmf::SetTextAlign: if (p.words(1)) state().textAlign = p.u(0); break;
    // Parameters come last-to-first: word 1 is x and word 0 is y, here and in the other origin and
    // extent records.
    case wmf::SetWindowOrg: if (p.words(2)) m_canvas.setWindowOrg(QPointF(p.w(1), p.w(0))); break;
    case wmf::SetWindowExt: if (p.words(2)) m_canvas.setWindowExt(QSizeF(p.w(1), p.w(0))); break;
    case wmf::OffsetWindowOrg: if (p.words(2)) m_canvas.offsetWindowOrg(QPointF(p.w(1), p.w(0))); break;
    case wmf::ScaleWindowExt:
        if (p.words(4))
            m_canvas.scaleWindowExt(p.w(3), p.w(2), p.w(1), p.w(0));
        break;
    case wmf::SetViewportOrg:
    case wmf::SetViewportExt:
    case wmf::OffsetViewportOrg:
    case wmf::ScaleViewportExt:
        // The viewport belongs to whoever plays the picture: it is the destination.
        break;
    case wmf::SaveDC: m_canvas.saveDC(); break;
    // The word is read as signed, so a negative value reaches restoreDC as a negative number.
    case wmf::RestoreDC: if (p.words(1)) m_canvas.restoreDC(static_cast<int>(p.w(0))); break;
    default: break;
    }
}

void WmfPlayer::playDrawing(WORD function, const Params& p)
{
    switch (function) {
    case wmf::MoveTo: if (p.words(2)) m_canvas.moveTo(QPointF(p.w(1), p.w(0))); break;
    case wmf::LineTo: if (p.words(2)) m_canvas.lineTo(QPointF(p.w(1), p.w(0))); break;
    case wmf::Polyline:
    case wmf::Polygon: {
        if (!p.words(1))
            break;
        // Word 0 is the point count, and x, y pairs of words follow from word 1.
        const auto pts = points(p, 1, p.u(0));
        if (function == wmf::Polyline)
            m_canvas.polyline(pts);
        else
            m_canvas.polygon(pts);
        break;
    }
    case wmf::PolyPolygon: {
        if (!p.words(1))
            break;
        const std::size_t count = p.u(0);
        // Word 0 is the polygon count, then one point count per polygon, then all the points.
        // Example: count 2 with counts {3, 4} puts the first polygon in words 3..8 and the second
        // in words 9..16, 17 words in all.
        if (!p.words(1 + count))
            break;
        std::vector<QPolygonF> polygons;
        std::size_t at = 1 + count;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = p.u(1 + i);
            const auto pts = points(p, at, n);
            if (pts.size() != n)
                return; // the counts promise more points than the record holds
            polygons.emplace_back(QList<QPointF>(pts.begin(), pts.end()));
            at += 2 * n;
        }
        m_canvas.polyPolygon(polygons);
        break;
    }
    case wmf::Rectangle: if (p.words(4)) m_canvas.rectangle(RectAt(p, 0)); break;
    case wmf::Ellipse: if (p.words(4)) m_canvas.ellipse(RectAt(p, 0)); break;
    case wmf::RoundRect:
        // The corner size is width from word 1 and height from word 0, and the rectangle starts at
        // word 2.
        if (p.words(6))
            m_canvas.roundRect(RectAt(p, 2), QSizeF(p.w(1), p.w(0)));
        break;
    case wmf::Arc:
    case wmf::Chord:
    case wmf::Pie: {
        if (!p.words(8))
            break;
        const auto kind = function == wmf::Arc ? Canvas::ArcKind::Arc
                        : function == wmf::Chord ? Canvas::ArcKind::Chord : Canvas::ArcKind::Pie;
        // The rectangle is in words 4..7; the start point is x word 3, y word 2, and the end point
        // x word 1, y word 0.
        m_canvas.arc(RectAt(p, 4), QPointF(p.w(3), p.w(2)), QPointF(p.w(1), p.w(0)), kind);
        break;
    }
    // The color fills the first two words, read as one 32-bit value, and the point has x in word 3
    // and y in word 2.
    case wmf::SetPixel: if (p.words(4)) m_canvas.setPixel(QPointF(p.w(3), p.w(2)), p.u32(0)); break;
    case wmf::PatBlt:
        // The raster operation is bytes 0..3; the rectangle is x word 5, y word 4, width word 3,
        // height word 2.
        if (p.words(6))
            m_canvas.patBlt(QRectF(p.w(5), p.w(4), p.w(3), p.w(2)), p.u32(0));
        break;
    default: break;
    }
}

void WmfPlayer::createFont(const Params& p)
{
    const ByteReader& in = p.in();
    FontObject font;
    // These are byte offsets into the 16-bit font record; bytes 14..16 are not read.
    font.height = in.i16(0);
    font.width = in.i16(2);
    font.escapement = in.i16(4);
    font.orientation = in.i16(6);
    font.weight = in.i16(8);
    font.italic = in.u8(10) != 0;
    font.underline = in.u8(11) != 0;
    font.strikeOut = in.u8(12) != 0;
    font.charSet = in.u8(13);
    font.pitchAndFamily = in.u8(17);
    std::vector<BYTE> face;
    // The face is read for at most 32 bytes, stopping at the first zero byte or at the end of the
    // record.
    for (std::size_t i = 18; i < 18 + 32 && in.has(i, 1) && in.u8(i) != 0; ++i)
        face.push_back(in.u8(i));
    // The face is decoded in the font's own character set, so a face name in a double-byte set
    // keeps its characters.
    font.face = DecodeAnsiText(face, font.charSet);
    // Later records refer to this object by the table index that insertLowest gives it.
    m_canvas.objects().insertLowest(std::make_shared<const GdiObject>(std::move(font)));
}

void WmfPlayer::createRegion(const Params& p)
{
    const ByteReader& in = p.in();
    if (!in.has(0, 22))
        return;
    // Byte 10 is the scan count and bytes 14..21 the bounding box; the scans start after the
    // 22-byte header.
    const std::size_t scanCount = in.u16(10);
    std::vector<QRect> rects;
    std::size_t at = 22;
    for (std::size_t s = 0; s < scanCount; ++s) {
        const std::size_t count = in.u16(at);
        // A scan is a count word, top, bottom, count words of x pairs and a closing count word, 8
        // + 2 × count bytes, so count 2 gives 12 bytes. A scan that runs past the data stops the
        // loop, and the rectangles read so far are kept.
        if (!in.has(at, 8 + 2 * std::uint64_t{count}))
            break;
        const int top = in.i16(at + 2);
        const int bottom = in.i16(at + 4);
        for (std::size_t k = 0; k + 1 < count; k += 2) {
            const int left = in.i16(at + 6 + 2 * k);
            const int right = in.i16(at + 8 + 2 * k);
            if (right > left && bottom > top)
                rects.emplace_back(QPoint(left, top), QPoint(right - 1, bottom - 1));
        }
        at += 8 + 2 * count;
    }
    RegionObject region;
    if (scanCount == 0) {
        // Some writers leave the scans out and give only the bounding box.
        const int left = in.i16(14);
        const int top = in.i16(16);
        const int right = in.i16(18);
        const int bottom = in.i16(20);
        if (right > left && bottom > top)
            region.region = QRegion(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    } else {
        region.region = RegionFromRects(rects);
    }
    m_canvas.objects().insertLowest(std::make_shared<const GdiObject>(std::move(region)));
}

void WmfPlayer::playObjects(WORD function, const Params& p)
{
    ObjectTable& objects = m_canvas.objects();
    switch (function) {
    case wmf::SelectObject:
    case wmf::SelectPalette:
        // A palette is selected through the same call as any other object.
        if (p.words(1))
            m_canvas.selectObject(objects.get(p.u(0)));
        break;
    case wmf::DeleteObject:
        if (p.words(1))
            objects.remove(p.u(0));
        break;
    case wmf::CreatePenIndirect: {
        PenObject pen;
        // Word 0 is the style, word 1 the width and bytes 6..9 the color.
        pen.style = p.u(0);
        pen.width = p.w(1);
        pen.color = p.u32(6);
        objects.insertLowest(std::make_shared<const GdiObject>(std::move(pen)));
        break;
    }
    case wmf::CreateBrushIndirect: {
        BrushObject brush;
        brush.style = p.u(0);
        // The style is word 0, the color bytes 2..5 and the hatch word 3.
        brush.color = p.u32(2);
        brush.hatch = p.u(3);
        objects.insertLowest(std::make_shared<const GdiObject>(std::move(brush)));
        break;
    }
    case wmf::CreateFontIndirect:
        createFont(p);
        break;
    case wmf::CreatePalette: {
        PaletteObject palette;
        // Word 1 holds the entry count, and entries start at byte 4, four bytes each with red,
        // green and blue first; reading stops at the end of the record.
        const std::size_t count = p.u(1);
        for (std::size_t i = 0; i < count && p.in().has(4 + 4 * i, 4); ++i)
            palette.entries.push_back(qRgb(p.in().u8(4 + 4 * i), p.in().u8(5 + 4 * i), p.in().u8(6 + 4 * i)));
        objects.insertLowest(std::make_shared<const GdiObject>(std::move(palette)));
        break;
    }
    case wmf::SetPalEntries: {
        if (!state().palette)
            break;
        // The selected palette is copied and the copy is installed in the state, so other holders
        // of the old palette object keep its entries.
        auto changed = std::make_shared<PaletteObject>(*state().palette);
        const std::size_t start = p.u(0);
        const std::size_t count = p.u(1);
        // Indices past the palette's current size are skipped, so a count can never grow the
        // palette.
        for (std::size_t i = 0; i < count && p.in().has(4 + 4 * i, 4); ++i)
            if (start + i < changed->entries.size())
                changed->entries[start + i] = qRgb(p.in().u8(4 + 4 * i), p.in().u8(5 + 4 * i), p.in().u8(6 + 4 * i));
        state().palette = changed;
        break;
    }
    case wmf::DibCreatePatternBrush: {
        BrushObject brush;
        brush.style = gdi::BrushDibPatternPt;
        // Word 0 is the brush style; for the plain pattern style the usage in word 1 is ignored
        // and RGB colors are used.
        const UINT usage = p.u(0) == gdi::BrushPattern ? UINT{gdi::DibRgbColors} : UINT{p.u(1)};
        brush.pattern = DecodePackedDib(p.in().tail(4), dibOptions(usage));
        objects.insertLowest(std::make_shared<const GdiObject>(std::move(brush)));
        break;
    }
    case wmf::CreatePatternBrush: {
        // A 14-byte bitmap header, 18 reserved bytes, then the bits.
        BrushObject brush;
        brush.style = gdi::BrushPattern;
        brush.pattern = DecodeBitmap16(p.in(), 0, 32);
        // Byte 9 is the bitmap header's bits-per-pixel field, so a 1-bpp bitmap marks the brush
        // monochrome.
        brush.monochrome = p.in().u8(9) == 1;
        objects.insertLowest(std::make_shared<const GdiObject>(std::move(brush)));
        break;
    }
    case wmf::CreateRegion:
        createRegion(p);
        break;
    default: break;
    }
}

void WmfPlayer::blitDib(const Params& p, std::size_t dibAt, QRectF dest, QRectF source, DWORD rop, UINT usage,
                        bool fromBottom)
{
    const std::span<const BYTE> packed = p.in().tail(dibAt);
    const QImage image = DecodePackedDib(packed, dibOptions(usage));
    if (image.isNull()) {
        m_canvas.drawBitmap(dest, image, source, rop); // still counts for bounds
        return;
    }
    DibHeader header;
    // Device-independent coordinates count rows from the bottom of a bottom-up bitmap.
    if (fromBottom && ReadDibHeader(packed, usage, header) && !header.topDown)
        source.moveTop(image.height() - source.top() - source.height());
    m_canvas.drawBitmap(dest, image, source, rop);
}

void WmfPlayer::playBitmaps(WORD function, const Params& p)
{
    const std::size_t paramWords = p.in().size() / 2;
    // The "no bitmap" forms are three words shorter than the function's size nibble says.
    const bool noBitmap = paramWords == static_cast<std::size_t>(function >> 8);
    switch (function) {
    case wmf::DibBitBlt:
    case wmf::BitBlt:
        if (noBitmap) {
            if (p.words(9))
                m_canvas.patBlt(QRectF(p.w(8), p.w(7), p.w(6), p.w(5)), p.u32(0));
        } else if (p.words(8)) {
            // The destination is x word 7, y word 6, width word 5, height word 4; the source has
            // the same size, with x word 3 and y word 2.
            const QRectF dest(p.w(7), p.w(6), p.w(5), p.w(4));
            const QRectF source(p.w(3), p.w(2), p.w(5), p.w(4));
            if (function == wmf::DibBitBlt)
                blitDib(p, 16, dest, source, p.u32(0), gdi::DibRgbColors, false);
            else
                m_canvas.drawBitmap(dest, DecodeBitmap16(p.in(), 16, 16 + 10), source, p.u32(0));
        }
        break;
    case wmf::DibStretchBlt:
    case wmf::StretchBlt:
        if (noBitmap) {
            if (p.words(11))
                m_canvas.patBlt(QRectF(p.w(10), p.w(9), p.w(8), p.w(7)), p.u32(0));
        } else if (p.words(10)) {
            // The stretching form keeps a separate size for each side: the destination is in words
            // 6..9, the source in words 2..5, and the bitmap starts at byte 20.
            const QRectF dest(p.w(9), p.w(8), p.w(7), p.w(6));
            const QRectF source(p.w(5), p.w(4), p.w(3), p.w(2));
            if (function == wmf::DibStretchBlt)
                blitDib(p, 20, dest, source, p.u32(0), gdi::DibRgbColors, false);
            else
                m_canvas.drawBitmap(dest, DecodeBitmap16(p.in(), 20, 20 + 10), source, p.u32(0));
        }
        break;
    case wmf::StretchDib:
        if (p.words(11)) {
            const QRectF dest(p.w(10), p.w(9), p.w(8), p.w(7));
            const QRectF source(p.w(6), p.w(5), p.w(4), p.w(3));
            // The usage is word 2 and the DIB starts at byte 22; this is the only record here
            // whose source rows count from the bottom.
            blitDib(p, 22, dest, source, p.u32(0), p.u(2), true);
        }
        break;
    case wmf::SetDibToDev:
        if (p.words(9)) {
            const UINT usage = p.u(0);
            const int scans = p.u(1);
            const int startScan = p.u(2);
            DibDecodeOptions options = dibOptions(usage);
            // Only scans rows are decoded from the DIB at byte 18.
            options.rowsOverride = scans;
            const QImage strip = DecodePackedDib(p.in().tail(18), options);
            const QRectF dest(p.w(8), p.w(7), p.w(6), p.w(5));
            // The strip holds rows startScan.. counted from the bottom of the whole bitmap.
            const double top = (startScan + strip.height()) - (p.w(3) + p.w(5));
            // The source x is word 4, and the source size is the destination's width and height
            // from words 6 and 5.
            m_canvas.drawBitmap(dest, strip, QRectF(p.w(4), top, p.w(6), p.w(5)), gdi::RopSrcCopy);
        }
        break;
    default: break;
    }
}

void WmfPlayer::playText(WORD function, const Params& p)
{
    const ByteReader& in = p.in();
    // The character set comes from the selected font, so text drawn with a symbol face goes
    // through the symbol tables.
    const BYTE charSet = TextCharSet(state().font.get());
    TextRun run;
    if (function == wmf::TextOut) {
        if (!p.words(1))
            return;
        const std::size_t length = p.u(0);
        // The string is padded to an even length: length 5 gives padded 6, which puts y at byte 8
        // and x at byte 10.
        const std::size_t padded = (length + 1) & ~std::size_t{1};
        if (!in.has(2, padded + 4))
            return;
        run.text = DecodeAnsiText(in.slice(2, length), charSet);
        run.reference = QPointF(in.i16(2 + padded + 2), in.i16(2 + padded));
        m_canvas.textOut(run);
        return;
    }
    if (!p.words(4))
        return;
    // Word 0 is y and word 1 x, followed by the length in word 2 and the options in word 3; the
    // string starts at byte 8.
    run.reference = QPointF(p.w(1), p.w(0));
    const std::size_t length = p.u(2);
    run.options = p.u(3);
    std::size_t at = 8;
    if (run.options & (gdi::EtoOpaque | gdi::EtoClipped)) {
        if (!in.has(at, 8))
            return;
        // This rectangle is stored as left, top, right, bottom, not in the reversed order that
        // RectAt reads.
        run.rect = QRectF(QPointF(in.i16(at), in.i16(at + 2)), QPointF(in.i16(at + 4), in.i16(at + 6)));
        at += 8;
    }
    if (!in.has(at, length))
        return;
    std::vector<int> bytesPerChar;
    run.text = DecodeAnsiText(in.slice(at, length), charSet, &bytesPerChar);
    // The widths start after the string padded to an even length.
    at += (length + 1) & ~std::size_t{1};
    // One width per byte; double-byte characters take the sum of theirs.
    if (length > 0 && in.has(at, 2 * std::uint64_t{length})) {
        std::vector<double> perByte;
        perByte.reserve(length);
        for (std::size_t i = 0; i < length; ++i)
            perByte.push_back(in.i16(at + 2 * i));
        run.dx = MergeAdvances(perByte, bytesPerChar);
    }
    m_canvas.textOut(run);
}

void WmfPlayer::playRegions(WORD function, const Params& p)
{
    // Looks up the object index held in the given word; the result is null when that slot holds
    // anything other than a region.
    const auto region = [&](std::size_t word) { return ObjectAs<RegionObject>(m_canvas.objects().get(p.u(word))); };
    switch (function) {
    case wmf::ExcludeClipRect: if (p.words(4)) m_canvas.excludeClipRect(RectAt(p, 0)); break;
    case wmf::IntersectClipRect: if (p.words(4)) m_canvas.intersectClipRect(RectAt(p, 0)); break;
    case wmf::OffsetClipRgn: if (p.words(2)) m_canvas.offsetClip(QPointF(p.w(1), p.w(0))); break;
    case wmf::SelectClipRegion:
        if (p.words(1)) {
            // Anything but a region object clears the clip.
            if (auto r = region(0))
                m_canvas.selectClipRegion(m_canvas.regionToDest(r->region), gdi::RgnCopy);
            else
                m_canvas.selectClipRegion(std::nullopt, gdi::RgnCopy);
        }
        break;
    case wmf::FillRegion:
        if (p.words(2))
            if (auto r = region(0))
                m_canvas.fillRegion(m_canvas.regionToDest(r->region), ObjectAs<BrushObject>(m_canvas.objects().get(p.u(1))));
        break;
    case wmf::FrameRegion:
        if (p.words(4))
            if (auto r = region(0))
                m_canvas.frameRegion(m_canvas.regionToDest(r->region), ObjectAs<BrushObject>(m_canvas.objects().get(p.u(1))),
                                     QSizeF(p.w(3), p.w(2)));
        break;
    case wmf::PaintRegion:
        if (p.words(1))
            if (auto r = region(0))
                m_canvas.fillRegion(m_canvas.regionToDest(r->region), state().brush);
        break;
    case wmf::InvertRegion:
        if (p.words(1))
            if (auto r = region(0))
                m_canvas.invertRegion(m_canvas.regionToDest(r->region));
        break;
    default: break;
    }
}

} // namespace

void PlayWmfRecords(const WmfFile& file, Canvas& canvas)
{
    // The player is a temporary, and every record has been played by the time this returns.
    WmfPlayer(file, canvas).run();
}

QRectF WmfPictureWindow(const WmfFile& file, bool usePlaceableBox)
{
    if (usePlaceableBox && file.placeable) {
        const WmfPlaceable& b = file.placeableHeader;
        // A placeable box with zero width or height is ignored; a box whose right is below its
        // left keeps its negative width.
        if (b.right != b.left && b.bottom != b.top)
            return QRectF(b.left, b.top, static_cast<double>(b.right) - b.left, static_cast<double>(b.bottom) - b.top);
    }
    // The first window the records set.
    std::optional<QPointF> origin;
    std::optional<QSizeF> extent;
    for (const WmfRecord& record : file.records) {
        const ByteReader in(file.params(record));
        if (!in.has(0, 4))
            continue;
        // Only the first SetWindowOrg and the first nonzero SetWindowExt count, and both keep the
        // record's y-then-x order.
        if (record.function == wmf::SetWindowOrg && !origin)
            origin = QPointF(in.i16(2), in.i16(0));
        else if (record.function == wmf::SetWindowExt && !extent && in.i16(0) != 0 && in.i16(2) != 0)
            extent = QSizeF(in.i16(2), in.i16(0));
        if (origin && extent)
            break;
    }
    // A missing origin becomes 0, 0; without an extent the drawing bounds are used, even when an
    // origin was seen.
    if (extent)
        return QRectF(origin.value_or(QPointF(0, 0)), *extent);
    // Otherwise whatever the records draw.
    return WmfDrawingBounds(file);
}

QRectF WmfDrawingBounds(const WmfFile& file)
{
    // A canvas with no painter plays the records only to collect their bounds.
    Canvas measure(nullptr);
    PlayWmfRecords(file, measure);
    if (!measure.hasBounds())
        return {};
    QRectF box = measure.bounds();
    // A zero or negative size is raised to 1, so a lone line or point still gives a window of
    // nonzero size.
    if (box.width() <= 0)
        box.setWidth(1);
    if (box.height() <= 0)
        box.setHeight(1);
    // Example: a box of (0, 0, 100, 50) with an upward y axis becomes top 50 and height -50.
    if (measure.sawUpwardY())
        return QRectF(box.left(), box.bottom(), box.width(), -box.height());
    return box;
}

QRectF WmfPlayedBounds(const WmfFile& file, const QRectF& window)
{
    Canvas measure(nullptr);
    // The window is mapped onto itself, so the bounds come back in the window's own coordinates.
    measure.setWindowMapping(window, window);
    PlayWmfRecords(file, measure);
    return measure.hasBounds() ? measure.bounds() : QRectF();
}

void PlayWmf(const WmfFile& file, QPainter& painter, const QRectF& dest, const std::optional<QRectF>& window)
{
    QRectF w = window ? *window : WmfPictureWindow(file);
    // A null window, such as the empty result for a file that draws nothing, is replaced by a unit
    // square so the mapping has a nonzero size.
    if (w.isNull())
        w = QRectF(0, 0, 1, 1);
    Canvas canvas(&painter);
    canvas.setWindowMapping(w, dest);
    PlayWmfRecords(file, canvas);
}

} // namespace metafile
