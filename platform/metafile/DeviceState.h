// The drawing state a metafile changes record by record and saves and restores as a whole:
// mapping, transform, selected objects, colours, modes, current position and clipping.
#pragma once

#include "platform/metafile/GdiObjects.h"
#include "platform/metafile/RecordTypes.h"

#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QTransform>

#include <memory>

namespace metafile {

struct DeviceState {
    int mapMode = gdi::MapText;
    QPointF windowOrg{0, 0};
    QSizeF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QSizeF viewportExt{1, 1};
    QTransform world; // enhanced metafiles only

    std::shared_ptr<const PenObject> pen;
    std::shared_ptr<const BrushObject> brush;
    std::shared_ptr<const FontObject> font;
    std::shared_ptr<const PaletteObject> palette;

    ColorRef textColor = 0x000000;
    ColorRef bkColor = 0xFFFFFF;
    int bkMode = gdi::BkOpaque;
    UINT textAlign = 0;
    int polyFillMode = gdi::FillAlternate;
    int rop2 = gdi::R2CopyPen;
    int stretchBltMode = 1;
    int arcDirection = gdi::ArcCounterClockwise;
    double miterLimit = 10.0;
    int textCharExtra = 0;

    QPointF currentPosition{0, 0}; // logical
    QPointF brushOrigin{0, 0};     // device

    // Clipping in destination pixels; no clip at all when hasClip is false.
    bool hasClip = false;
    QRegion clip;
};

} // namespace metafile
