#include "imaging/ZorvexTesting.h"
#include "platform/gdi/DeviceContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<BYTE>;

// 2 x 2: red green / blue white.
const Bytes kPixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

struct Counts {
  std::size_t blocks = GlobalLiveBlockCount();
  std::size_t objects = GdiLiveObjectCount();
  std::size_t contexts = GdiLiveContextCount();
  void ExpectUnchanged(const char* what) const {
    EXPECT_EQ(GlobalLiveBlockCount(), blocks) << what;
    EXPECT_EQ(GdiLiveObjectCount(), objects) << what;
    EXPECT_EQ(GdiLiveContextCount(), contexts) << what;
  }
};

TEST(StretchBitmap, DrawsScaledWithNearestPixelsInColourOnColourMode) {
  HDC device = GdiCreateTestContext(6, 4, GdiScreenCaps());
  ASSERT_NE(device, nullptr);
  SetStretchBltMode(device, COLORONCOLOR);
  const Counts counts;
  ASSERT_TRUE(ZorvexStretchBitmap(device, kPixels.data(), 2, 2, 1, 0, 4, 4));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  counts.ExpectUnchanged("stretch");
  EXPECT_EQ(GetPixel(device, 0, 0), RGB(0, 0, 0)) << "left of the destination";
  EXPECT_EQ(GetPixel(device, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(device, 2, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(device, 3, 1), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(device, 1, 2), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(device, 4, 3), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(device, 5, 3), RGB(0, 0, 0)) << "right of the destination";
  DeleteDC(device);
}

TEST(StretchBitmap, FailuresAndTheirStatuses) {
  GdiDeviceCaps printer = GdiScreenCaps();
  printer.technology = DT_RASPRINTER;
  printer.rasterCaps &= ~RC_STRETCHDIB;
  const Counts counts;
  HDC device = GdiCreateTestContext(2, 2, printer);
  EXPECT_FALSE(ZorvexStretchBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusNoCapability);
  EXPECT_EQ(GetPixel(device, 0, 0), RGB(0, 0, 0)) << "nothing drawn";
  DeleteDC(device);

  device = GdiCreateTestContext(2, 2, GdiScreenCaps());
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
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk) << "a failed transfer is false with status 0";
  DeleteDC(device);
  counts.ExpectUnchanged("failures");
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

TEST(DrawBitmap, DrawsThePartAskedForUnscaledWithTheDefaultPalette) {
  HDC device = GdiCreateTestContext(4, 4, GdiScreenCaps());
  const Counts counts;
  HPALETTE before = SelectPalette(device, GetStockObject(DEFAULT_PALETTE), FALSE);
  ASSERT_TRUE(ZorvexDrawBitmap(device, kPixels.data(), 2, 2, 1, 2, 1, 2, nullptr));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  EXPECT_EQ(GetPixel(device, 1, 2), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(device, 1, 3), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(device, 2, 2), RGB(0, 0, 0)) << "only one column was asked for";
  counts.ExpectUnchanged("draw");
  EXPECT_EQ(SelectPalette(device, before, FALSE), GetStockObject(DEFAULT_PALETTE));
  DeleteDC(device);
}

TEST(DrawBitmap, WithAPaletteSelectsItAndPutsThePreviousBack) {
  HDC device = GdiCreateTestContext(2, 2, GdiScreenCaps());
  LOGPALETTE logical{0x300, 1, {{1, 2, 3, 0}}};
  HPALETTE palette = CreatePalette(&logical);
  ASSERT_TRUE(ZorvexDrawBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2, palette));
  EXPECT_EQ(GetPixel(device, 1, 1), RGB(255, 255, 255));
  EXPECT_EQ(device->palette, GetStockObject(DEFAULT_PALETTE));
  EXPECT_TRUE(DeleteObject(palette)) << "not left selected anywhere";
  DeleteDC(device);
}

struct DrawFailure {
  const char* name;
  int capsOff;
  GdiDeviceLimits limits;
  ZorvexStatus status;
};

TEST(DrawBitmap, EveryFailureGivesItsStatusAndReleasesEverything) {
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
  for (const DrawFailure& c : cases) {
    GdiDeviceCaps caps = GdiScreenCaps();
    caps.rasterCaps &= ~c.capsOff;
    HDC device = GdiCreateTestContext(2, 2, caps, c.limits);
    ASSERT_NE(device, nullptr) << c.name;
    const Counts counts;
    EXPECT_FALSE(ZorvexDrawBitmap(device, kPixels.data(), 2, 2, 0, 0, 2, 2, nullptr)) << c.name;
    EXPECT_EQ(ZorvexGetLastStatus(), c.status) << c.name;
    counts.ExpectUnchanged(c.name);
    EXPECT_EQ(device->palette, GetStockObject(DEFAULT_PALETTE)) << c.name;
    EXPECT_EQ(GetPixel(device, 0, 0), RGB(0, 0, 0)) << c.name;
    DeleteDC(device);
  }
  EXPECT_FALSE(ZorvexDrawBitmap(nullptr, nullptr, 2, 2, 0, 0, 2, 2, nullptr));
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

}  // namespace
