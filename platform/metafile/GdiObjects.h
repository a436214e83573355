// The drawing objects a metafile creates (pens, brushes, fonts, palettes, regions) and the
// table its records address them through.
#pragma once

#include "platform/kernel/Types.h"

#include <QImage>
#include <QRegion>
#include <QRgb>
#include <QString>

#include <memory>
#include <set>
#include <optional>
#include <variant>
#include <vector>

namespace metafile {

using ColorRef = DWORD; // 0x00BBGGRR, or a palette index when the high byte is 1

struct PenObject {
    DWORD style = 0;        // style, end cap, join and geometric bits
    double width = 0;       // logical units; 0 draws one device pixel wide
    ColorRef color = 0;
    std::vector<double> dashes; // user style, in logical units
};

struct BrushObject {
    DWORD style = 0;
    ColorRef color = 0;
    DWORD hatch = 0;
    QImage pattern;          // pattern brushes
    bool monochrome = false; // a 1-bit pattern takes the text and background colours
};

struct FontObject {
    std::int32_t height = 0;
    std::int32_t width = 0;
    std::int32_t escapement = 0; // tenths of a degree, counter-clockwise
    std::int32_t orientation = 0;
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    BYTE charSet = 0;
    BYTE pitchAndFamily = 0;
    QString face;
};

struct PaletteObject {
    std::vector<QRgb> entries;
};

// Windows metafile regions are kept in logical units; enhanced-metafile region data is in
// device units and never becomes a table object.
struct RegionObject {
    QRegion region;
};

using GdiObject = std::variant<PenObject, BrushObject, FontObject, PaletteObject, RegionObject>;
using ObjectRef = std::shared_ptr<const GdiObject>;

// Slots addressed by index. Windows metafiles put each new object into the lowest free
// slot; enhanced metafiles name the slot. Either way an index outside the table, or an
// empty slot, simply finds nothing.
class ObjectTable {
public:
    // Indexes are 16-bit in Windows metafiles and the header's handle count is 16-bit in
    // enhanced ones, so no valid file needs more slots than this.
    static constexpr std::size_t kMaxSlots = 65536;

    // Lowest free slot; returns the index or -1 when the table is full.
    int insertLowest(ObjectRef object);
    // Stores at `index` (replacing what was there); false when the index is out of range.
    bool put(std::uint64_t index, ObjectRef object);
    ObjectRef get(std::uint64_t index) const;
    void remove(std::uint64_t index);

private:
    std::vector<ObjectRef> m_slots;
    std::set<std::size_t> m_free; // empty slots below m_slots.size(), for insertLowest
};

// A region from a list of rectangles. Past a few thousand rectangles the region becomes
// their bounding box: joining them one by one costs time that grows with the square of
// their number.
QRegion RegionFromRects(const std::vector<QRect>& rects);

template <class T>
std::shared_ptr<const T> ObjectAs(const ObjectRef& ref)
{
    if (!ref)
        return {};
    if (const T* p = std::get_if<T>(ref.get()))
        return std::shared_ptr<const T>(ref, p);
    return {};
}

} // namespace metafile
