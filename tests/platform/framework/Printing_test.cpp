// Printing a view to a PDF file through the print command: the hooks in order, the print
// and set-up dialogs, direct printing, page ranges, printers that cannot start, and the
// conversions a printing view makes on its context.
#include <gtest/gtest.h>

#include <QFile>
#include <QPageLayout>
#include <QPrinter>

#include "platform/framework/PrintApp.h"
#include "platform/framework/QtTestApp.h"
#include "platform/gdi/DeviceContext.h"
#include "support/PdfPages.h"
#include "support/TempFolder.h"

namespace {

using namespace printapp;

// Fixture that builds a PrintApp and replaces the message box and print dialog handlers with
// recorders, so no test blocks on a dialog. SetUp aims the printer at out.pdf in a temporary
// folder at 600 dots per inch. A test can call PrintToPdf again for another path or resolution
// before it issues a command.
class PrintingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Each message text is kept for the test to inspect and answered with IDOK. The previous
    // handler is saved so TearDown can put it back.
    previousBox = AfxSetMessageBoxHandler([this](const std::string& text, UINT) {
      messages.push_back(text);
      return IDOK;
    });
    // Logs which dialog opened, "setup" when m_bPrintSetupOnly is set and "print" otherwise. It
    // then lets answerDialog decide the result; with no answer set, the dialog is accepted with
    // IDOK.
    previousDialog = AfxSetPrintDialogHandler([this](CPrintDialog& dialog) {
      dialogs.push_back(dialog.m_bPrintSetupOnly ? "setup" : "print");
      if (answerDialog) {
        return answerDialog(dialog);
      }
      return IDOK;
    });
    app = std::make_unique<PrintApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    view = dynamic_cast<PrintView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
    // Every test starts with this 600 dpi target. Tests that need another resolution or path
    // override it before printing.
    pdfPath = folder / "out.pdf";
    PrintToPdf(pdfPath, 600);
  }
  // The window is closed and the app destroyed before pending events are processed. The handlers
  // are restored last, so anything shown during shutdown still reaches this fixture's recorders.
  void TearDown() override {
    if (app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    app.reset();
    PumpEvents();
    AfxSetPrintDialogHandler(previousDialog);
    AfxSetMessageBoxHandler(previousBox);
  }
  // Parses the PDF the job wrote. The result's ok and error fields say whether the file could be
  // read.
  pdf::Document ReadPdf() { return pdf::Read(QString::fromStdString(pdfPath)); }

  TempFolder folder;
  std::string pdfPath;
  std::unique_ptr<PrintApp> app;
  CFrameWnd* frame = nullptr;
  PrintView* view = nullptr;
  std::vector<std::string> messages;
  std::vector<std::string> dialogs;
  // Empty by default, which means every dialog is accepted. Tests assign it to cancel a dialog or
  // to change the printer settings before accepting.
  std::function<int(CPrintDialog&)> answerDialog;
  AfxMessageBoxHandler previousBox;
  AfxPrintDialogHandler previousDialog;
};

TEST_F(PrintingTest, PrintAsksThenRunsTheHooksInOrderForOnePage) {
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  EXPECT_EQ(dialogs, std::vector<std::string>{"print"});
  // A document of unknown length has one page: the framework stops before page 2.
  EXPECT_EQ(view->log, (std::vector<std::string>{"prepare printing", "begin printing",
                                                  "prepare dc 1", "print 1", "prepare dc 2 stop",
                                                  "end printing"}));
  EXPECT_TRUE(messages.empty());
  const pdf::Document doc = ReadPdf();
  ASSERT_TRUE(doc.ok) << doc.error;
  ASSERT_EQ(doc.pages.size(), 1u);
  ASSERT_EQ(doc.pages[0].pictures.size(), 1u);
  // The block lands where the view drew it, in printer dots.
  const QRectF placed = doc.pages[0].pictures[0].rect;
  // PDF coordinates are in points of 1/72 inch, so at 600 dpi one point is 600 / 72 ≈ 8.33 printer
  // dots. For example, 72 points would be 600 dots. The tolerance of half a dot allows for
  // rounding.
  const double dots = 600 / 72.0;
  EXPECT_NEAR(placed.x() * dots, kBlockX, 0.5);
  EXPECT_NEAR(placed.y() * dots, kBlockY, 0.5);
  EXPECT_NEAR(placed.width() * dots, kBlockW, 0.5);
  EXPECT_NEAR(placed.height() * dots, kBlockH, 0.5);
  const QImage& image = doc.pages[0].pictures[0].image;
  ASSERT_FALSE(image.isNull());
  // The top-left pixel of the drawn picture, with strong red and little green, shows that page 1's
  // block was red.
  EXPECT_GT(image.pixelColor(0, 0).red(), 200);
  EXPECT_LT(image.pixelColor(0, 0).green(), 60);
}

// Letter paper is 8.5 × 11 inches, so at 150 dpi it is 8.5 × 150 = 1275 by 11 × 150 = 1650 dots.
// These are the values OnBeginPrinting must see on its context.
TEST_F(PrintingTest, PrinterContextReportsPrintingAndThePrintersGeometry) {
  PrintToPdf(pdfPath, 150);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  EXPECT_TRUE(view->beginSawPrinting);
  // Letter paper at 150 dots per inch, no margins.
  EXPECT_EQ(view->beginDpi, 150);
  EXPECT_EQ(view->beginHorzRes, 1275);
  EXPECT_EQ(view->beginVertRes, 1650);
}

// Cancelling stops the job right after OnPreparePrinting. Begin printing never runs, and no output
// file is created.
TEST_F(PrintingTest, CancelledDialogPrintsNothing) {
  answerDialog = [](CPrintDialog&) { return IDCANCEL; };
  frame->OnCommand(ID_FILE_PRINT);
  EXPECT_EQ(view->log, std::vector<std::string>{"prepare printing"});
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdfPath)));
}

// The direct command skips the print dialog entirely. The log's first entry carries "direct", so
// the view can tell this path from the normal one.
TEST_F(PrintingTest, DirectPrintingAsksNothing) {
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PRINT_DIRECT));
  EXPECT_TRUE(dialogs.empty());
  ASSERT_FALSE(view->log.empty());
  EXPECT_EQ(view->log.front(), "prepare printing direct");
  EXPECT_EQ(view->log.back(), "end printing");
  const pdf::Document doc = ReadPdf();
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(doc.pages.size(), 1u);
}

// With a known page count, the dialog's page limits come from view->pages. Only the chosen pages 2
// and 3 are prepared and printed. Unlike the one-page test, no "stop" entry follows the last page,
// because the framework already knows where the document ends.
TEST_F(PrintingTest, DialogOffersTheDocumentsPagesAndPrintsTheChosenRange) {
  view->pages = 3;
  answerDialog = [](CPrintDialog& dialog) {
    EXPECT_EQ(dialog.m_nMinPage, 1u);
    EXPECT_EQ(dialog.m_nMaxPage, 3u);
    dialog.GetPrinter()->setPrintRange(QPrinter::PageRange);
    dialog.GetPrinter()->setFromTo(2, 3);
    return IDOK;
  };
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  EXPECT_EQ(view->log, (std::vector<std::string>{"prepare printing", "begin printing",
                                                  "prepare dc 2", "print 2", "prepare dc 3",
                                                  "print 3", "end printing"}));
  const pdf::Document doc = ReadPdf();
  ASSERT_TRUE(doc.ok) << doc.error;
  ASSERT_EQ(doc.pages.size(), 2u);
  // Page 2's block is green, page 3's blue.
  ASSERT_EQ(doc.pages[0].pictures.size(), 1u);
  ASSERT_EQ(doc.pages[1].pictures.size(), 1u);
  // Colour thresholds tell the two pages apart: page 2's block is green and page 3's is blue. This
  // confirms the pages appear in the PDF in order.
  EXPECT_GT(doc.pages[0].pictures[0].image.pixelColor(0, 0).green(), 120);
  EXPECT_GT(doc.pages[1].pictures[0].image.pixelColor(0, 0).blue(), 200);
}

// The first job prints only page 2. The second job accepts the dialog unchanged and must still
// print pages 1 and 2, so a page range chosen in one job does not carry over to the next.
TEST_F(PrintingTest, EveryJobStartsFromTheWholeDocument) {
  view->pages = 2;
  answerDialog = [](CPrintDialog& dialog) {
    dialog.GetPrinter()->setPrintRange(QPrinter::PageRange);
    dialog.GetPrinter()->setFromTo(2, 2);
    return IDOK;
  };
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  view->log.clear();
  answerDialog = nullptr;
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  EXPECT_EQ(view->log, (std::vector<std::string>{"prepare printing", "begin printing",
                                                  "prepare dc 1", "print 1", "prepare dc 2",
                                                  "print 2", "end printing"}));
}

// The PDF path lies in a folder that does not exist, so the printer cannot start. Exactly one
// message is shown, and the log stops after OnPreparePrinting: no begin, draw or end hook runs.
TEST_F(PrintingTest, PrinterThatCannotStartIsReportedAndNothingIsDrawn) {
  PrintToPdf(folder / "no-such-folder/out.pdf", 300);
  frame->OnCommand(ID_FILE_PRINT_DIRECT);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("could not be started"), std::string::npos) << messages[0];
  EXPECT_EQ(view->log, std::vector<std::string>{"prepare printing direct"});
}

// Landscape orientation is set in the set-up dialog and kept for the next job. The following
// direct job then sees width and height swapped: 11 × 600 = 6600 by 8.5 × 600 = 5100 dots.
TEST_F(PrintingTest, PrintSetupChangesThePaperLaterJobsUse) {
  answerDialog = [](CPrintDialog& dialog) {
    EXPECT_TRUE(dialog.m_bPrintSetupOnly);
    dialog.GetPrinter()->setPageOrientation(QPageLayout::Landscape);
    return IDOK;
  };
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PRINT_SETUP));
  EXPECT_EQ(dialogs, std::vector<std::string>{"setup"});
  answerDialog = nullptr;
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT_DIRECT));
  EXPECT_EQ(view->beginHorzRes, 6600) << "landscape letter at 600 dots per inch";
  EXPECT_EQ(view->beginVertRes, 5100);
}

// ---- Conversions on a context

struct HimetricCase {
  // Resolution written to both LOGPIXELSX and LOGPIXELSY of the test context.
  int dpi;
  // Device size to convert, in pixels.
  SIZE pixels;
  // Expected result in hundredths of a millimetre, both components positive.
  SIZE himetric;
};

class HimetricTest : public ::testing::TestWithParam<HimetricCase> {};

// 1 inch is 2540 hundredths of a millimetre. At 600 dpi, 600 × 400 pixels is 1 × 0.667 inch,
// giving 2540 × 1693. At 150 dpi the same pixels are 4 × 2.667 inches, giving 10160 × 6773.
TEST_P(HimetricTest, DevicePixelsBecomeHundredthsOfAMillimetreAndTheModeIsRestored) {
  const HimetricCase c = GetParam();
  GdiDeviceCaps caps = GdiScreenCaps();
  // Changing only the resolution of the screen capabilities makes the conversion depend on the
  // case's dpi.
  caps.logPixelsX = caps.logPixelsY = c.dpi;
  CDC dc;
  ASSERT_TRUE(dc.Attach(GdiCreateTestContext(4, 4, caps)));
  SIZE size = c.pixels;
  // The conversion must leave the mapping mode at MM_TEXT. The test checks both the CDC wrapper
  // and the underlying HDC so the two cannot disagree.
  dc.DPtoHIMETRIC(&size);
  EXPECT_EQ(size.cx, c.himetric.cx);
  EXPECT_EQ(size.cy, c.himetric.cy) << "taken positive";
  EXPECT_EQ(dc.GetMapMode(), CDC::MM_TEXT);
  EXPECT_EQ(GetMapMode(dc.GetSafeHdc()), MM_TEXT);
  // In MM_HIMETRIC itself a size converts the same way, with y pointing up.
  EXPECT_EQ(dc.SetMapMode(CDC::MM_HIMETRIC), CDC::MM_TEXT);
  SIZE direct = c.pixels;
  dc.DPtoLP(&direct);
  EXPECT_EQ(direct.cx, c.himetric.cx);
  // DPtoLP in MM_HIMETRIC gives a negative height because y points up. DPtoHIMETRIC above returned
  // the same magnitude made positive.
  EXPECT_EQ(direct.cy, -c.himetric.cy);
  // A refused mode returns 0 and leaves MM_HIMETRIC in place.
  EXPECT_EQ(dc.SetMapMode(42), 0) << "modes not offered are refused";
  EXPECT_EQ(dc.GetMapMode(), CDC::MM_HIMETRIC);
  // Detach hands the handle back from the CDC before DeleteDC frees it.
  DeleteDC(dc.Detach());
}

// Test names take the dpi as a suffix, for example "600dpi". The 96 dpi case checks that a zero
// size stays zero.
INSTANTIATE_TEST_SUITE_P(Printers, HimetricTest,
                         ::testing::Values(HimetricCase{600, {600, 400}, {2540, 1693}},
                                           HimetricCase{150, {600, 400}, {10160, 6773}},
                                           HimetricCase{96, {0, 0}, {0, 0}}),
                         [](const auto& info) { return std::to_string(info.param.dpi) + "dpi"; });

}  // namespace
