// Printer device contexts: the pages of a printer (or of anything that prints like one: a
// PDF writer, the pages a print preview records) drawn through a painter the caller has
// begun, with the device's own resolution and printable area.
//
// A printer context reports DT_RASPRINTER, no palette, HORZRES x VERTRES as the printable
// area in device pixels and LOGPIXELSX/Y as the device resolution; logical (0, 0) is the
// printable area's top-left corner, where the painter of a paged device starts.
#pragma once

#include "platform/gdi/DeviceContext.h"

#include <functional>

class QPagedPaintDevice;

// The capabilities of a paged device as it is set up now (page size, orientation, margins,
// resolution), after the filter below.
GdiDeviceCaps GdiPrinterCaps(const QPagedPaintDevice& device);

// A context drawing through `painter`, which must be active on `device` (or on a recording
// of its pages) for as long as drawing is expected to land; between pages, with the painter
// ended, drawing calls have nothing to draw on and do nothing. Released with DeleteDC.
HDC GdiCreatePrinterContext(QPainter* painter, const QPagedPaintDevice& device);

// Adjusts the capabilities every printer context reports from now on: lets tests stand in
// for a printer without a capability. Returns the previous filter; an empty one removes it.
using GdiPrinterCapsFilter = std::function<void(GdiDeviceCaps& caps)>;
GdiPrinterCapsFilter GdiSetPrinterCapsFilter(GdiPrinterCapsFilter filter);
