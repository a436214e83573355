/*
 * Builds the capabilities a printer context reports from a Qt paged device, and creates contexts
 * that draw through a caller's painter onto that device. GdiPrinterCaps reads the resolution, the
 * printable size and the paper geometry, then passes the result through a process-wide filter that
 * GdiSetPrinterCapsFilter replaces. GdiCreatePrinterContext computes fresh capabilities on each
 * call, so a filter applies only to contexts made after it is set.
 */
#include "platform/gdi/PrinterDC.h"

#include <QPageLayout>
#include <QPagedPaintDevice>

namespace {

GdiPrinterCapsFilter& CapsFilter() {
  // A function-local static, so the filter exists before its first use; it starts empty, and
  // GdiPrinterCaps then leaves the capabilities as computed.
  static GdiPrinterCapsFilter filter;
  return filter;
}

}  // namespace

GdiDeviceCaps GdiPrinterCaps(const QPagedPaintDevice& device) {
  GdiDeviceCaps caps;
  caps.technology = DT_RASPRINTER;
  caps.logPixelsX = device.logicalDpiX();
  caps.logPixelsY = device.logicalDpiY();
  caps.horzRes = device.width();
  caps.vertRes = device.height();
  caps.horzSize = device.widthMM();
  caps.vertSize = device.heightMM();
  caps.bitsPixel = 24;
  caps.numColors = -1;
  caps.sizePalette = 0;
  // Paged devices take pictures and scale them themselves; they have no palette.
  caps.rasterCaps = RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT |
                    RC_STRETCHDIB | RC_SCALING;
  const QPageLayout layout = device.pageLayout();
  // Both rectangles are taken at the horizontal resolution, so physical sizes and offsets are in
  // device pixels; the printable rectangle's top-left is the offset of logical (0, 0) from the
  // paper's edge.
  const QRect paper = layout.fullRectPixels(caps.logPixelsX);
  const QRect printable = layout.paintRectPixels(caps.logPixelsX);
  caps.physicalWidth = paper.width();
  caps.physicalHeight = paper.height();
  caps.physicalOffsetX = printable.left();
  caps.physicalOffsetY = printable.top();
  // An empty std::function tests false, so the filter runs only when one is set, and it edits the
  // finished caps in place.
  if (CapsFilter()) CapsFilter()(caps);
  return caps;
}

HDC GdiCreatePrinterContext(QPainter* painter, const QPagedPaintDevice& device) {
  if (painter == nullptr) return nullptr;
  const GdiDeviceCaps caps = GdiPrinterCaps(device);
  return GdiCreateContext(GdiDeviceContext::Kind::Printer, caps,
                          std::make_unique<GdiPainterSurface>(
                              painter, QSize(caps.horzRes, caps.vertRes)));
}

GdiPrinterCapsFilter GdiSetPrinterCapsFilter(GdiPrinterCapsFilter filter) {
  // Moving the stored filter out before assigning hands the old one back intact, so the caller can
  // restore it later.
  GdiPrinterCapsFilter previous = std::move(CapsFilter());
  CapsFilter() = std::move(filter);
  return previous;
}
