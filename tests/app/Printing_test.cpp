// The viewer on paper: the shown picture printed to a PDF file through the print command and
// read back (size, place, colour), printers that cannot stretch pictures, the print and send
// commands' states and keys, the preview with its page count kept across runs, send-mail of
// the shown picture, and the properties command.
#include <QAction>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPixmap>
#include <QPrinter>
#include <QProcess>
#include <QSettings>

#include <fstream>

#include "app/ViewerFixture.h"
#include "platform/framework/PrintPreview.h"
#include "platform/framework/Printing.h"
#include "platform/gdi/PrinterDC.h"
#include "support/PdfPages.h"
#include "support/TempFolder.h"

namespace {

class PrintingTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    const char* path = getenv("PATH");
    savedPath = path ? path : "";
    AfxSetPrintDialogHandler([this](CPrintDialog& dialog) {
      dialogs.push_back(dialog.m_bPrintSetupOnly ? "setup" : "print");
      return IDOK;
    });
  }
  void TearDown() override {
    if (CPreviewWindow* preview = CPreviewWindow::Active()) {
      preview->OnClose();
    }
    PumpUntil([] { return qApp->findChildren<QProcess*>().isEmpty(); });
    setenv("PATH", savedPath.c_str(), 1);
    AfxSetPrintDialogHandler({});
    GdiSetPrinterCapsFilter({});
    ViewerTest::TearDown();
  }
  // Letter paper without margins at `dpi`, written to a PDF file in the test's folder.
  void PrintToPdf(int dpi) {
    pdfPath = Path("printed.pdf");
    QFile::remove(QString::fromStdString(pdfPath));
    QPrinter* printer = AfxGetPrinter();
    ASSERT_NE(printer, nullptr);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(QString::fromStdString(pdfPath));
    printer->setResolution(dpi);
    printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                       QMarginsF(0, 0, 0, 0)));
    printer->setPrintRange(QPrinter::AllPages);
  }
  // Opens the only picture of the folder.
  void ShowPicture(int w, int h, QRgb colour, const std::string& name = "pic.bmp") {
    Picture(name, w, h, colour);
    Start();
    Key(Qt::Key_Return);
    ASSERT_TRUE(view->IsPictureMode());
  }
  // The one picture placed on the one page, in printer dots.
  bool ReadPlacement(int dpi, QRectF* dots, QImage* image) {
    const pdf::Document pdfDoc = pdf::Read(QString::fromStdString(pdfPath));
    EXPECT_TRUE(pdfDoc.ok) << pdfDoc.error;
    if (!pdfDoc.ok || pdfDoc.pages.size() != 1 || pdfDoc.pages[0].pictures.size() != 1) {
      ADD_FAILURE() << "expected one page with one picture";
      return false;
    }
    const QRectF points = pdfDoc.pages[0].pictures[0].rect;
    const double k = dpi / 72.0;
    *dots = QRectF(points.x() * k, points.y() * k, points.width() * k, points.height() * k);
    *image = pdfDoc.pages[0].pictures[0].image;
    return true;
  }
  // Outside the pictures' folder, so that the grid does not list it.
  void InstallMailStandIn() {
    const std::string bin = tools / "xdg-email";
    std::ofstream(bin) << "#!/bin/sh\n"
                          "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \""
                       << (tools / "mail-args") << "\"\n";
    ::chmod(bin.c_str(), 0755);
    setenv("PATH", (tools.Path() + ":" + savedPath).c_str(), 1);
  }
  std::vector<std::string> MailArguments() {
    std::vector<std::string> args;
    std::ifstream in(tools / "mail-args", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) {
      args.push_back(arg);
    }
    return args;
  }

  TempFolder tools;
  std::string savedPath;
  std::string pdfPath;
  std::vector<std::string> dialogs;
};

TEST_F(PrintingTest, At600DotsPerInchThePictureIsPrinted2540By1693CentredOnLetter) {
  ShowPicture(600, 400, qRgb(200, 40, 30));
  EXPECT_EQ(view->GetPrintPageSize(), CSize(1000, 1000)) << "before any job";
  // The window's scroll position does not move the page.
  for (int i = 0; i < 3; ++i) {
    view->OnZoomIn();
  }
  view->ScrollToPosition(CPoint(700, 500));
  ASSERT_NE(view->GetScrollPosition(), CPoint(0, 0));
  PrintToPdf(600);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  EXPECT_EQ(dialogs, std::vector<std::string>{"print"});
  EXPECT_EQ(view->GetPrintPageSize(), CSize(5100, 6600));
  EXPECT_EQ(view->GetPrintedPictureRect(), CRect(1280, 2453, 1280 + 2540, 2453 + 1693));
  QRectF placed;
  QImage image;
  ASSERT_TRUE(ReadPlacement(600, &placed, &image));
  EXPECT_NEAR(placed.width(), 2540, 0.5);
  EXPECT_NEAR(placed.height(), 1693, 0.5);
  EXPECT_NEAR(placed.x(), (5100 - 2540) / 2, 0.5);
  EXPECT_NEAR(placed.y(), (6600 - 1693) / 2, 0.5);
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(600, 400)) << "the printer gets the picture's own pixels";
  const QColor c = image.pixelColor(300, 200);
  EXPECT_NEAR(c.red(), 200, 12);
  EXPECT_NEAR(c.green(), 40, 12);
  EXPECT_NEAR(c.blue(), 30, 12);
}

TEST_F(PrintingTest, At150DotsPerInchTheWidePictureIsReducedToThePageWidth) {
  ShowPicture(600, 400, qRgb(0, 90, 200));
  PrintToPdf(150);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  EXPECT_EQ(view->GetPrintPageSize(), CSize(1275, 1650));
  QRectF placed;
  QImage image;
  ASSERT_TRUE(ReadPlacement(150, &placed, &image));
  // 600 pixels are 10160 hundredths of a millimetre at 150 dots per inch, far wider than
  // the page: the width is brought down to the page's, the height in proportion.
  EXPECT_NEAR(placed.width(), 1275, 1.01);
  EXPECT_NEAR(placed.height(), placed.width() * 400 / 600, 1.01);
  EXPECT_NEAR(placed.x(), 0, 1.01);
  EXPECT_NEAR(placed.y() + placed.height() / 2, 1650 / 2.0, 1.01) << "centred on the page";
}

TEST_F(PrintingTest, TallPictureIsReducedToThePageHeightAndCentredAcross) {
  ShowPicture(400, 1200, qRgb(0, 90, 200));
  PrintToPdf(150);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  QRectF placed;
  QImage image;
  ASSERT_TRUE(ReadPlacement(150, &placed, &image));
  EXPECT_NEAR(placed.height(), 1650, 1.01);
  EXPECT_NEAR(placed.width(), placed.height() * 400 / 1200, 1.01);
  EXPECT_NEAR(placed.x() + placed.width() / 2, 1275 / 2.0, 1.01);
  EXPECT_NEAR(placed.y(), 0, 1.01);
}

TEST_F(PrintingTest, SmallPictureIsNeverEnlarged) {
  // 150 x 90 pixels at 300 dots per inch: 1270 x 762 hundredths of a millimetre, smaller
  // than the 2550 x 3300-dot page; they are drawn as they are, not stretched to fit.
  ShowPicture(150, 90, qRgb(20, 160, 20));
  PrintToPdf(300);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  QRectF placed;
  QImage image;
  ASSERT_TRUE(ReadPlacement(300, &placed, &image));
  EXPECT_NEAR(placed.width(), 1270, 0.5);
  EXPECT_NEAR(placed.height(), 762, 0.5);
  EXPECT_NEAR(placed.x(), (2550 - 1270) / 2, 0.5);
  EXPECT_NEAR(placed.y(), (3300 - 762) / 2, 0.5);
}

TEST_F(PrintingTest, PrinterThatCannotStretchPicturesGetsABlankPage) {
  ShowPicture(60, 40, qRgb(200, 40, 30));
  GdiSetPrinterCapsFilter([](GdiDeviceCaps& caps) { caps.rasterCaps &= ~RC_STRETCHDIB; });
  PrintToPdf(300);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT));
  const pdf::Document pdfDoc = pdf::Read(QString::fromStdString(pdfPath));
  ASSERT_TRUE(pdfDoc.ok) << pdfDoc.error;
  ASSERT_EQ(pdfDoc.pages.size(), 1u);
  EXPECT_TRUE(pdfDoc.pages[0].pictures.empty());
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(view->IsPictureMode());
}

TEST_F(PrintingTest, CtrlPPrintsInPictureModeOnlyAndPreviewAndSendFollow) {
  Picture("pic.bmp", 60, 40, qRgb(200, 40, 30));
  Start();
  PrintToPdf(150);
  Key(Qt::Key_P, Qt::ControlModifier);
  EXPECT_TRUE(dialogs.empty()) << "Ctrl+P does nothing in the grid";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(pdfPath)));
  EXPECT_FALSE(frame->OnCommand(ID_FILE_PRINT_PREVIEW));
  EXPECT_EQ(CPreviewWindow::Active(), nullptr);
  EXPECT_FALSE(frame->OnCommand(ID_FILE_SEND_MAIL));
  EXPECT_TRUE(qApp->findChildren<QProcess*>().isEmpty());
  // Print setup and About stay available in the grid.
  EXPECT_TRUE(frame->GetCommandState(ID_FILE_PRINT_SETUP).enabled);
  EXPECT_TRUE(frame->GetCommandState(ID_APP_ABOUT).enabled);
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PRINT_SETUP));
  EXPECT_EQ(dialogs, std::vector<std::string>{"setup"});

  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  Key(Qt::Key_P, Qt::ControlModifier);
  EXPECT_EQ(dialogs, (std::vector<std::string>{"setup", "print"}));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(pdfPath)));
}

TEST_F(PrintingTest, PreviewShowsThePictureOnThePage) {
  ShowPicture(600, 400, qRgb(200, 40, 30));
  PrintToPdf(150);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT_PREVIEW));
  CPreviewWindow* preview = CPreviewWindow::Active();
  ASSERT_NE(preview, nullptr);
  PumpEvents();
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(view->GetPrintPageSize(), CSize(1275, 1650));
  const std::vector<CPreviewWindow::PageSlot> placed = preview->LayOutPages();
  ASSERT_FALSE(placed.empty());
  const QImage shot = preview->GetPageArea()->grab().toImage();
  const QRect paper = placed[0].paper;
  // The picture fills the page's width around its middle; the top of the page is white.
  EXPECT_EQ(shot.pixelColor(paper.center()), QColor(200, 40, 30));
  EXPECT_EQ(shot.pixelColor(paper.center().x(), paper.top() + 3), QColor(255, 255, 255));
  // The view's printing hooks stay out of the screen's way: the window still shows the
  // picture at its own zoom.
  preview->OnClose();
  PumpEvents();
  view->Invalidate();
  view->UpdateWindow();
  EXPECT_EQ(Pixel(view->GetPictureRect().left, view->GetPictureRect().top), 0xC8281Eu);
}

TEST_F(PrintingTest, PreviewPageCountSurvivesARestart) {
  QSettings("Pictavo", "Pictavo").remove("Settings/PreviewPages");
  ShowPicture(60, 40, qRgb(200, 40, 30));
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT_PREVIEW));
  CPreviewWindow* preview = CPreviewWindow::Active();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetNumPages(), 1);
  preview->GetAction(CPreviewWindow::NumPages)->trigger();
  EXPECT_EQ(preview->GetNumPages(), 2);
  preview->OnClose();
  PumpEvents();
  // The program ends and starts again.
  app->m_pMainWnd->OnClose();
  app->ExitInstance();
  app.reset();
  PumpEvents();
  Start();
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  ASSERT_TRUE(frame->OnCommand(ID_FILE_PRINT_PREVIEW));
  preview = CPreviewWindow::Active();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetNumPages(), 2);
  EXPECT_EQ(preview->GetAction(CPreviewWindow::NumPages)->text(), "One Page");
}

TEST_F(PrintingTest, SendMailAttachesTheShownPictureAsOneArgument) {
  InstallMailStandIn();
  const std::string name = "-it's a \"picture\" $(id).bmp";
  ShowPicture(20, 10, qRgb(1, 2, 3), name);
  ASSERT_TRUE(frame->OnCommand(ID_FILE_SEND_MAIL));
  ASSERT_TRUE(PumpUntil([] { return qApp->findChildren<QProcess*>().isEmpty(); }));
  EXPECT_EQ(MailArguments(), (std::vector<std::string>{"--attach", Path(name)}));
  EXPECT_TRUE(messages.empty());
}

TEST_F(PrintingTest, SendMailWithoutAMailHelperReportsAndCarriesOn) {
  ShowPicture(20, 10, qRgb(1, 2, 3));
  setenv("PATH", tools.Path().c_str(), 1);
  EXPECT_TRUE(frame->OnCommand(ID_FILE_SEND_MAIL));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("xdg-email"), std::string::npos) << messages[0];
  EXPECT_TRUE(view->IsPictureMode());
}

TEST_F(PrintingTest, PropertiesCommandIsAlwaysThereAndDoesNothing) {
  ShowPicture(20, 10, qRgb(1, 2, 3));
  PaintAll();
  const int paints = view->GetPaintCount();
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PROPERTIES));
  EXPECT_TRUE(view->IsPictureMode());
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(view->HasPendingPaint());
  EXPECT_EQ(view->GetPaintCount(), paints);
  Key(Qt::Key_Escape);
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PROPERTIES));
  EXPECT_FALSE(view->IsPictureMode());
}

TEST_F(PrintingTest, DirectPrintingFromTheGridEndsCleanly) {
  // No button or key carries it, but the command is always enabled.
  Picture("pic.bmp", 60, 40, qRgb(200, 40, 30));
  Start();
  PaintAll();
  PrintToPdf(150);
  EXPECT_TRUE(frame->OnCommand(ID_FILE_PRINT_DIRECT));
  EXPECT_TRUE(dialogs.empty());
  const pdf::Document pdfDoc = pdf::Read(QString::fromStdString(pdfPath));
  ASSERT_TRUE(pdfDoc.ok) << pdfDoc.error;
  EXPECT_EQ(pdfDoc.pages.size(), 1u);
  EXPECT_FALSE(view->IsPictureMode());
}

}  // namespace
