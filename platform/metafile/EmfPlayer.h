// Plays an enhanced metafile onto a QPainter.
#pragma once

#include "platform/metafile/Canvas.h"
#include "platform/metafile/EmfParser.h"

#include <QRectF>

class QPainter;

namespace metafile {

// The reference device recorded in the header (sane defaults where it holds nonsense).
ReferenceDevice EmfReferenceDevice(const EmfHeader& header);

// The picture's frame in reference-device pixels: the header's frame, or its bounds when
// the frame is empty.
QRectF EmfFrameInDevicePixels(const EmfHeader& header);

// Plays every record, stretching the frame onto `dest` (the painter's device pixels).
void PlayEmf(const EmfFile& file, QPainter& painter, const QRectF& dest);

// Runs the records against a canvas that has been given its mapping.
void PlayEmfRecords(const EmfFile& file, Canvas& canvas);

} // namespace metafile
