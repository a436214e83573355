// Printer contexts over paged devices (a PDF writer stands in for a printer) and the mapping
// modes printing converts with.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>

#include <cstdlib>
#include <vector>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Mapping.h"
#include "platform/gdi/PrinterDC.h"
#include "support/PdfPages.h"
#include "support/TempFolder.h"

namespace {

// Creates one QGuiApplication per process if none exists yet. It uses the offscreen platform
// unless QT_QPA_PLATFORM is already set, because setenv's last argument 0 keeps an existing value.
// argc and argv are static because the application holds on to them while it runs. The application
// is never deleted, so later tests reuse it.
void EnsureGuiApp() {
  if (QCoreApplication::instance() == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "gdi_tests";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
  }
}

// A letter page at `dpi` with the given margins in millimetres.
void SetUpLetter(QPdfWriter& writer, int dpi, double marginMm) {
  // The margins are given in millimetres, so the pixel margins the context later reports depend on
  // the resolution set here.
  writer.setResolution(dpi);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                   QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                   QPageLayout::Millimeter));
}

// One page setup: the resolution in dots per inch and one margin, in millimetres, used for all
// four sides.
struct CapsCase {
  int dpi;
  double marginMm;
};

class PrinterCapsTest : public ::testing::TestWithParam<CapsCase> {};

TEST_P(PrinterCapsTest, ReportThePrintableAreaAndResolutionOfThePage) {
  EnsureGuiApp();
  const CapsCase c = GetParam();
  TempFolder folder;
  QPdfWriter writer(QString::fromStdString(folder / "caps.pdf"));
  SetUpLetter(writer, c.dpi, c.marginMm);
  QPainter painter(&writer);
  HDC dc = GdiCreatePrinterContext(&painter, writer);
  ASSERT_NE(dc, nullptr);
  // A letter sheet is 8.5 x 11 inches.
  const int paperW = c.dpi * 17 / 2;
  const int paperH = c.dpi * 11;
  // Millimetres to dots, rounded to nearest. For example, 10 mm at 300 dpi is 10 / 25.4 * 300 =
  // 118.1, which becomes 118.
  const int margin = static_cast<int>(c.marginMm / 25.4 * c.dpi + 0.5);
  // Qt rounds each margin to whole pixels on its own.
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.dpi);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.dpi);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), paperW);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), paperH);
  // Two margins are subtracted, and each may round one dot differently, hence the tolerance of 2.
  EXPECT_NEAR(GetDeviceCaps(dc, HORZRES), paperW - 2 * margin, 2);
  EXPECT_NEAR(GetDeviceCaps(dc, VERTRES), paperH - 2 * margin, 2);
  EXPECT_NEAR(GetDeviceCaps(dc, PHYSICALOFFSETX), margin, 1);
  // HORZSIZE is the printable width in millimetres. At 300 dpi with 118-dot margins: (2550 - 236)
  // * 25.4 / 300 is about 195.9.
  EXPECT_NEAR(GetDeviceCaps(dc, HORZSIZE), (paperW - 2 * margin) * 25.4 / c.dpi, 1);
  const int raster = GetDeviceCaps(dc, RASTERCAPS);
  EXPECT_NE(raster & RC_STRETCHDIB, 0);
  EXPECT_NE(raster & RC_DI_BITMAP, 0);
  EXPECT_EQ(raster & RC_PALETTE, 0) << "printers have no palette";
  // The context reports itself as a printer as well as claiming printer technology through its
  // caps.
  EXPECT_EQ(dc->ContextKind(), GdiDeviceContext::Kind::Printer);
  EXPECT_TRUE(DeleteDC(dc));
}

// Names come out like "300dpi_margin10". The margin is cut to an integer, so two cases differing
// only in fractions of a millimetre would clash.
INSTANTIATE_TEST_SUITE_P(Pages, PrinterCapsTest,
                         ::testing::Values(CapsCase{600, 0}, CapsCase{150, 0},
                                           CapsCase{300, 10}),
                         [](const auto& info) {
                           return std::to_string(info.param.dpi) + "dpi_margin" +
                                  std::to_string(static_cast<int>(info.param.marginMm));
                         });

TEST(PrinterContextTest, CapsFilterStandsInForAPrinterWithoutACapability) {
  EnsureGuiApp();
  // Nothing is drawn, so the writer only serves as the page the caps are computed from.
  QPdfWriter writer(QStringLiteral("/dev/null"));
  // The filter edits the computed caps in place. The call returns the filter it replaces, so that
  // filter can be put back.
  const GdiPrinterCapsFilter previous = GdiSetPrinterCapsFilter(
      [](GdiDeviceCaps& caps) { caps.rasterCaps &= ~RC_STRETCHDIB; });
  EXPECT_EQ(GdiPrinterCaps(writer).rasterCaps & RC_STRETCHDIB, 0);
  // Restoring the previous filter runs even if the expectation above failed, because EXPECT does
  // not stop the test. This keeps the filter from leaking into later tests.
  GdiSetPrinterCapsFilter(previous);
  EXPECT_NE(GdiPrinterCaps(writer).rasterCaps & RC_STRETCHDIB, 0);
}

// A 24-bit top-down picture: left half red, right half blue.
struct TwoColourDib {
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  // Bytes go blue, green, red per pixel, and green stays zero. Rows are padded to a multiple of
  // four bytes.
  TwoColourDib(int w, int h) {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    // For example, w = 60 gives 180 bytes, already a multiple of four, and w = 5 gives 15, padded
    // to 16.
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    bits.assign(stride * h, 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        BYTE* p = bits.data() + y * stride + x * 3;
        // For w = 60, columns 0 to 29 are red and 30 to 59 are blue.
        const bool left = x < w / 2;
        p[0] = left ? 0 : 255;  // blue
        p[2] = left ? 255 : 0;  // red
      }
    }
  }
};

TEST(PrinterContextTest, StretchedPictureLandsOnThePageWhereAsked) {
  EnsureGuiApp();
  TempFolder folder;
  const QString path = QString::fromStdString(folder / "page.pdf");
  constexpr int kDpi = 300;
  TwoColourDib dib(60, 40);
  {
    // The writer, painter and context live in this block. Leaving it finishes the PDF before it is
    // read back below.
    QPdfWriter writer(path);
    SetUpLetter(writer, kDpi, 0);
    QPainter painter(&writer);
    HDC dc = GdiCreatePrinterContext(&painter, writer);
    ASSERT_NE(dc, nullptr);
    // The viewport origin moves the picture by 100 dots to the right.
    SetViewportOrgEx(dc, 100, 0, nullptr);
    // Returns the 40 scan lines copied. The destination x of 200 plus the viewport origin of 100
    // should put the picture's left edge at 300 dots.
    EXPECT_EQ(StretchDIBits(dc, 200, 300, 600, 400, 0, 0, 60, 40, dib.bits.data(), &dib.info,
                            DIB_RGB_COLORS, SRCCOPY),
              40);
    DeleteDC(dc);
  }
  const pdf::Document doc = pdf::Read(path);
  ASSERT_TRUE(doc.ok) << doc.error;
  ASSERT_EQ(doc.pages.size(), 1u);
  ASSERT_EQ(doc.pages[0].pictures.size(), 1u);
  const pdf::Placement& placed = doc.pages[0].pictures[0];
  // PDF coordinates are in points, 72 per inch, so this factor turns points into page dots. For
  // example, 72 points become 300 dots.
  const double dots = kDpi / 72.0;
  EXPECT_NEAR(placed.rect.x() * dots, 300, 0.5);
  EXPECT_NEAR(placed.rect.y() * dots, 300, 0.5);
  EXPECT_NEAR(placed.rect.width() * dots, 600, 0.5);
  EXPECT_NEAR(placed.rect.height() * dots, 400, 0.5);
  // The page gets the picture at its own size, not a page-resolution copy.
  EXPECT_EQ(placed.imageWidth, 60);
  EXPECT_EQ(placed.imageHeight, 40);
  ASSERT_FALSE(placed.image.isNull());
  // One sample from each half. Loose bounds allow for colour changes from image compression in the
  // PDF.
  const QColor left = placed.image.pixelColor(10, 20);
  const QColor right = placed.image.pixelColor(50, 20);
  EXPECT_GT(left.red(), 200);
  EXPECT_LT(left.blue(), 60);
  EXPECT_GT(right.blue(), 200);
  EXPECT_LT(right.red(), 60);
}

// A painter made without a device is not active, so the first draw is refused and returns 0 lines.
TEST(PrinterContextTest, DrawingWithThePainterEndedDoesNothing) {
  EnsureGuiApp();
  QPicture page;
  QPainter painter;
  QPdfWriter writer(QStringLiteral("/dev/null"));
  SetUpLetter(writer, 150, 0);
  HDC dc = GdiCreatePrinterContext(&painter, writer);
  ASSERT_NE(dc, nullptr);
  TwoColourDib dib(4, 4);
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 8, 0, 0, 4, 4, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY),
            0);
  // The same context draws once the painter is begun on a page recording.
  ASSERT_TRUE(painter.begin(&page));
  // The context keeps the painter it was given, so once the painter is begun the same call draws
  // its 4 lines into the recording.
  EXPECT_EQ(StretchDIBits(dc, 0, 0, 8, 8, 0, 0, 4, 4, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY),
            4);
  painter.end();
  EXPECT_GT(page.size(), 0u);
  // Without a painter there is no printer context.
  EXPECT_EQ(GdiCreatePrinterContext(nullptr, writer), nullptr);
  DeleteDC(dc);
}

// ---- Mapping modes

struct MappingCase {
  // The name becomes the test's name. dpi overrides both resolutions. device is the point
  // converted and logical its expected result.
  const char* name;
  int mode;
  int dpi;
  POINT viewport;
  POINT window;
  POINT device;
  POINT logical;
};

class MappingTest : public ::testing::TestWithParam<MappingCase> {};

TEST_P(MappingTest, DeviceAndLogicalPointsConvertBothWays) {
  const MappingCase c = GetParam();
  GdiDeviceCaps caps = GdiScreenCaps();
  caps.logPixelsX = caps.logPixelsY = c.dpi;
  HDC dc = GdiCreateTestContext(4, 4, caps);
  ASSERT_NE(dc, nullptr);
  // SetMapMode returns the previous mode, and a fresh context starts in MM_TEXT.
  EXPECT_EQ(SetMapMode(dc, c.mode), MM_TEXT);
  EXPECT_EQ(GetMapMode(dc), c.mode);
  SetViewportOrgEx(dc, c.viewport.x, c.viewport.y, nullptr);
  SetWindowOrgEx(dc, c.window.x, c.window.y, nullptr);
  POINT p = c.device;
  ASSERT_TRUE(DPtoLP(dc, &p, 1));
  EXPECT_EQ(p.x, c.logical.x);
  EXPECT_EQ(p.y, c.logical.y);
  p = c.logical;
  ASSERT_TRUE(LPtoDP(dc, &p, 1));
  // Back to device units within the rounding of one conversion.
  EXPECT_NEAR(p.x, c.device.x, 1);
  EXPECT_NEAR(p.y, c.device.y, 1);
  DeleteDC(dc);
}

// Logical = window + (device - viewport) * scale, with y negated in MM_HIMETRIC. With origins:
// (200 - 100) px at 100 dpi is 1 inch = 2540, plus 5 gives 2545. (300 - 100) px is 5080, negated
// -5080, plus 5 gives -5075. In MM_TEXT: 600 - 10 + 3 = 593.
INSTANTIATE_TEST_SUITE_P(
    Modes, MappingTest,
    ::testing::Values(
        MappingCase{"TextIsPixels", MM_TEXT, 96, {0, 0}, {0, 0}, {600, 400}, {600, 400}},
        MappingCase{"TextWithOrigins", MM_TEXT, 96, {10, 20}, {3, 4}, {600, 400}, {593, 384}},
        // 600 pixels at 600 dots per inch are one inch: 2540 hundredths of a millimetre;
        // y grows upwards.
        MappingCase{"Himetric600", MM_HIMETRIC, 600, {0, 0}, {0, 0}, {600, 400}, {2540, -1693}},
        MappingCase{"Himetric150", MM_HIMETRIC, 150, {0, 0}, {0, 0}, {600, 400}, {10160, -6773}},
        MappingCase{"HimetricScreen", MM_HIMETRIC, 96, {0, 0}, {0, 0}, {96, 48}, {2540, -1270}},
        MappingCase{"HimetricWithOrigins", MM_HIMETRIC, 100, {100, 100}, {5, 5}, {200, 300},
                    {2545, -5075}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MappingErrorsTest, BadModesContextsAndRangesAreRefused) {
  GdiDeviceCaps caps = GdiScreenCaps();
  HDC dc = GdiCreateTestContext(4, 4, caps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(SetMapMode(dc, 0), 0);
  EXPECT_EQ(SetMapMode(dc, 99), 0);
  EXPECT_EQ(GetMapMode(dc), MM_TEXT) << "a refused mode changes nothing";
  EXPECT_EQ(SetMapMode(nullptr, MM_HIMETRIC), 0);
  EXPECT_EQ(GetMapMode(nullptr), 0);
  POINT p{1, 1};
  EXPECT_FALSE(DPtoLP(nullptr, &p, 1));
  EXPECT_FALSE(DPtoLP(dc, nullptr, 1));
  // A negative count is refused, while a zero count with no array succeeds because there is
  // nothing to convert.
  EXPECT_FALSE(DPtoLP(dc, &p, -1));
  EXPECT_TRUE(DPtoLP(dc, nullptr, 0));
  // A result beyond the 32-bit range fails and leaves every point as it was.
  SetMapMode(dc, MM_HIMETRIC);
  // Two billion device units in hundredths of a millimetre exceed 32 bits. Checking the first
  // point shows the call changes all points or none.
  POINT points[2] = {{5, 5}, {2000000000, 0}};
  EXPECT_FALSE(DPtoLP(dc, points, 2));
  EXPECT_EQ(points[0].x, 5);
  EXPECT_EQ(points[1].x, 2000000000);
  DeleteDC(dc);

  // A zero horizontal resolution leaves no factor between pixels and millimetres.
  caps.logPixelsX = 0;
  HDC flat = GdiCreateTestContext(4, 4, caps);
  ASSERT_NE(flat, nullptr);
  SetMapMode(flat, MM_HIMETRIC);
  POINT q{10, 10};
  EXPECT_FALSE(DPtoLP(flat, &q, 1)) << "no resolution, no metric units";
  EXPECT_FALSE(LPtoDP(flat, &q, 1));
  EXPECT_EQ(q.x, 10);
  DeleteDC(flat);
}

}  // namespace
