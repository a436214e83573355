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

// The logical bounds of everything the records draw (height negative when the picture's y
// axis runs upward); empty when they draw nothing.
QRectF WmfDrawingBounds(const WmfFile& file);

// The bounds of what the records draw as they would land when `window` is played onto a
// destination equal to itself (so the file's own window records move and scale them as in
// playback). Empty when they draw nothing.
QRectF WmfPlayedBounds(const WmfFile& file, const QRectF& window);

// Plays every record onto `painter`, stretching `window` (logical units; by default
// WmfPictureWindow) onto `dest` (the painter's device pixels).
void PlayWmf(const WmfFile& file, QPainter& painter, const QRectF& dest,
             const std::optional<QRectF>& window = std::nullopt);

// Runs the records against a canvas (used for playing and for measuring).
void PlayWmfRecords(const WmfFile& file, Canvas& canvas);

} // namespace metafile
