// The picture object over files that end long before the picture they declare: the rows the
// file never reached are drawn black without being visited.
#include "app/ViewerImage.h"
#include "imaging/BmpBuilder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

class CutPicture {
 public:
  // A bottom-up 24-bit bitmap of `width` x `height` whose file holds only its lowest `rows`
  // rows, all of `red`.
  CutPicture(std::int32_t width, std::int32_t height, int rows, BYTE red) {
    testsupport::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    Bytes row(static_cast<std::size_t>(width) * 3, 0);
    for (std::size_t x = 0; x < row.size(); x += 3) row[x + 2] = red;  // blue, green, red
    spec.rows.assign(static_cast<std::size_t>(rows), row);
    const Bytes file = testsupport::BuildBmp(spec);
    path_ = ::testing::TempDir() + "cut-" + std::to_string(getpid()) + "-" +
            std::to_string(width) + "x" + std::to_string(height) + ".bmp";
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  }
  ~CutPicture() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// Peak resident memory since the last reset, in kilobytes (-1 when the system cannot say).
long PeakKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear);
}

struct Drawn {
  ZorvexStatus status;
  COLORREF top;
  COLORREF bottom;
};

Drawn StretchInto(CViewerImage& image, int width, int height) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const RECT white{0, 0, width, height};
  FillRect(memory, &white, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetStretchBltMode(memory, COLORONCOLOR);
  Drawn d{image.StretchDraw(memory, RECT{0, 0, width, height}), GetPixel(memory, width / 2, 1),
          GetPixel(memory, width / 2, height - 2)};
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return d;
}

TEST(ViewerImageCut, RowsTheFileNeverReachedAreDrawnBlack) {
  const CutPicture file(100, 1000, 300, 255);
  CViewerImage image;
  EXPECT_EQ(image.LoadByType(file.Path(), PictureBmp), ZorvexStatusReadFailed);
  ASSERT_TRUE(image.HasPixels());
  EXPECT_EQ(image.GetHeight(), 1000);
  const Drawn d = StretchInto(image, 10, 100);
  EXPECT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.top, RGB(0, 0, 0));
  EXPECT_EQ(d.bottom, RGB(255, 0, 0));
}

// Making the palette and the thumbnail of a 1.2 GB picture held in a 6 KB file visits only
// the rows the file gave: nothing near the picture's size is ever resident.
TEST(ViewerImageCut, ThumbnailOfAHugeCutPictureStaysSmall) {
  const CutPicture file(20000, 20000, 2, 255);
  if (!ResetPeak() || PeakKilobytes() < 0) GTEST_SKIP() << "no peak memory figures here";
  const long before = PeakKilobytes();
  CViewerImage image;
  EXPECT_EQ(image.LoadByType(file.Path(), PictureBmp), ZorvexStatusReadFailed);
  ASSERT_TRUE(image.HasPixels());
  const Drawn d = StretchInto(image, 80, 80);
  EXPECT_EQ(d.status, ZorvexStatusOk);
  EXPECT_EQ(d.top, RGB(0, 0, 0));
  EXPECT_LT(PeakKilobytes() - before, 256 * 1024);
}

}  // namespace
