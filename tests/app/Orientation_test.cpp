// Photos stand upright: the eight recorded orientations applied to thumbnails, picture mode
// and the printed page.
#include "ViewerFixture.h"

#include <QPrinter>

#include "app/Orientation.h"
#include "app/ViewerImage.h"
#include "platform/framework/Printing.h"
#include "platform/kernel/GlobalMemory.h"
#include "support/OrientedPictures.h"
#include "support/PdfPages.h"
#include "support/TempFolder.h"

namespace {

using oriented::ExpectedTable;

// Name(6, ".jpg") gives "o6.jpg".
std::string Name(int orientation, const char* extension) {
  return "o" + std::to_string(orientation) + extension;
}

void WriteJpegs(const TempFolder& folder) {
  for (const auto& row : ExpectedTable()) {
    ASSERT_TRUE(oriented::WriteBytes(folder / Name(row.orientation, ".jpg"),
                                     oriented::OrientedJpeg(row.orientation)));
  }
}

// The picture an image holds, checked against the upright quarters.
void ExpectUpright(CViewerImage& image, const oriented::Expected& row, int longSide) {
  // The expected picture is half as high as it is wide: at longSide 16 that is 16 × 8, or 8 × 16
  // for a row whose orientation turns it.
  const int shortSide = longSide / 2;
  EXPECT_EQ(image.GetWidth(), row.turned ? shortSide : longSide);
  EXPECT_EQ(image.GetHeight(), row.turned ? longSide : shortSide);
  const BYTE* pixels = image.AcquirePixels();
  ASSERT_NE(pixels, nullptr);
  // An empty string from QuarterMismatch means no quarter disagrees with row.corners.
  EXPECT_EQ(oriented::QuarterMismatch(pixels, image.GetWidth(), image.GetHeight(), row.corners), "");
  image.ReleasePixels();
}

TEST(OrientationThumbnails, EveryOrientationIsUprightWholeAndReduced) {
  TempFolder folder;
  WriteJpegs(folder);
  for (const auto& row : ExpectedTable()) {
    ASSERT_TRUE(oriented::WriteOrientedTiff(folder / Name(row.orientation, ".tif"), row.orientation));
  }
  for (const auto& row : ExpectedTable()) {
    for (const char* extension : {".jpg", ".tif"}) {
      // 80 holds the picture whole; 16 makes the JPEG decode reduced, and the TIFF read
      // whole then averaged down.
      for (const int size : {80, 16}) {
        SCOPED_TRACE(Name(row.orientation, extension) + " at " + std::to_string(size));
        CViewerImage image;
        ASSERT_TRUE(image.LoadThumbnail((folder / Name(row.orientation, extension)).c_str(), size));
        // The expected long side is the smaller of the thumbnail size and the stored width: the
        // whole stored width at 80, 16 at 16.
        ExpectUpright(image, row, std::min(size, oriented::kStoredWidth));
      }
    }
  }
}

// Every byte of the 18 is i / 3, so each of the six 3-byte pixels carries its own index, row-major
// over 2 columns. For 3 the first row becomes the old last row reversed, 5 then 4, and the filled
// row 0 moves to row 2, giving [2, 3). For 6 the picture becomes 3 × 2 with first row 4, 2, 0, the
// old first column read upward; old row 0 now reaches every new row, so the range is [0, 2).
TEST(OrientationTurn, FilledRowsFollowTheTurnAndBadValuesChangeNothing) {
  // 2 x 3 picture, pixel value = its index; rows [0, 1) filled.
  struct Case {
    int orientation;
    int width, height, top, bottom;
    std::vector<BYTE> firstColumnOfFirstRow;  // first pixel's red byte, then the second pixel's
  } cases[] = {
      {2, 2, 3, 0, 1, {1, 0}}, {3, 2, 3, 2, 3, {5, 4}}, {4, 2, 3, 2, 3, {4, 5}},
      {5, 3, 2, 0, 2, {0, 2}}, {6, 3, 2, 0, 2, {4, 2}}, {7, 3, 2, 0, 2, {5, 3}},
      {8, 3, 2, 0, 2, {1, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("orientation " + std::to_string(c.orientation));
    // TurnUpright takes the buffer by address, so the pointer freed afterwards is whichever one
    // the call left there.
    auto* pixels = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 18));
    for (int i = 0; i < 18; ++i) pixels[i] = static_cast<BYTE>(i / 3);
    int width = 2, height = 3, top = 0, bottom = 1;
    ASSERT_TRUE(TurnUpright(&pixels, &width, &height, c.orientation, &top, &bottom));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(top, c.top);
    EXPECT_EQ(bottom, c.bottom);
    // pixels[0] and pixels[3] are the red bytes of the first two pixels.
    EXPECT_EQ((std::vector<BYTE>{pixels[0], pixels[3]}), c.firstColumnOfFirstRow);
    GlobalFree(pixels);
  }
  auto* pixels = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, 18));
  BYTE* before = pixels;
  int width = 2, height = 3, top = 0, bottom = 3;
  // Orientations 0, 9 and -1 are refused; 1 is accepted and leaves the buffer pointer and the
  // width as they were.
  for (int bad : {0, 9, -1}) {
    EXPECT_FALSE(TurnUpright(&pixels, &width, &height, bad, &top, &bottom)) << bad;
  }
  EXPECT_TRUE(TurnUpright(&pixels, &width, &height, 1, &top, &bottom));
  EXPECT_EQ(pixels, before);
  EXPECT_EQ(width, 2);
  GlobalFree(pixels);
}

class OrientationViewer : public ViewerTest {
 protected:
  void WritePictures() {
    for (const auto& row : ExpectedTable()) {
      ASSERT_TRUE(oriented::WriteBytes(Path(Name(row.orientation, ".jpg")),
                                       oriented::OrientedJpeg(row.orientation)));
    }
  }
};

TEST_F(OrientationViewer, PictureModeShowsEveryOrientationUpright) {
  WritePictures();
  Start(400, 300);
  // Return opens entry 0 and each Right steps one picture on, so the loop relies on the table's
  // rows coming in the grid's order, o1.jpg first.
  Key(Qt::Key_Return);
  for (const auto& row : ExpectedTable()) {
    SCOPED_TRACE("orientation " + std::to_string(row.orientation));
    ASSERT_TRUE(view->IsPictureMode());
    CViewerImage* picture = doc->GetPicture();
    ASSERT_NE(picture, nullptr);
    ExpectUpright(*picture, row, oriented::kStoredWidth);
    // What the window shows, centred at 1:1.
    PaintAll();
    const int w = picture->GetWidth();
    const int h = picture->GetHeight();
    // The picture is centred at 1:1: a picture 200 pixels wide in the 400-pixel window starts at x
    // = 100.
    const int left = (400 - w) / 2;
    const int top = (300 - h) / 2;
    std::vector<BYTE> shown;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const QRgb p = Pixel(left + x, top + y);
        // Gathered as three bytes per pixel, red then green then blue, the same layout
        // QuarterMismatch reads from an image's pixels.
        shown.insert(shown.end(), {static_cast<BYTE>(qRed(p)), static_cast<BYTE>(qGreen(p)),
                                   static_cast<BYTE>(qBlue(p))});
      }
    }
    EXPECT_EQ(oriented::QuarterMismatch(shown.data(), w, h, row.corners), "");
    Key(Qt::Key_Right);
  }
}

TEST_F(OrientationViewer, ThePrintedPageIsUpright) {
  // Orientation 6 is one that turns the picture, so the upright picture is taller than wide.
  ASSERT_TRUE(oriented::WriteBytes(Path("turned.jpg"), oriented::OrientedJpeg(6)));
  Start(400, 300);
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  // Answering IDOK lets the print command run without a dialog; the handler is cleared again after
  // the job.
  AfxSetPrintDialogHandler([](CPrintDialog&) { return IDOK; });
  const std::string pdfPath = Path("printed.pdf");
  QPrinter* printer = AfxGetPrinter();
  ASSERT_NE(printer, nullptr);
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(pdfPath));
  printer->setResolution(150);
  printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  AfxSetPrintDialogHandler({});
  const pdf::Document printed = pdf::Read(QString::fromStdString(pdfPath));
  ASSERT_TRUE(printed.ok) << printed.error;
  ASSERT_EQ(printed.pages.size(), 1u);
  ASSERT_EQ(printed.pages[0].pictures.size(), 1u);
  const pdf::Placement& placed = printed.pages[0].pictures[0];
  EXPECT_GT(placed.rect.height(), placed.rect.width()) << "a tall picture on the page";
  ASSERT_FALSE(placed.image.isNull());
  // Converted to RGB888 so each scan line starts with width × 3 colour bytes; lines are copied one
  // at a time because Qt pads scan lines to four bytes.
  const QImage image = placed.image.convertToFormat(QImage::Format_RGB888);
  // Width and height are the stored picture's swapped, so the printer received the turned pixels.
  ASSERT_EQ(image.size(), QSize(oriented::kStoredHeight, oriented::kStoredWidth));
  std::vector<BYTE> rgb;
  for (int y = 0; y < image.height(); ++y) {
    rgb.insert(rgb.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 3);
  }
  EXPECT_EQ(oriented::QuarterMismatch(rgb.data(), image.width(), image.height(),
                                      ExpectedTable()[5].corners),
            "");
}

}  // namespace
