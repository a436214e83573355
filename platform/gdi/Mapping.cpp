/*
 * Converts points between device and logical coordinates in the two supported mapping modes,
 * MM_TEXT and MM_HIMETRIC. Each axis is shifted by the viewport and window origins. In MM_HIMETRIC
 * it is also scaled between pixels and hundredths of a millimetre by the context's dots per inch,
 * and y is negated so logical y grows upwards. The arithmetic is 64-bit and each result is checked
 * against the LONG range. DPtoLP and LPtoDP convert a whole array or leave it unchanged.
 */
#include "platform/gdi/Mapping.h"

#include "platform/gdi/DeviceContext.h"

#include <cstdint>
#include <algorithm>
#include <limits>
#include <vector>

namespace {

// This is the number of hundredths of a millimetre in an inch.
constexpr std::int64_t kHimetricPerInch = 2540;

// n * multiplier / divisor rounded half away from zero; false when it leaves the LONG range.
bool ScaleRounded(std::int64_t n, std::int64_t multiplier, std::int64_t divisor, LONG* out) {
  const std::int64_t product = n * multiplier;
  const std::int64_t half = divisor / 2;
  // Halves round away from zero on both signs: 5 / 2 gives 3 and -5 / 2 gives -3.
  const std::int64_t q = product >= 0 ? (product + half) / divisor : (product - half) / divisor;
  if (q < std::numeric_limits<LONG>::min() || q > std::numeric_limits<LONG>::max()) return false;
  *out = static_cast<LONG>(q);
  return true;
}

bool FitsLong(std::int64_t v) {
  return v >= std::numeric_limits<LONG>::min() && v <= std::numeric_limits<LONG>::max();
}

// One axis, device to logical. `flip` for an axis growing the other way.
bool DeviceToLogical(const GdiDeviceContext& dc, std::int64_t device, std::int64_t viewport,
                     std::int64_t window, int dpi, bool flip, LONG* out) {
  const std::int64_t offset = device - viewport;
  // In MM_TEXT one logical unit is one pixel, so only the origins apply.
  if (dc.mapMode == MM_TEXT) {
    const std::int64_t v = offset + window;
    if (!FitsLong(v)) return false;
    *out = static_cast<LONG>(v);
    return true;
  }
  LONG scaled = 0;
  // Example: 96 pixels past the viewport origin at 96 dots per inch gives 96 * 2540 / 96 = 2540,
  // or -2540 on the flipped y axis.
  if (dpi <= 0 || !ScaleRounded(flip ? -offset : offset, kHimetricPerInch, dpi, &scaled)) {
    return false;
  }
  const std::int64_t v = std::int64_t{scaled} + window;
  if (!FitsLong(v)) return false;
  *out = static_cast<LONG>(v);
  return true;
}

bool LogicalToDevice(const GdiDeviceContext& dc, std::int64_t logical, std::int64_t viewport,
                     std::int64_t window, int dpi, bool flip, LONG* out) {
  const std::int64_t offset = logical - window;
  if (dc.mapMode == MM_TEXT) {
    const std::int64_t v = offset + viewport;
    if (!FitsLong(v)) return false;
    *out = static_cast<LONG>(v);
    return true;
  }
  LONG scaled = 0;
  // The reverse scaling turns 2540 logical units at 96 dots per inch back into 96 pixels.
  if (dpi <= 0 || !ScaleRounded(flip ? -offset : offset, dpi, kHimetricPerInch, &scaled)) {
    return false;
  }
  const std::int64_t v = std::int64_t{scaled} + viewport;
  if (!FitsLong(v)) return false;
  *out = static_cast<LONG>(v);
  return true;
}

template <class Convert>
BOOL ConvertPoints(HDC dc, POINT* points, int count, Convert convert) {
  if (!GdiIsLiveContext(dc) || count < 0 || (points == nullptr && count > 0)) return FALSE;
  // Only y flips, and only in MM_HIMETRIC.
  const bool flip = dc->mapMode != MM_TEXT;
  const int dpiX = dc->Caps().logPixelsX;
  const int dpiY = dc->Caps().logPixelsY;
  // Converted into a copy first so that a failure leaves every point as it was.
  std::vector<POINT> done(points, points + count);
  for (POINT& p : done) {
    if (!convert(*dc, p.x, dc->viewportOrg.x(), dc->windowOrg.x(), dpiX, false, &p.x) ||
        !convert(*dc, p.y, dc->viewportOrg.y(), dc->windowOrg.y(), dpiY, flip, &p.y)) {
      return FALSE;
    }
  }
  std::copy(done.begin(), done.end(), points);
  return TRUE;
}

}  // namespace

int SetMapMode(HDC dc, int mode) {
  // Any other mode returns 0 and leaves the current mode unchanged.
  if (!GdiIsLiveContext(dc) || (mode != MM_TEXT && mode != MM_HIMETRIC)) return 0;
  const int previous = dc->mapMode;
  dc->mapMode = mode;
  return previous;
}

int GetMapMode(HDC dc) { return GdiIsLiveContext(dc) ? dc->mapMode : 0; }

BOOL DPtoLP(HDC dc, POINT* points, int count) {
  return ConvertPoints(dc, points, count, DeviceToLogical);
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
  return ConvertPoints(dc, points, count, LogicalToDevice);
}
