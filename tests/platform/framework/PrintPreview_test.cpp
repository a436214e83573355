// The print preview window: its own window over the frame, the hooks it runs, its toolbar
// and keys, the pages it shows, printing from it, and the page count kept in the profile.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAction>
#include <QKeyEvent>
#include <QPixmap>
#include <QScrollArea>
#include <QSettings>

#include "platform/framework/PrintApp.h"
#include "platform/framework/QtTestApp.h"
#include "support/PdfPages.h"
#include "support/TempFolder.h"

namespace {

using namespace printapp;

// Each test points the printer at a PDF in a temporary folder at 150 dpi. Message boxes and print
// dialogs are answered IDOK without being shown, while the fixture records their text or count.
class PreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // The previous handlers are kept and put back in TearDown in reverse order.
    previousBox = AfxSetMessageBoxHandler([this](const std::string& text, UINT) {
      messages.push_back(text);
      return IDOK;
    });
    previousDialog = AfxSetPrintDialogHandler([this](CPrintDialog&) {
      ++dialogs;
      return IDOK;
    });
    PrintToPdf(folder / "out.pdf", 150);
  }
  void TearDown() override {
    // The application stops first, so anything it shows while closing still reaches the test
    // handlers.
    Stop();
    AfxSetPrintDialogHandler(previousDialog);
    AfxSetMessageBoxHandler(previousBox);
  }
  // key names the profile. Starts sharing a key share the saved preview page count.
  void Start(const char* key = "") {
    app = std::make_unique<PrintApp>(key);
    ASSERT_TRUE(app->InitInstance());
    frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    view = dynamic_cast<PrintView*>(frame->GetActiveView());
    ASSERT_NE(view, nullptr);
  }
  // Ends the run as the program does: the frame closes, then the application exits.
  void Stop() {
    if (!app) {
      return;
    }
    if (app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    // ExitInstance is what lets the next Start with the same key see the page count chosen in this
    // run.
    app->ExitInstance();
    app.reset();
    PumpEvents();
  }
  CPreviewWindow* Open() {
    // The command goes through the frame to the view's preview handler. Events are pumped only
    // when a preview opened, so its pages get laid out and drawn.
    EXPECT_TRUE(frame->OnCommand(ID_FILE_PRINT_PREVIEW));
    CPreviewWindow* preview = CPreviewWindow::Active();
    if (preview) {
      PumpEvents();
    }
    return preview;
  }
  // Sends only a key press, synchronously; no release follows.
  void Key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
  }
  bool Enabled(CPreviewWindow* preview, CPreviewWindow::Command command) {
    return preview->GetAction(command)->isEnabled();
  }

  TempFolder folder;
  std::unique_ptr<PrintApp> app;
  CFrameWnd* frame = nullptr;
  PrintView* view = nullptr;
  std::vector<std::string> messages;
  int dialogs = 0;
  AfxMessageBoxHandler previousBox;
  AfxPrintDialogHandler previousDialog;
};

TEST_F(PreviewTest, OpensItsOwnWindowAndRunsTheHooksWithoutADialog) {
  Start();
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_TRUE(preview->isWindow());
  EXPECT_NE(preview, frame->GetWidget());
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(view->beginSawPrinting) << "the preview's context reports printing";
  EXPECT_EQ(view->beginDpi, 150) << "and the printer's resolution";
  // 8.5 inches at 150 dpi is 1275 dots; the paper's 11 inches give 1650.
  EXPECT_EQ(view->beginHorzRes, 1275);
  ASSERT_GE(view->log.size(), 4u);
  EXPECT_EQ(view->log[0], "prepare printing preview");
  EXPECT_EQ(view->log[1], "begin printing");
  // Then pages are drawn as the window needs them (and asked for to see whether a next page
  // exists); page 1 is drawn once.
  EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "print 1"), 1);
  EXPECT_EQ(std::count(view->log.begin(), view->log.end(), "print 2"), 0);
  EXPECT_EQ(preview->GetPaperSize(), QSize(1275, 1650));

  view->log.clear();
  preview->OnClose();
  PumpEvents();
  EXPECT_EQ(CPreviewWindow::Active(), nullptr);
  EXPECT_EQ(view->log, std::vector<std::string>{"end printing"});
}

TEST_F(PreviewTest, ToolbarHasTheSevenCommandsInOrder) {
  Start();
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  const std::vector<std::pair<CPreviewWindow::Command, QString>> expected = {
      {CPreviewWindow::Print, "Print..."},       {CPreviewWindow::NextPage, "Next Page"},
      {CPreviewWindow::PreviousPage, "Previous Page"}, {CPreviewWindow::NumPages, "Two Page"},
      {CPreviewWindow::ZoomIn, "Zoom In"},       {CPreviewWindow::ZoomOut, "Zoom Out"},
      {CPreviewWindow::Close, "Close"}};
  for (const auto& [command, text] : expected) {
    ASSERT_NE(preview->GetAction(command), nullptr);
    EXPECT_EQ(preview->GetAction(command)->text(), text);
  }
}

// With pages left at 0 the document gives no page count. The preview finds that page 2 does not
// exist, so neither page button is enabled and Page Down changes nothing.
TEST_F(PreviewTest, OnePageDocumentHasNoOtherPagesToTurnTo) {
  Start();
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetCurrentPage(), 1u);
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::NextPage));
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::PreviousPage));
  Key(preview, Qt::Key_PageDown);
  EXPECT_EQ(preview->GetCurrentPage(), 1u);
  EXPECT_TRUE(preview->PageExists(1));
  EXPECT_FALSE(preview->PageExists(2));
}

TEST_F(PreviewTest, PageKeysAndButtonsTurnPagesWithinTheDocument) {
  Start();
  view->pages = 3;
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  // The page area sits inside a viewport inside the scroll area, two parents up.
  QWidget* scroll = preview->GetPageArea()->parentWidget()->parentWidget();
  ASSERT_NE(qobject_cast<QScrollArea*>(scroll), nullptr);
  EXPECT_TRUE(Enabled(preview, CPreviewWindow::NextPage));
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::PreviousPage));
  // Page Down reaches the preview even from the scroll area, which would scroll with it.
  Key(scroll, Qt::Key_PageDown);
  EXPECT_EQ(preview->GetCurrentPage(), 2u);
  preview->GetAction(CPreviewWindow::NextPage)->trigger();
  EXPECT_EQ(preview->GetCurrentPage(), 3u);
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::NextPage));
  Key(preview, Qt::Key_PageDown);
  EXPECT_EQ(preview->GetCurrentPage(), 3u) << "no page after the last";
  Key(preview, Qt::Key_PageUp);
  EXPECT_EQ(preview->GetCurrentPage(), 2u);
  preview->GetAction(CPreviewWindow::PreviousPage)->trigger();
  Key(scroll, Qt::Key_PageUp);
  EXPECT_EQ(preview->GetCurrentPage(), 1u);
}

// With two pages shown, the first zoom step switches to one enlarged page and disables the
// page-count command. A second step reaches kMaxZoom, and zooming out twice returns to zoom 0 with
// two pages again.
TEST_F(PreviewTest, ZoomStepsInAndOutWithinItsLimitsShowingOnePage) {
  Start();
  app->m_nNumPreviewPages = 2;
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetPagesShown(), 2);
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::ZoomOut));
  const double fit = preview->Scale();
  preview->GetAction(CPreviewWindow::ZoomIn)->trigger();
  EXPECT_EQ(preview->GetZoom(), 1);
  EXPECT_EQ(preview->GetPagesShown(), 1);
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::NumPages));
  EXPECT_GT(preview->Scale(), fit);
  preview->GetAction(CPreviewWindow::ZoomIn)->trigger();
  EXPECT_EQ(preview->GetZoom(), CPreviewWindow::kMaxZoom);
  EXPECT_FALSE(Enabled(preview, CPreviewWindow::ZoomIn));
  preview->OnZoomIn();
  EXPECT_EQ(preview->GetZoom(), CPreviewWindow::kMaxZoom);
  // The enlarged page is larger than the window: the area scrolls.
  EXPECT_GT(preview->GetPageArea()->width(), preview->width());
  preview->GetAction(CPreviewWindow::ZoomOut)->trigger();
  preview->GetAction(CPreviewWindow::ZoomOut)->trigger();
  EXPECT_EQ(preview->GetZoom(), 0);
  EXPECT_EQ(preview->GetPagesShown(), 2);
  EXPECT_TRUE(Enabled(preview, CPreviewWindow::NumPages));
}

TEST_F(PreviewTest, ShownPageCarriesWhatTheViewPrintsWhereItPrintsIt) {
  Start();
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  // One slot, because the document has a single page.
  const std::vector<CPreviewWindow::PageSlot> placed = preview->LayOutPages();
  ASSERT_EQ(placed.size(), 1u);
  const QImage shot = preview->GetPageArea()->grab().toImage();
  const double s = preview->Scale();
  const QRect paper = placed[0].paper;
  // Inside the block: the view's red; on the paper beside it: white; off the paper: grey.
  const QPoint inside(paper.x() + static_cast<int>((kBlockX + kBlockW / 2) * s),
                      paper.y() + static_cast<int>((kBlockY + kBlockH / 2) * s));
  const QPoint beside(paper.x() + static_cast<int>((kBlockX + kBlockW * 2) * s), inside.y());
  EXPECT_EQ(shot.pixelColor(inside), QColor(255, 0, 0));
  EXPECT_EQ(shot.pixelColor(beside), QColor(255, 255, 255));
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(128, 128, 128));
}

TEST_F(PreviewTest, EscClosesThePreview) {
  Start();
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  view->log.clear();
  Key(preview, Qt::Key_Escape);
  PumpEvents();
  EXPECT_EQ(CPreviewWindow::Active(), nullptr);
  EXPECT_EQ(view->log, std::vector<std::string>{"end printing"});
}

// Print first closes the preview, which logs its end printing. It then starts a normal job through
// the dialog, which prints page 1 and stops at page 2, producing a one-page PDF.
TEST_F(PreviewTest, PrintButtonClosesThePreviewAndPrintsThroughTheDialog) {
  Start();
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  view->log.clear();
  preview->GetAction(CPreviewWindow::Print)->trigger();
  PumpEvents();
  EXPECT_EQ(CPreviewWindow::Active(), nullptr);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(view->log, (std::vector<std::string>{"end printing", "prepare printing",
                                                  "begin printing", "prepare dc 1", "print 1",
                                                  "prepare dc 2 stop", "end printing"}));
  const pdf::Document doc = pdf::Read(QString::fromStdString(folder / "out.pdf"));
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(doc.pages.size(), 1u);
}

// Closing the frame clears m_pMainWnd and also takes the open preview with it.
TEST_F(PreviewTest, ClosingTheFrameWithThePreviewOpenTakesThePreviewAlong) {
  Start();
  ASSERT_NE(Open(), nullptr);
  app->m_pMainWnd->OnClose();
  PumpEvents();
  EXPECT_EQ(app->m_pMainWnd, nullptr);
  EXPECT_EQ(CPreviewWindow::Active(), nullptr);
}

// The profile is cleared first, so the first run reads 0 and shows one page. Choosing two pages
// updates m_nNumPreviewPages and is kept across Stop and Start with the same key.
TEST_F(PreviewTest, PageCountComesFromTheProfileAndSurvivesARestart) {
  const char* key = "PictavoPreviewTest";
  {
    // A clean profile for this key.
    QSettings settings(key, "PrintTest");
    settings.clear();
  }
  Start(key);
  EXPECT_EQ(app->m_nNumPreviewPages, 0u);
  CPreviewWindow* preview = Open();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetNumPages(), 1) << "one page when the profile has no choice";
  preview->GetAction(CPreviewWindow::NumPages)->trigger();
  EXPECT_EQ(preview->GetNumPages(), 2);
  EXPECT_EQ(preview->GetAction(CPreviewWindow::NumPages)->text(), "One Page");
  EXPECT_EQ(app->m_nNumPreviewPages, 2u);
  preview->OnClose();
  PumpEvents();
  Stop();

  Start(key);
  EXPECT_EQ(app->m_nNumPreviewPages, 2u);
  preview = Open();
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->GetNumPages(), 2);
  EXPECT_EQ(preview->GetPagesShown(), 2);
  EXPECT_EQ(preview->LayOutPages().size(), 2u);
  // Back to one page, and that choice is what the next run sees.
  preview->OnNumPages();
  preview->OnClose();
  PumpEvents();
  Stop();
  Start(key);
  EXPECT_EQ(app->m_nNumPreviewPages, 1u);
}

}  // namespace
