// Record-by-record playback of an enhanced metafile; shared by EmfPlayer.cpp (state and
// shapes) and EmfRecordPlayerObjects.cpp (objects, bitmaps, text, regions).
#pragma once

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/Canvas.h"
#include "platform/metafile/Dib.h"
#include "platform/metafile/EmfParser.h"

#include <optional>

namespace metafile {

// Holds only references to the file and the canvas, so both must outlive the player. All drawing
// state lives in the canvas, not here.
class EmfRecordPlayer {
public:
    EmfRecordPlayer(const EmfFile& file, Canvas& canvas) : m_file(file), m_canvas(canvas) {}
    void run();

private:
    // The state belongs to the canvas, so selections, SaveDC and RestoreDC made by one handler are
    // seen by all the others.
    DeviceState& state() { return m_canvas.state(); }
    void play(DWORD type, const ByteReader& r);

    // EmfPlayer.cpp
    bool playState(DWORD type, const ByteReader& r);
    bool playShapes(DWORD type, const ByteReader& r);
    bool playPaths(DWORD type, const ByteReader& r);
    void polyPoints(DWORD type, const ByteReader& r);
    void polyPolyPoints(DWORD type, const ByteReader& r);
    void polyDraw(DWORD type, const ByteReader& r);

    // EmfRecordPlayerObjects.cpp
    bool playObjects(DWORD type, const ByteReader& r);
    bool playBitmaps(DWORD type, const ByteReader& r);
    bool playText(DWORD type, const ByteReader& r);
    bool playRegions(DWORD type, const ByteReader& r);
    void createFont(const ByteReader& r);
    void createPen(const ByteReader& r, bool extended);
    void createPatternBrush(const ByteReader& r, bool monochrome);
    void textRecord(const ByteReader& r, std::size_t emrText, bool wide);
    void smallText(const ByteReader& r);
    void gradientFill(const ByteReader& r);
    void maskBlt(const ByteReader& r);
    // offBmiAt names the first of four fields: bitmap-info offset, bitmap-info size, bits offset,
    // bits size. rows = -1 decodes every row.
    QImage bitmapAt(const ByteReader& r, std::size_t offBmiAt, std::size_t usageAt, bool keepAlpha = false,
                    DibHeader* header = nullptr, std::int32_t rows = -1) const;
    std::optional<QRegion> regionAt(const ByteReader& r, std::size_t sizeAt, std::size_t dataAt) const;

    DibDecodeOptions dibOptions(UINT usage) const;

    const EmfFile& m_file;
    Canvas& m_canvas;
};

// Helpers over record bytes (offsets count from the record's first byte).
inline QPointF PointLAt(const ByteReader& r, std::size_t at)
{
    // Reads two signed 32-bit values, x then y.
    return QPointF(r.i32(at), r.i32(at + 4));
}

inline QRectF RectLAt(const ByteReader& r, std::size_t at)
{
    // Reads left, top, right, bottom as two corners. The blt destination rectangles are built
    // differently, as x, y, width, height.
    return QRectF(QPointF(r.i32(at), r.i32(at + 4)), QPointF(r.i32(at + 8), r.i32(at + 12)));
}

} // namespace metafile
