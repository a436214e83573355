// Plays a Windows metafile onto a QPainter.
#pragma once

#include "platform/metafile/Canvas.h"
#include "platform/metafile/WmfParser.h"

#include <QRectF>

#include <optional>

class QPainter;

namespace metafile {

// The logical rectangle a Windows metafile draws in: its placeable box, else the window its
// first records set, else the bounds of everything it draws. Height is negative for
// pictures whose y axis runs upward. Empty when nothing can be found.
QRectF WmfPictureWindow(const WmfFile& file, bool usePlaceableBox = true);

// Plays every record onto `painter`, stretching `window` (logical units; by default
// WmfPictureWindow) onto `dest` (the painter's device pixels).
void PlayWmf(const WmfFile& file, QPainter& painter, const QRectF& dest,
             const std::optional<QRectF>& window = std::nullopt);

// Runs the records against a canvas (used for playing and for measuring).
void PlayWmfRecords(const WmfFile& file, Canvas& canvas);

} // namespace metafile
