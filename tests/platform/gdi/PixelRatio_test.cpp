// Window surfaces kept at a high-density screen's resolution: drawing in units is scaled,
// drawing in the surface's pixels lands one to one.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QImage>
#include <QRegion>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Dib.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"

namespace {

constexpr QRgb kWhite = 0xFFFFFF;
constexpr QRgb kBlack = 0x000000;

// A 24-bit top-down DIB whose pixels alternate black and white, one pixel each.
struct Checkerboard {
  Checkerboard(int w, int h) : width(w), height(h), stride((w * 3 + 3) / 4 * 4) {
    std::memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bits.assign(static_cast<std::size_t>(stride) * h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const BYTE v = Expected(x, y) == kWhite ? 255 : 0;
        std::memset(&bits[static_cast<std::size_t>(y) * stride + x * 3], v, 3);
      }
    }
  }
  static QRgb Expected(int x, int y) { return (x + y) % 2 == 0 ? kWhite : kBlack; }
  int Draw(HDC dc, int x, int y, int w, int h) const {
    return StretchDIBits(dc, x, y, w, h, 0, 0, width, height, bits.data(), &info,
                         DIB_RGB_COLORS, SRCCOPY);
  }

  int width;
  int height;
  int stride;
  BITMAPINFO info;
  std::vector<BYTE> bits;
};

class PixelRatioTest : public ::testing::Test {
 protected:
  // A window surface of 40 x 30 units at two pixels per unit.
  void SetUp() override {
    surface = QImage(80, 60, QImage::Format_RGB32);
    surface.setDevicePixelRatio(2.0);
    surface.fill(qRgb(1, 2, 3));
    dc = GdiCreateWindowContext(&surface, nullptr);
    ASSERT_NE(dc, nullptr);
    red = CreateSolidBrush(RGB(255, 0, 0));
  }
  void TearDown() override {
    DeleteDC(dc);
    DeleteObject(red);
  }
  QRgb At(int x, int y) const { return surface.pixel(x, y) & 0xFFFFFF; }
  // Whether the surface shows the checkerboard one to one with its top-left pixel at (x, y).
  ::testing::AssertionResult ShowsBoardAt(const Checkerboard& board, int x, int y) const {
    for (int j = 0; j < board.height; ++j) {
      for (int i = 0; i < board.width; ++i) {
        if (At(x + i, y + j) != Checkerboard::Expected(i, j)) {
          return ::testing::AssertionFailure() << "picture pixel " << i << "," << j;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }

  QImage surface;
  HDC dc = nullptr;
  HBRUSH red = nullptr;
};

TEST_F(PixelRatioTest, UnitsAreTheClientsAndScaleToPixels) {
  EXPECT_DOUBLE_EQ(GdiGetPixelRatio(dc), 2.0);
  RECT box{};
  ASSERT_NE(GetClipBox(dc, &box), RGN_ERROR);
  EXPECT_EQ(box.right, 40);
  EXPECT_EQ(box.bottom, 30);

  // One unit is two by two pixels; reading a unit reads its first pixel.
  const RECT unit{3, 4, 4, 5};
  FillRect(dc, &unit, red);
  EXPECT_EQ(At(6, 8), 0xFF0000u);
  EXPECT_EQ(At(7, 9), 0xFF0000u);
  EXPECT_NE(At(8, 8), 0xFF0000u);
  EXPECT_EQ(GetPixel(dc, 3, 4), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 40, 0), CLR_INVALID);

  // A picture drawn in units is enlarged: each of its pixels covers two by two.
  const Checkerboard board(4, 4);
  ASSERT_EQ(board.Draw(dc, 10, 10, 4, 4), 4);
  EXPECT_EQ(At(20, 20), kWhite);
  EXPECT_EQ(At(21, 21), kWhite);
  EXPECT_EQ(At(22, 20), kBlack);
}

TEST_F(PixelRatioTest, PixelUnitsDrawOneToOneWithScaledOriginAndClip) {
  // Set in units, as a scrolling view does before it asks for pixels.
  SetViewportOrgEx(dc, -3, -2, nullptr);
  dc->SetClipRegion(QRegion(0, 0, 20, 30));
  EXPECT_FALSE(GdiSetPixelUnits(dc, TRUE));

  RECT box{};
  ASSERT_NE(GetClipBox(dc, &box), RGN_ERROR);
  EXPECT_EQ(box.left, 6);
  EXPECT_EQ(box.top, 4);
  EXPECT_EQ(box.right, 46);
  EXPECT_EQ(box.bottom, 64);

  const Checkerboard board(7, 5);
  ASSERT_EQ(board.Draw(dc, 11, 9, 7, 5), 5);
  // Pixel (11, 9) of the scrolled area is (5, 5) of the surface.
  EXPECT_TRUE(ShowsBoardAt(board, 5, 5));
  EXPECT_EQ(At(4, 5), qRgb(1, 2, 3) & 0xFFFFFF);
  EXPECT_EQ(At(12, 5), qRgb(1, 2, 3) & 0xFFFFFF);

  // The clip (20 units wide) ends at pixel 40 whatever the units.
  const RECT wide{40, 10, 50, 12};
  FillRect(dc, &wide, red);
  EXPECT_EQ(At(33, 6), qRgb(1, 2, 3) & 0xFFFFFF);
  EXPECT_EQ(At(34, 6), 0xFF0000u);
  EXPECT_EQ(At(39, 7), 0xFF0000u);
  EXPECT_EQ(At(40, 6), qRgb(1, 2, 3) & 0xFFFFFF);

  EXPECT_TRUE(GdiSetPixelUnits(dc, FALSE));
  ASSERT_NE(GetClipBox(dc, &box), RGN_ERROR);
  EXPECT_EQ(box.right, 23);
}

TEST_F(PixelRatioTest, BlockTransfersKeepPixelsInPixelUnits) {
  // A memory bitmap of plain pixels, like a thumbnail made at the screen's resolution.
  HDC memory = CreateCompatibleDC(dc);
  ASSERT_NE(memory, nullptr);
  EXPECT_DOUBLE_EQ(GdiGetPixelRatio(memory), 1.0);
  HBITMAP bitmap = CreateCompatibleBitmap(memory, 6, 4);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const Checkerboard board(6, 4);
  ASSERT_EQ(board.Draw(memory, 0, 0, 6, 4), 4);

  GdiSetPixelUnits(dc, TRUE);
  ASSERT_TRUE(BitBlt(dc, 9, 3, 6, 4, memory, 0, 0, SRCCOPY));
  EXPECT_TRUE(ShowsBoardAt(board, 9, 3));

  // In units the same block covers twelve by eight pixels.
  GdiSetPixelUnits(dc, FALSE);
  ASSERT_TRUE(BitBlt(dc, 20, 20, 6, 4, memory, 0, 0, SRCCOPY));
  EXPECT_EQ(At(40, 40), kWhite);
  EXPECT_EQ(At(41, 41), kWhite);
  EXPECT_EQ(At(42, 40), kBlack);

  // Read back from the surface in units, the block comes back as it went.
  const RECT clear{0, 0, 6, 4};
  FillRect(memory, &clear, red);
  ASSERT_TRUE(BitBlt(memory, 0, 0, 6, 4, dc, 20, 20, SRCCOPY));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) {
      EXPECT_EQ(GetPixel(memory, x, y), Checkerboard::Expected(x, y) == kWhite ? RGB(255, 255, 255) : RGB(0, 0, 0)) << x << "," << y;
    }
  }

  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

}  // namespace
