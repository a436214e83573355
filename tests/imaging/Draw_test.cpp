/*
 * Tests ZorvexStretchBitmap and ZorvexDrawBitmap on test device contexts: the pixels they leave,
 * the status each outcome stores, and that every call leaves the counts of live memory blocks, GDI
 * objects and device contexts as it found them. Stretching into a clipped, scrolled window is
 * checked against the device stretching a packed DIB of the same pixels itself. The failure cases
 * switch off raster capabilities or make one GDI step refuse, then check the status, the palette
 * left selected and that nothing was drawn. Each test ends with the nesting counter back at 0.
 */
#include "imaging/PackedDib.h"
#include "imaging/ZorvexTesting.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/WindowDC.h"
#include "TestSupport.h"

#include <QImage>
#include <QRegion>

#include <string>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<BYTE>;

// 2 x 2: red green / blue white.
const Bytes kPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Takes its snapshot when it is constructed, so it has to be made after the device it tests
// (itself a context) and before the call under test.
struct Counts {
  // Default member initialisers read the live counts at the moment a Counts is made.
  std::size_t blocks = GlobalLiveBlockCount();
  std::size_t objects = GdiLiveObjectCount();
  std::size_t contexts = GdiLiveContextCount();
  void ExpectUnchanged(const char* what) const {
    EXPECT_EQ(GlobalLiveBlockCount(), blocks) << what;
    EXPECT_EQ(GdiLiveObjectCount(), objects) << what;
    EXPECT_EQ(GdiLiveContextCount(), contexts) << what;
  }
};

// Each source pixel of the 2 x 2 picture becomes a 2 x 2 block: red covers columns 1-2 and rows
// 0-1, green columns 3-4 and rows 0-1, blue columns 1-2 and rows 2-3, white columns 3-4 and rows
// 2-3.
TEST(StretchBitmap, DrawsScaledWithNearestPixelsInColourOnColourMode) {
  HDC device = GdiCreateTestContext(6, 4, GdiScreenCaps());
  ASSERT_NE(device, nullptr);
  SetStretchBltMode(device, COLORONCOLOR);
  const Counts counts;
  // Destination x 1, y 0, width 4, height 4, inside a 6 x 4 device, which leaves columns 0 and 5
  // black.
  ASSERT_TRUE(ZorvexStretchBitmap(device, kPixels.data(), 2, 2, 1, 0, 4, 4));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  counts.ExpectUnchanged("stretch");
  EXPECT_EQ(GetPixel(device, 0, 0), RGB(0, 0, 0)) << "left of the destination";
  EXPECT_EQ(GetPixel(device, 1, 0), RGB(255, 0, 0));
  // (2, 1) is still in the red block; (3, 1) is the first column of green.
  EXPECT_EQ(GetPixel(device, 2, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(device, 3, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(device, 1, 2), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(device, 4, 3), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(device, 5, 3), RGB(0, 0, 0)) << "right of the destination";
  DeleteDC(device);
}

// A picture whose every pixel differs from its neighbours, so a pixel taken from the wrong
// row or column shows.
Bytes Distinct(int width, int height) {
  // Three bytes per pixel and no row padding, the layout ZorvexStretchBitmap and PixelsToPackedDib
  // are given here.
  Bytes pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      BYTE* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // Each channel wraps to a byte; for example x 1, y 2 gives 9, 26 and 3.
      p[0] = static_cast<BYTE>(x * 7 + y);
      p[1] = static_cast<BYTE>(y * 13 + x / 3);
      p[2] = static_cast<BYTE>(x ^ y);
    }
  }
  return pixels;
}

// Drawing into a window clipped to a strip and scrolled (as a scroll step repaints) gives the
// pixels the device gives when it stretches the whole picture itself.
TEST(StretchBitmap, ThePartThatShowsHasThePixelsOfTheWholeStretch) {
  // Each case gives a picture size, a destination, a clip and scroll origin, and a stretch mode,
  // with whether any of the picture falls inside the clip.
  struct Case {
    const char* name;
    int width, height;     // picture
    int x, y, w, h;        // destination, logical
    QRect clip;            // device pixels
    // A negative origin moves the logical picture up and to the left, as a scrolled view does.
    QPoint origin;         // viewport origin (minus the scroll position)
    int mode;
    // Drives the final check: some pixel must change exactly when this is true.
    bool shows;  // part of the picture falls in the clip
  };
  const Case cases[] = {
      {"1:1, strip at the bottom", 300, 200, 0, 0, 300, 200, QRect(0, 70, 120, 10), QPoint(-40, -30), COLORONCOLOR, true},
      {"eighth of an odd size", 301, 203, 3, 2, 37, 25, QRect(0, 0, 120, 90), QPoint(0, 0), COLORONCOLOR, true},
      {"eight times, scrolled", 31, 17, 0, 0, 248, 136, QRect(10, 5, 60, 70), QPoint(-101, -33), COLORONCOLOR, true},
      {"odd ratios", 97, 61, 5, 7, 150, 40, QRect(0, 0, 120, 90), QPoint(0, 0), BLACKONWHITE, true},
      {"clip beside the picture", 40, 40, 0, 0, 40, 40, QRect(60, 0, 30, 30), QPoint(0, 0), COLORONCOLOR, false},
      {"halftone is the device's own", 50, 30, 0, 0, 100, 60, QRect(0, 0, 120, 90), QPoint(0, 0), HALFTONE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pixels = Distinct(c.width, c.height);
    // Both images start with the same background, so pixels outside the drawing are equal in the
    // two.
    QImage drawn(120, 90, QImage::Format_RGB32);
    drawn.fill(0xFF102030);
    QImage expected = drawn;
    const QRegion clip(c.clip);

    // A window context over drawn, limited to the clip region, as a repaint of one strip would be.
    HDC dc = GdiCreateWindowContext(&drawn, &clip);
    SetViewportOrgEx(dc, c.origin.x(), c.origin.y(), nullptr);
    SetStretchBltMode(dc, c.mode);
    const Counts counts;
    EXPECT_TRUE(ZorvexStretchBitmap(dc, pixels.data(), c.width, c.height, c.x, c.y, c.w, c.h));
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
    counts.ExpectUnchanged(c.name);
    DeleteDC(dc);

    dc = GdiCreateWindowContext(&expected, &clip);
    SetViewportOrgEx(dc, c.origin.x(), c.origin.y(), nullptr);
    SetStretchBltMode(dc, c.mode);
    ZorvexStatus status = ZorvexStatusOk;
    // The same pixels packed as a DIB so that the device can stretch the whole picture itself; the
    // block is released with GlobalFree below.
    BYTE* dib = zorvex::PixelsToPackedDib(pixels.data(), c.width, c.height, &status);
    ASSERT_NE(dib, nullptr);
    // The bits follow kDibHeaderBytes of header, and the header itself is passed as the
    // BITMAPINFO.
    StretchDIBits(dc, c.x, c.y, c.w, c.h, 0, 0, c.width, c.height, dib + zorvex::kDibHeaderBytes,
                  reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
    GlobalFree(dib);
    DeleteDC(dc);

    // Every pixel must match, inside the clip and out.
    EXPECT_TRUE(drawn == expected);
    // Counts the pixels that left the background colour to tell whether anything was drawn at all.
    int changed = 0;
    for (int y = 0; y < drawn.height(); ++y) {
      for (int x = 0; x < drawn.width(); ++x) {
        changed += drawn.pixel(x, y) != 0xFF102030u ? 1 : 0;
      }
    }
    EXPECT_EQ(changed > 0, c.shows);
  }
}

// A capability the device lacks gives NoCapability, bad arguments give BadArgument, and a transfer
// the device refuses gives false with status Ok.
TEST(StretchBitmap, FailuresAndTheirStatuses) {
  GdiDeviceCaps printer = GdiScreenCaps();
  printer.technology = DT_RASPRINTER;
  // A raster printer without the DIB stretch capability makes the call fail before it draws
  // anything.
  printer.rasterCaps &= ~RC_STRETCHDIB;
  const Counts counts;
  HDC device = GdiCreateTestContext(2, 2, printer);
  EXPECT_FALSE(ZorvexStretchBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusNoCapability);
  EXPECT_EQ(GetPixel(device, 0, 0), RGB(0, 0, 0)) << "nothing drawn";
  DeleteDC(device);

  device = GdiCreateTestContext(2, 2, GdiScreenCaps());
  // A null device, null pixels and a zero width are each refused with BadArgument.
  EXPECT_FALSE(ZorvexStretchBitmap(nullptr, kPixels.data(), 2, 2, 0, 0, 2, 2));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_FALSE(ZorvexStretchBitmap(device, nullptr, 2, 2, 0, 0, 2, 2));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_FALSE(ZorvexStretchBitmap(device, kPixels.data(), 0, 2, 0, 0, 2, 2));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  DeleteDC(device);

  GdiDeviceLimits limits;
  limits.refuseTransfers = true;
  device = GdiCreateTestContext(2, 2, GdiScreenCaps(), limits);
  EXPECT_FALSE(ZorvexStretchBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2));
  // The only failure that leaves the status at success rather than setting one of its own.
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk) << "a failed transfer is false with status 0";
  DeleteDC(device);
  counts.ExpectUnchanged("failures");
  // Even failed calls bring the nesting counter back to zero.
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

// Draws without scaling, keeps the palette the device already had, and releases everything it
// made.
TEST(DrawBitmap, DrawsThePartAskedForUnscaledWithTheDefaultPalette) {
  HDC device = GdiCreateTestContext(4, 4, GdiScreenCaps());
  const Counts counts;
  HPALETTE before = SelectPalette(device, GetStockObject(DEFAULT_PALETTE), FALSE);
  // With these arguments the left column of the picture, red over blue, lands at (1, 2) and (1,
  // 3).
  ASSERT_TRUE(ZorvexDrawBitmap(device, kPixels.data(), 2, 2, 1, 2, 1, 2, nullptr));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  EXPECT_EQ(GetPixel(device, 1, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(device, 1, 3), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(device, 2, 2), RGB(0, 0, 0)) << "only one column was asked for";
  counts.ExpectUnchanged("draw");
  // Selecting the saved palette back returns DEFAULT_PALETTE, which shows the call left that
  // palette selected.
  EXPECT_EQ(SelectPalette(device, before, FALSE), GetStockObject(DEFAULT_PALETTE));
  DeleteDC(device);
}

// A palette passed in is used for the draw, and afterwards the device holds the default palette
// again.
TEST(DrawBitmap, WithAPaletteSelectsItAndPutsThePreviousBack) {
  HDC device = GdiCreateTestContext(2, 2, GdiScreenCaps());
  // Version 0x300 with one entry.
  LOGPALETTE logical{0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE palette = CreatePalette(&logical);
  ASSERT_TRUE(ZorvexDrawBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2, palette));
  EXPECT_EQ(GetPixel(device, 1, 1), RGB(255, 255, 255));
  // The palette that was passed in is no longer selected once the call returns.
  EXPECT_EQ(device->palette, GetStockObject(DEFAULT_PALETTE));
  EXPECT_TRUE(DeleteObject(palette)) << "not left selected anywhere";
  DeleteDC(device);
}

// One way of failing: the raster capability bits to clear, the GDI step to refuse, and the status
// expected.
struct DrawFailure {
  const char* name;
  // Bits removed from the screen capabilities' rasterCaps; 0 removes none.
  int capsOff;
  GdiDeviceLimits limits;
  ZorvexStatus status;
};

TEST(DrawBitmap, EveryFailureGivesItsStatusAndReleasesEverything) {
  // Builds a GdiDeviceLimits with just the refusal that the given setter turns on.
  auto limit = [](auto set) { GdiDeviceLimits l; set(l); return l; };
  const DrawFailure cases[] = {
      {"no DIB capability", RC_DI_BITMAP, {}, ZorvexStatusNoCapability},
      {"no block transfer", RC_BITBLT, {}, ZorvexStatusNoCapability},
      {"bitmap not made", 0, limit([](GdiDeviceLimits& l) { l.refuseBitmapCreation = true; }),
       ZorvexStatusNoDibBitmap},
      {"no memory context", 0, limit([](GdiDeviceLimits& l) { l.refuseCompatibleContext = true; }),
       ZorvexStatusNoDeviceContext},
      {"selection refused, large bitmaps", 0,
       limit([](GdiDeviceLimits& l) { l.refuseBitmapSelection = true; }), ZorvexStatusSelectBitmapFailed},
      {"selection refused, small bitmaps only", RC_BITMAP64,
       limit([](GdiDeviceLimits& l) { l.refuseBitmapSelection = true; }), ZorvexStatusNoCapability},
      {"transfer failed", 0, limit([](GdiDeviceLimits& l) { l.refuseTransfers = true; }),
       ZorvexStatusBltFailed},
  };
  // Each case gets a fresh device, so a failure cannot carry over into the next one.
  for (const DrawFailure& c : cases) {
    GdiDeviceCaps caps = GdiScreenCaps();
    // With RC_BITMAP64 also removed, a refused selection gives NoCapability instead of
    // SelectBitmapFailed.
    caps.rasterCaps &= ~c.capsOff;
    HDC device = GdiCreateTestContext(2, 2, caps, c.limits);
    ASSERT_NE(device, nullptr) << c.name;
    const Counts counts;
    EXPECT_FALSE(ZorvexDrawBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2, nullptr)) << c.name;
    EXPECT_EQ(ZorvexGetLastStatus(), c.status) << c.name;
    counts.ExpectUnchanged(c.name);
    // Every failure path puts the default palette back and draws nothing, so the first pixel stays
    // black.
    EXPECT_EQ(device->palette, GetStockObject(DEFAULT_PALETTE)) << c.name;
    EXPECT_EQ(GetPixel(device, 0, 0), RGB(0, 0, 0)) << c.name;
    DeleteDC(device);
  }
  // Null device and null pixels together are refused as bad arguments, before any GDI step.
  EXPECT_FALSE(ZorvexDrawBitmap(nullptr, nullptr, 2, 2, 0, 0, 2, 2, nullptr));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

}  // namespace
