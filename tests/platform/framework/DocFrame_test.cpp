// Documents, templates, frames and views working together: creation order, opening files,
// the recent-file list, closing, accelerators, the toolbar and the status bar.
#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>

#include "platform/framework/MiniApp.h"
#include "platform/framework/QtTestApp.h"

namespace {

using namespace mini;

// Each test builds a fresh MiniApp after clearing the shared log and the frame's failure switch.
// TearDown closes any main window through OnClose before destroying the application, then pumps
// events so nothing queued reaches the next test.
class DocFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    g_log.clear();
    MiniFrame::failStatusBar = false;
    app = std::make_unique<MiniApp>();
  }
  void TearDown() override {
    if (app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    app.reset();
    PumpEvents();
  }
  // Runs InitInstance, then follows main window to active view to document. It returns false if
  // any link is absent, so tests can use the three pointers directly after asserting on it.
  bool Start() {
    if (!app->InitInstance()) {
      return false;
    }
    frame = dynamic_cast<MiniFrame*>(app->m_pMainWnd);
    view = frame ? dynamic_cast<MiniView*>(frame->GetActiveView()) : nullptr;
    doc = view ? dynamic_cast<MiniDoc*>(view->GetDocument()) : nullptr;
    return frame && view && doc;
  }
  // Sends a single key press, with no release, straight to the view's client widget.
  void Key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, qtKey, mods);
    QCoreApplication::sendEvent(view->GetClientWidget(), &press);
  }

  std::unique_ptr<MiniApp> app;
  MiniFrame* frame = nullptr;
  MiniView* view = nullptr;
  MiniDoc* doc = nullptr;
};

TEST_F(DocFrameTest, NewDocumentMakesDocumentThenFrameThenView) {
  ASSERT_TRUE(Start());
  // The document is made first, then the frame, then the view. "delete contents" comes only after
  // the view exists, as the new empty document is prepared.
  EXPECT_EQ(g_log, (std::vector<std::string>{"doc made", "frame made", "view made",
                                              "delete contents"}));
  EXPECT_TRUE(frame->IsWindowVisible());
  EXPECT_EQ(view->initialUpdates, 1);
  EXPECT_EQ(view->GetParent(), frame);
  EXPECT_EQ(doc->GetViews().size(), 1u);
  EXPECT_EQ(frame->GetWindowText(), "Untitled - Mini");
  EXPECT_EQ(std::string(frame->GetRuntimeClass()->m_lpszClassName), "MiniFrame");
}

TEST_F(DocFrameTest, FrameThatFailsToCreateEndsStartUp) {
  // This switch makes frame creation fail. What was made is then torn down in reverse order, and
  // m_pMainWnd stays null.
  MiniFrame::failStatusBar = true;
  EXPECT_FALSE(app->InitInstance());
  EXPECT_EQ(app->m_pMainWnd, nullptr);
  // The half-made frame and its view are gone, and so is the document made for them.
  EXPECT_EQ(g_log, (std::vector<std::string>{"doc made", "frame made", "view made", "view gone",
                                              "frame gone", "doc gone"}));
}

TEST_F(DocFrameTest, OpeningAFileRecordsItAndUpdatesTheViewAgain) {
  ASSERT_TRUE(Start());
  app->SetRegistryKey("PictavoTests");
  app->LoadStdProfileSettings(4);
  // OpenDocumentFile returns the same document object. opens counts reads, and waitDepthDuringOpen
  // records the wait-cursor depth seen inside the read, which must be back to 0 afterwards. The
  // title is the last path component, and a second initial update follows the load.
  EXPECT_EQ(app->OpenDocumentFile("/pics/a.bmp"), doc);
  EXPECT_EQ(doc->opens, 1);
  EXPECT_EQ(doc->waitDepthDuringOpen, 1) << "the wait cursor shows while the file loads";
  EXPECT_EQ(AfxWaitCursorDepth(), 0);
  EXPECT_EQ(doc->GetPathName(), "/pics/a.bmp");
  EXPECT_EQ(doc->GetTitle(), "a.bmp");
  EXPECT_EQ(view->initialUpdates, 2);
  ASSERT_GE(app->GetRecentFileList()->GetCount(), 1);
  EXPECT_EQ((*app->GetRecentFileList())[0], "/pics/a.bmp");

  // The same path again is already open: not read again.
  EXPECT_EQ(app->OpenDocumentFile("/pics/a.bmp"), doc);
  EXPECT_EQ(doc->opens, 1);
  EXPECT_EQ(view->initialUpdates, 2);

  // Another name is another file, even when only the case differs.
  EXPECT_EQ(app->OpenDocumentFile("/pics/A.bmp"), doc);
  EXPECT_EQ(doc->opens, 2);
}

TEST_F(DocFrameTest, FailedOpenKeepsTheFrameAndTheOldPath) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(app->OpenDocumentFile("/pics/a.bmp"), doc);
  // The read of this path fails, yet it still counts in opens. The frame stays, no further initial
  // update is sent, and the wait cursor is released.
  EXPECT_EQ(app->OpenDocumentFile("/pics/bad.bmp"), nullptr);
  EXPECT_EQ(app->m_pMainWnd, frame);
  EXPECT_EQ(doc->opens, 2);
  EXPECT_EQ(view->initialUpdates, 2) << "no initial update after a failure";
  EXPECT_EQ(AfxWaitCursorDepth(), 0);
}

TEST_F(DocFrameTest, RelativePathsAreMadeAbsolute) {
  ASSERT_TRUE(Start());
  // A relative name is stored as an absolute path. The check looks only at the leading '/' and the
  // last ten characters, "/sub/x.bmp".
  ASSERT_EQ(app->OpenDocumentFile("sub/x.bmp"), doc);
  ASSERT_FALSE(doc->GetPathName().empty());
  EXPECT_EQ(doc->GetPathName().front(), '/');
  EXPECT_EQ(doc->GetPathName().substr(doc->GetPathName().size() - 10), "/sub/x.bmp");
}

TEST_F(DocFrameTest, ClosingTheFrameDestroysFrameViewAndDocument) {
  ASSERT_TRUE(Start());
  // The close runs with a view timer still set. The log is cleared so only the teardown order
  // remains: view, frame, then the document's contents and the document itself.
  view->SetTimer(1, 4000);
  g_log.clear();
  frame->OnClose();
  EXPECT_EQ(app->m_pMainWnd, nullptr);
  EXPECT_EQ(g_log, (std::vector<std::string>{"view gone", "frame gone", "delete contents",
                                              "doc gone"}));
}

TEST_F(DocFrameTest, CloseRequestFromTheWindowSystemGoesThroughOnClose) {
  ASSERT_TRUE(Start());
  frame->GetWidget()->close();
  // The widget's close goes through the event loop, so PumpUntil waits for m_pMainWnd to be
  // cleared, which only OnClose does here.
  EXPECT_TRUE(PumpUntil([&] { return app->m_pMainWnd == nullptr; }));
}

TEST_F(DocFrameTest, AcceleratorsRunEnabledCommandsOnly) {
  ASSERT_TRUE(Start());
  // A bare S runs the step command, once per press.
  Key(Qt::Key_S);
  Key(Qt::Key_S);
  EXPECT_EQ(view->steps, 2);
  Key(Qt::Key_S, Qt::ShiftModifier);  // modifiers must match exactly
  EXPECT_EQ(view->steps, 2);

  // This command stays disabled until the document has a path, so this press is dropped. After a
  // file is opened, the same key runs it.
  Key(Qt::Key_D, Qt::ControlModifier);  // disabled: no path yet
  EXPECT_EQ(view->needDocRuns, 0);
  ASSERT_EQ(app->OpenDocumentFile("/pics/a.bmp"), doc);
  Key(Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(view->needDocRuns, 1);

  Key(Qt::Key_F6);  // the pane command has one pane to go to: disabled
  EXPECT_FALSE(frame->GetCommandState(ID_NEXT_PANE).enabled);
}

TEST_F(DocFrameTest, ToolbarFollowsTheCommandStates) {
  ASSERT_TRUE(Start());
  CToolBar& bar = frame->toolBar;
  // Separators count as toolbar items with ID_SEPARATOR and carry no image, so there are seven
  // items for five commands.
  ASSERT_EQ(bar.GetCount(), 7);
  const UINT expected[] = {ID_MINI_STEP,    ID_SEPARATOR, ID_MINI_TOGGLE, ID_MINI_NEEDDOC,
                           ID_SEPARATOR,    ID_MINI_NOTHING, ID_APP_ABOUT};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(bar.GetItemID(i), expected[i]) << i;
  }
  EXPECT_EQ(bar.GetImageSize(), CSize(16, 15));
  EXPECT_EQ(bar.GetButtonImage(0).size(), QSize(16, 15));
  EXPECT_TRUE(bar.GetButtonImage(1).isNull());
  // The third image of the strip goes with the fourth button (separators take none).
  EXPECT_EQ(bar.GetButtonImage(3).pixel(5, 5), QColor::fromHsv(120, 255, 200).rgb());

  // Buttons take their enabled and checked states from the same command states that gate
  // accelerators.
  frame->UpdateControlBars();
  EXPECT_TRUE(bar.IsButtonEnabled(ID_MINI_STEP));
  EXPECT_FALSE(bar.IsButtonEnabled(ID_MINI_NEEDDOC));
  EXPECT_FALSE(bar.IsButtonEnabled(ID_MINI_NOTHING));
  EXPECT_TRUE(bar.IsButtonEnabled(ID_APP_ABOUT));
  EXPECT_FALSE(bar.IsButtonChecked(ID_MINI_TOGGLE));

  frame->OnCommand(ID_MINI_TOGGLE);
  ASSERT_EQ(app->OpenDocumentFile("/pics/a.bmp"), doc);
  // The toggle and the open change the command states, but the button states shown catch up only
  // when OnIdle(0) refreshes the bars.
  app->OnIdle(0);  // the idle update brings the buttons up to date
  EXPECT_TRUE(bar.IsButtonChecked(ID_MINI_TOGGLE));
  EXPECT_TRUE(bar.IsButtonEnabled(ID_MINI_NEEDDOC));

  // A click on a button is a command like a key.
  QToolBar* widget = bar.GetToolBarWidget();
  // The widget's action list includes the separators, so action indices match the toolbar item
  // positions: 0 is step and 6 is about.
  QAction* step = widget->actions().at(0);
  step->trigger();
  EXPECT_EQ(view->steps, 1);
  QAction* about = widget->actions().at(6);
  about->trigger();
  EXPECT_EQ(app->abouts, 1);
}

TEST_F(DocFrameTest, ToolbarDocksAnywhereWithAGripper) {
  ASSERT_TRUE(Start());
  QToolBar* widget = frame->toolBar.GetToolBarWidget();
  EXPECT_TRUE(widget->isMovable());
  EXPECT_EQ(widget->allowedAreas(), Qt::AllToolBarAreas);
  auto* mainWindow = qobject_cast<QMainWindow*>(frame->GetWidget());
  EXPECT_EQ(mainWindow->toolBarArea(widget), Qt::TopToolBarArea);
  // The icon size follows the strip's 16x15 images.
  EXPECT_EQ(widget->iconSize(), QSize(16, 15));
}

TEST_F(DocFrameTest, ToolbarRefusesAStripWithTooFewImages) {
  ASSERT_TRUE(Start());
  CToolBar extra;
  // A second toolbar on the same frame. Both loads fail and leave it with no buttons.
  ASSERT_TRUE(extra.CreateEx(frame));
  EXPECT_FALSE(extra.LoadToolBar(kResourceId + 1));
  EXPECT_FALSE(extra.LoadToolBar(999));
  EXPECT_EQ(extra.GetCount(), 0);
  extra.DestroyWindow();
}

TEST_F(DocFrameTest, StatusBarShowsTextAndCommandHelp) {
  ASSERT_TRUE(Start());
  CStatusBar* bar = frame->GetMessageBar();
  // The frame's message bar is its statusBar member, with a single pane.
  ASSERT_EQ(bar, &frame->statusBar);
  EXPECT_EQ(bar->GetPaneCount(), 1);
  // This text stays as the bar's resting text whenever no help text is being shown.
  frame->SetMessageText("/pics/a.bmp");
  EXPECT_EQ(frame->GetMessageText(), "/pics/a.bmp");
  EXPECT_EQ(bar->GetVisibleText(), "/pics/a.bmp");

  // Pointing at a button shows its help; leaving it brings the text back.
  QAction* step = frame->toolBar.GetToolBarWidget()->actions().at(0);
  // The button's status tip is the command's help text from the table. Showing it replaces the
  // visible text for a while, and the empty QStatusTipEvent that follows puts the message text
  // back.
  EXPECT_EQ(step->statusTip(), "Step once");
  step->showStatusText(frame->toolBar.GetToolBarWidget());
  EXPECT_EQ(bar->GetVisibleText(), "Step once");
  QStatusTipEvent leave{QString()};
  QCoreApplication::sendEvent(frame->toolBar.GetToolBarWidget(), &leave);
  EXPECT_EQ(bar->GetVisibleText(), "/pics/a.bmp");
}

TEST_F(DocFrameTest, FileOpenAsksThroughTheFileDialog) {
  ASSERT_TRUE(Start());
  std::string offeredFilter;
  // The handler stands in for the real dialog: it reads the Qt filter, sets the chosen path, and
  // returns IDOK so the open goes ahead. Ctrl+O reaches the open command through the accelerator.
  AfxSetFileDialogHandler([&](CFileDialog& dialog) {
    offeredFilter = dialog.GetQtFilter();
    dialog.SetPathName("/chosen/pic.png");
    return IDOK;
  });
  Key(Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(doc->GetPathName(), "/chosen/pic.png");
  EXPECT_EQ(offeredFilter, "All Files (*)");

  // On IDCANCEL nothing is read, so opens stays at 1 from the earlier open.
  AfxSetFileDialogHandler([](CFileDialog&) { return IDCANCEL; });
  app->OnFileOpen();
  EXPECT_EQ(doc->opens, 1);
  AfxSetFileDialogHandler({});
}

TEST_F(DocFrameTest, TimersFireThroughTheEventLoop) {
  ASSERT_TRUE(Start());
  // SetTimer returns the id it was given, except that id 0 is refused with 0. The 1 ms timer fires
  // through the event loop and is recorded in view->timers. KillTimer succeeds only once, after
  // which GetTimerElapse gives 0 for that id while timer 1 keeps its 4000.
  EXPECT_EQ(view->SetTimer(1, 4000), 1u);
  EXPECT_EQ(view->GetTimerElapse(1), 4000u);
  EXPECT_EQ(view->SetTimer(0, 10), 0u) << "id 0 is not a timer";
  EXPECT_EQ(view->SetTimer(2, 1), 2u);
  EXPECT_TRUE(PumpUntil([&] { return !view->timers.empty(); }));
  EXPECT_EQ(view->timers.front(), 2u);
  EXPECT_TRUE(view->KillTimer(2));
  EXPECT_FALSE(view->KillTimer(2));
  EXPECT_EQ(view->GetTimerElapse(2), 0u);
  EXPECT_EQ(view->GetTimerElapse(1), 4000u);
}

TEST_F(DocFrameTest, ClicksReachTheViewInClientCoordinates) {
  ASSERT_TRUE(Start());
  QWidget* client = view->GetClientWidget();
  // A press at widget-local (42, 17) reaches the view as CPoint(42, 17), unchanged.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(42, 17), client->mapToGlobal(QPointF(42, 17)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(client, &press);
  ASSERT_EQ(view->clicks.size(), 1u);
  EXPECT_EQ(view->clicks[0], CPoint(42, 17));
}

TEST(ResourcesTest, LookupsFindByIdAndMissOtherwise) {
  EnsureQtApp();
  // String 7 loads as "Seven". A failed lookup leaves the output string as it was. Icon 2 at size
  // 32 has a red centre and a transparent corner, while icon id 3 and size 0 both give a null
  // image. The previous resource set is reinstalled at the end.
  const CResourceSet* previous = AfxSetResources(&Resources());
  EXPECT_EQ(AfxLoadString(7), "Seven");
  std::string out = "kept";
  EXPECT_FALSE(AfxLoadString(8, out));
  EXPECT_EQ(out, "kept");
  EXPECT_NE(AfxFindAccelerators(kResourceId), nullptr);
  EXPECT_EQ(AfxFindAccelerators(1), nullptr);
  const QImage icon = AfxLoadIconImage(2, 32);
  ASSERT_EQ(icon.size(), QSize(32, 32));
  EXPECT_EQ(icon.pixelColor(16, 16), QColor(Qt::red));
  EXPECT_EQ(icon.pixelColor(1, 1).alpha(), 0);
  EXPECT_TRUE(AfxLoadIconImage(3, 32).isNull());
  EXPECT_TRUE(AfxLoadIconImage(2, 0).isNull());
  AfxSetResources(previous);
}

}  // namespace
