// Origins, clip boxes, frames, icons and window contexts.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"

namespace {

// A 100 x 80 test context whose untouched pixels read as 0, black. The tests rely on that value.
class WindowDcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dc = GdiCreateTestContext(100, 80, GdiScreenCaps());
    ASSERT_NE(dc, nullptr);
    red = CreateSolidBrush(RGB(255, 0, 0));
    grey = CreateSolidBrush(RGB(225, 225, 220));
  }
  void TearDown() override {
    DeleteDC(dc);
    DeleteObject(red);
    DeleteObject(grey);
  }
  QRgb At(int x, int y) { return dc->Image()->pixel(x, y) & 0xFFFFFF; }

  HDC dc = nullptr;
  HBRUSH red = nullptr;
  HBRUSH grey = nullptr;
};

TEST_F(WindowDcTest, OriginsMoveLogicalPoints) {
  POINT previous{-1, -1};
  // Device = logical - window origin + viewport origin. With a viewport of (-10, -20), logical
  // (10, 20) lands on device (0, 0). The previous origin reported is (0, 0).
  ASSERT_TRUE(SetViewportOrgEx(dc, -10, -20, &previous));
  EXPECT_EQ(previous.x, 0);
  EXPECT_EQ(previous.y, 0);
  RECT r{10, 20, 12, 22};
  FillRect(dc, &r, red);
  EXPECT_EQ(At(0, 0), 0xFF0000u);
  EXPECT_EQ(At(2, 2), 0u);

  // The window origin counts against the viewport origin.
  ASSERT_TRUE(SetWindowOrgEx(dc, -10, -20, nullptr));
  // Now 10 - (-10) + (-10) = 10 and 20 - (-20) + (-20) = 20, so the fill lands at device (10, 20).
  FillRect(dc, &r, grey);
  EXPECT_EQ(At(10, 20), 0xE1E1DCu);
  POINT vp{};
  POINT wo{};
  GetViewportOrgEx(dc, &vp);
  GetWindowOrgEx(dc, &wo);
  EXPECT_EQ(vp.y, -20);
  EXPECT_EQ(wo.x, -10);
}

TEST_F(WindowDcTest, ClipBoxIsLogical) {
  RECT box{};
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 100);
  SetViewportOrgEx(dc, 0, -30, nullptr);
  // The clip region is in device pixels. With the viewport at y -30, device rows 0 to 40 are
  // logical rows 30 to 70.
  dc->SetClipRegion(QRegion(0, 0, 50, 40));
  GetClipBox(dc, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.top, 30);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 70);
  EXPECT_EQ(GetClipBox(nullptr, &box), RGN_ERROR);
}

TEST_F(WindowDcTest, FrameIsOnePixelInsideTheRectangle) {
  RECT r{10, 10, 20, 15};
  // The right and bottom edges are exclusive, so the frame covers columns 10 to 19 and rows 10 to
  // 14.
  ASSERT_EQ(FrameRect(dc, &r, red), 1);
  EXPECT_EQ(At(10, 10), 0xFF0000u);
  EXPECT_EQ(At(19, 14), 0xFF0000u);
  EXPECT_EQ(At(15, 10), 0xFF0000u);
  EXPECT_EQ(At(19, 12), 0xFF0000u);
  EXPECT_EQ(At(11, 11), 0u) << "inside stays";
  EXPECT_EQ(At(20, 10), 0u) << "right edge is outside";
  EXPECT_EQ(At(10, 15), 0u) << "bottom edge is outside";
  EXPECT_EQ(FrameRect(dc, &r, nullptr), 0);
  // A zero-width rectangle still reports success but draws nothing.
  RECT empty{5, 5, 5, 9};
  EXPECT_EQ(FrameRect(dc, &empty, red), 1);
  EXPECT_EQ(At(5, 5), 0u);
}

TEST_F(WindowDcTest, IconsDrawOverTheirBackground) {
  QImage picture(4, 4, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  picture.setPixel(1, 1, qRgba(0, 0, 255, 255));
  HICON icon = GdiCreateIcon(picture);
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(GdiIconImage(icon), nullptr);
  // Zero sizes draw the icon at its own 4 x 4, and the brush fills behind it first.
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, grey, DI_NORMAL));
  EXPECT_EQ(At(1, 1), 0x0000FFu);
  EXPECT_EQ(At(0, 0), 0xE1E1DCu) << "transparent parts show the brush";
  EXPECT_EQ(At(4, 4), 0u) << "outside the icon's size";
  // Scaled to 8 x 8 without a brush: the transparent parts leave the target alone.
  ASSERT_TRUE(DrawIconEx(dc, 20, 0, icon, 8, 8, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(At(22, 2), 0x0000FFu);
  EXPECT_EQ(At(20, 0), 0u);
  EXPECT_TRUE(DestroyIcon(icon));
  // The handle is gone after the first destroy, so a second destroy or a draw with it fails.
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_FALSE(DestroyIcon(red)) << "a brush is not an icon";
  EXPECT_EQ(GdiCreateIcon(QImage()), nullptr);
}

TEST(WindowContextTest, DrawsOnTheSurfaceInsideItsClip) {
  QImage surface(50, 50, QImage::Format_RGB32);
  surface.fill(Qt::white);
  const QRegion clip(10, 10, 10, 10);
  HDC dc = GdiCreateWindowContext(&surface, &clip);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, 50, 50};
  FillRect(dc, &all, blue);
  EXPECT_EQ(surface.pixel(15, 15) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(surface.pixel(5, 5) & 0xFFFFFF, 0xFFFFFFu);
  DeleteDC(dc);
  DeleteObject(blue);
  EXPECT_EQ(GdiCreateWindowContext(nullptr, nullptr), nullptr);
}

}  // namespace
