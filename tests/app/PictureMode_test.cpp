// Picture mode: placement and zoom, the commands' states (toolbar and keys alike), stepping,
// the slide show, unreadable pictures.
#include "app/ViewerFixture.h"

#include <QApplication>
#include <QWheelEvent>

namespace {

using PictureModeTest = ViewerTest;

// Zoom is counted in eighths: 8 is 1:1, 4 half size, 64 eight times.
TEST_F(PictureModeTest, QuarterZoomIsCentredAndEightTimesScrolls) {
  Picture("pic.bmp", 200, 100, qRgb(0, 0, 255));
  Start(800, 600);
  Click(50, 50);
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetZoom(), 8);
  EXPECT_EQ(frame->GetMessageText(), Path("pic.bmp"));
  // Half of 200 × 100 is 100 × 50, centred in 800 × 600: left (800 - 100) / 2 = 350, top (600 -
  // 50) / 2 = 275; right and bottom are exclusive, hence blue at 449, 324 and background at 400,
  // 325.
  view->OnZoomOut();  // 4: half size
  PumpEvents();
  view->UpdateWindow();
  EXPECT_EQ(view->GetPictureRect(), CRect(350, 275, 450, 325));
  EXPECT_EQ(Pixel(350, 275), 0x0000FFu);
  EXPECT_EQ(Pixel(449, 324), 0x0000FFu);
  EXPECT_EQ(Pixel(349, 300), kBackgroundRgb);
  EXPECT_EQ(Pixel(400, 325), kBackgroundRgb);
  EXPECT_EQ(Pixel(10, 10), kBackgroundRgb);
  EXPECT_EQ(Pixel(790, 590), kBackgroundRgb);

  // Each zoom-in doubles: 4 to 8, 16, 32, 64.
  for (int i = 0; i < 4; ++i) {
    view->OnZoomIn();
  }
  EXPECT_EQ(view->GetZoom(), 64);
  PumpEvents();
  view->UpdateWindow();
  // At 64 eighths the 200 × 100 picture is 1600 × 800, larger than the window, so it starts at the
  // origin and both scroll bars show.
  EXPECT_EQ(view->GetTotalSize(), CSize(1600, 800));
  EXPECT_EQ(view->GetPictureRect().TopLeft(), CPoint(0, 0));
  EXPECT_EQ(view->GetPictureRect().Size(), CSize(1600, 800));
  EXPECT_TRUE(view->IsScrollBarVisible(true));
  EXPECT_TRUE(view->IsScrollBarVisible(false));
  EXPECT_EQ(Pixel(0, 0), 0x0000FFu);
  CRect client;
  view->GetClientRect(&client);
  EXPECT_EQ(Pixel(client.right - 1, client.bottom - 1), 0x0000FFu);
  // Scrolled to the far corner, the picture's last pixels are at the client's corner.
  view->ScrollToPosition(CPoint(5000, 5000));
  view->UpdateWindow();
  EXPECT_EQ(view->GetScrollPosition(), CPoint(1600 - client.Width(), 800 - client.Height()));
  EXPECT_EQ(Pixel(client.right - 1, client.bottom - 1), 0x0000FFu);
}

TEST_F(PictureModeTest, ZoomStopsAtOneEighthAndEightTimes) {
  Picture("pic.bmp", 64, 64);
  Start();
  Click(50, 50);
  ASSERT_TRUE(view->IsPictureMode());
  // G zooms in from 8 to 16, 32, 64, each press made while the command is still enabled; six
  // presses of H then halve 64 down to 1.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(frame->GetCommandState(ID_ZOOM_IN).enabled);
    Key(Qt::Key_G);
  }
  EXPECT_EQ(view->GetZoom(), 64);
  EXPECT_FALSE(frame->GetCommandState(ID_ZOOM_IN).enabled);
  Key(Qt::Key_G);
  EXPECT_EQ(view->GetZoom(), 64);
  for (int i = 0; i < 6; ++i) {
    Key(Qt::Key_H);
  }
  EXPECT_EQ(view->GetZoom(), 1);
  EXPECT_FALSE(frame->GetCommandState(ID_ZOOM_OUT).enabled);
  Key(Qt::Key_H);
  EXPECT_EQ(view->GetZoom(), 1);
  // The zoom goes back to 1:1 when a picture is opened from the grid.
  Key(Qt::Key_Escape);
  Key(Qt::Key_Return);
  EXPECT_EQ(view->GetZoom(), 8);
}

// Whether a command is expected to be enabled in the grid and in picture mode.
struct StateRow {
  UINT id;
  bool inGrid;
  bool inPicture;
};

TEST_F(PictureModeTest, CommandStatesFollowTheMode) {
  Picture("a.bmp");
  Picture("b.bmp");
  Start();
  const StateRow rows[] = {
      {ID_APP_ABOUT, true, true},          {ID_FILE_OPEN, true, true},
      {ID_FILE_NEW, true, true},           {ID_FILE_PRINT_SETUP, true, true},
      {ID_FILE_PRINT, false, true},        {ID_FILE_PRINT_DIRECT, true, true},
      {ID_FILE_PRINT_PREVIEW, false, true}, {ID_FILE_SEND_MAIL, false, true},
      {ID_FILE_PROPERTIES, true, true},    {ID_ZOOM_IN, false, true},
      {ID_ZOOM_OUT, false, true},          {ID_PICTURE_PREVIOUS, false, true},
      {ID_PICTURE_NEXT, false, true},      {ID_SLIDE_SHOW, true, true},
      {ID_VIEW_BACK, false, true},         {ID_NAV_OPEN, true, true},
      {ID_NAV_PARENT, true, true},         {ID_NAV_LEFT, true, true},
      {ID_NAV_RIGHT, true, true},          {ID_NAV_UP, true, true},
      {ID_NAV_DOWN, true, true},           {ID_NAV_HOME, true, true},
      {ID_NAV_END, true, true},            {ID_NAV_PAGE_UP, true, true},
      {ID_NAV_PAGE_DOWN, true, true},      {ID_NEXT_PANE, false, false},
      {ID_PREV_PANE, false, false},
  };
  CToolBar& bar = frame->GetToolBar();
  for (int mode = 0; mode < 2; ++mode) {
    if (mode == 1) {
      Key(Qt::Key_Return);
      ASSERT_TRUE(view->IsPictureMode());
    }
    // Refreshes the toolbar buttons so that they reflect the mode just entered before they are
    // compared.
    frame->UpdateControlBars();
    for (const StateRow& row : rows) {
      const bool expected = mode == 0 ? row.inGrid : row.inPicture;
      EXPECT_EQ(frame->GetCommandState(row.id).enabled, expected)
          << "command " << row.id << (mode == 0 ? " in the grid" : " in picture mode");
      // CommandToIndex gives a negative index for a command without a button, which then gets only
      // the command-state check.
      if (bar.CommandToIndex(row.id) >= 0) {
        EXPECT_EQ(bar.IsButtonEnabled(row.id), expected) << "button " << row.id;
      }
    }
  }
}

TEST_F(PictureModeTest, ToolbarHoldsElevenButtonsInTheirOrder) {
  Start();
  CToolBar& bar = frame->GetToolBar();
  const UINT expected[] = {
      ID_FILE_PRINT_SETUP, ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT, ID_SEPARATOR,
      ID_FILE_SEND_MAIL,   ID_SEPARATOR,          ID_ZOOM_IN,    ID_ZOOM_OUT,
      ID_SEPARATOR,        ID_PICTURE_PREVIOUS,   ID_PICTURE_NEXT, ID_VIEW_BACK,
      ID_SEPARATOR,        ID_SLIDE_SHOW,         ID_SEPARATOR,  ID_APP_ABOUT,
  };
  // Sixteen items: five separators and eleven buttons, each button image 28 × 32.
  ASSERT_EQ(bar.GetCount(), 16);
  int buttons = 0;
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(bar.GetItemID(i), expected[i]) << i;
    if (expected[i] != ID_SEPARATOR) {
      ++buttons;
      EXPECT_EQ(bar.GetButtonImage(i).size(), QSize(28, 32));
    }
  }
  EXPECT_EQ(buttons, 11);
  EXPECT_EQ(frame->GetStatusBar().GetPaneCount(), 1);
  EXPECT_EQ(frame->GetWindowText(), "Pictavo");
}

TEST_F(PictureModeTest, KeysInPictureModeStepOrReturn) {
  Picture("a.bmp", 10, 10, qRgb(255, 0, 0));
  Picture("b.bmp", 20, 10, qRgb(0, 255, 0));
  Picture("c.bmp", 30, 10, qRgb(0, 0, 255));
  Start();
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  // These grid-moving keys neither step nor leave picture mode; the selection stays on entry 0.
  for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp,
                  Qt::Key_PageDown}) {
    Key(key);
    EXPECT_TRUE(view->IsPictureMode());
    EXPECT_EQ(view->GetSelection(), 0);
  }
  Key(Qt::Key_Right);
  // The three pictures differ only in width, 10, 20 and 30, which tells which one is shown.
  EXPECT_EQ(doc->GetPictureWidth(), 20);
  Key(Qt::Key_Left);
  Key(Qt::Key_Left);  // wraps to the last
  EXPECT_EQ(doc->GetPictureWidth(), 30);
  EXPECT_EQ(view->GetSelection(), 2);
  for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Backspace}) {
    Key(Qt::Key_Return);  // open (grid) or back (picture): make sure we are in picture mode
    // On the first round the view is still in picture mode, so the Return above went back to the
    // grid and this one opens again; on later rounds the previous key left the grid, so the one
    // Return above opens.
    if (!view->IsPictureMode()) {
      Key(Qt::Key_Return);
    }
    ASSERT_TRUE(view->IsPictureMode());
    Key(key);
    EXPECT_FALSE(view->IsPictureMode()) << "key " << std::hex << key;
    EXPECT_EQ(view->GetSelection(), 2) << "the selection stays on the last picture";
    EXPECT_EQ(frame->GetMessageText(), "");
  }
  // A click returns as well.
  Key(Qt::Key_Return);
  Click(5, 5);
  EXPECT_FALSE(view->IsPictureMode());
}

TEST_F(PictureModeTest, NextAndPreviousPassOverUpAndFolders) {
  Folder("top");
  Folder("top/sub");
  Picture("top/a.bmp", 11, 11);
  Picture("top/b.bmp", 22, 22);
  Start(400, 300);
  Click(50, 50);  // into top: UP, sub, a.bmp, b.bmp
  ASSERT_EQ(doc->GetEntryCount(), 4);
  view->SetSelection(3);
  Key(Qt::Key_Return);
  ASSERT_EQ(doc->GetPictureWidth(), 22);
  Key(Qt::Key_Right);  // past "UP" and 'sub' to a.bmp
  EXPECT_EQ(view->GetSelection(), 2);
  EXPECT_EQ(doc->GetPictureWidth(), 11);
  Key(Qt::Key_Left);  // back over the end to b.bmp
  EXPECT_EQ(view->GetSelection(), 3);
  // The menu commands step like the keys: next from 3 wraps to 2, previous from 2 wraps to 3.
  frame->OnCommand(ID_PICTURE_NEXT);
  EXPECT_EQ(view->GetSelection(), 2);
  frame->OnCommand(ID_PICTURE_PREVIOUS);
  EXPECT_EQ(view->GetSelection(), 3);
}

TEST_F(PictureModeTest, NextWithOneEntryDoesNothing) {
  Picture("only.bmp");
  Start();
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  // With one picture, Right has nothing else to open: the mode and the selection stay.
  Key(Qt::Key_Right);
  EXPECT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 0);
}

TEST_F(PictureModeTest, SameFileIsReadOnceUntilTheGridShowsAgain) {
  Picture("a.bmp", 10, 10);
  Start();
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  CViewerImage* first = doc->GetPicture();
  // Opening the path already shown keeps the same image object; leaving for the grid clears the
  // path name, and opening again sets it.
  app->OpenDocumentFile(Path("a.bmp").c_str());
  EXPECT_EQ(doc->GetPicture(), first) << "already open: not read again";
  Key(Qt::Key_Escape);
  EXPECT_EQ(doc->GetPathName(), "");
  Key(Qt::Key_Return);
  EXPECT_TRUE(view->IsPictureMode());
  EXPECT_EQ(doc->GetPathName(), Path("a.bmp"));
}

// Entries are sub at 0, a.bmp at 1, b.bmp at 2; the timer period is set before any show starts,
// and a tick without a running show changes nothing.
TEST_F(PictureModeTest, SlideShowStepsOnTheTimerAndStops) {
  Folder("sub");
  Picture("a.bmp", 10, 10);
  Picture("b.bmp", 20, 20);
  Start();
  EXPECT_EQ(view->GetTimerElapse(kSlideShowTimerId), kSlideShowPeriodMs);
  view->OnTimer(kSlideShowTimerId);  // not running: nothing
  EXPECT_FALSE(view->IsPictureMode());

  // Started on the folder, it opens the first picture.
  ASSERT_EQ(view->GetSelection(), 0);
  frame->OnCommand(ID_SLIDE_SHOW);
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 1);
  EXPECT_TRUE(frame->GetCommandState(ID_SLIDE_SHOW).checked);
  frame->UpdateControlBars();
  EXPECT_TRUE(frame->GetToolBar().IsButtonChecked(ID_SLIDE_SHOW));
  EXPECT_EQ(view->GetTimerElapse(kSlideShowTimerId), kSlideShowPeriodMs);

  // Each tick opens the next picture, here 1 to 2.
  view->OnTimer(kSlideShowTimerId);
  EXPECT_EQ(view->GetSelection(), 2);
  view->OnTimer(kSlideShowTimerId);  // wraps past the folder
  EXPECT_EQ(view->GetSelection(), 1);

  frame->OnCommand(ID_SLIDE_SHOW);  // stop: the picture stays
  EXPECT_FALSE(doc->IsSlideShow());
  EXPECT_TRUE(view->IsPictureMode());
  // After the stop a tick no longer steps: the selection stays at 1.
  view->OnTimer(kSlideShowTimerId);
  EXPECT_EQ(view->GetSelection(), 1);
}

TEST_F(PictureModeTest, SlideShowNeedsPictures) {
  Folder("only-a-folder");
  Start();
  // With no picture the command is disabled, and sending it anyway does not start a show.
  EXPECT_FALSE(frame->GetCommandState(ID_SLIDE_SHOW).enabled);
  frame->OnCommand(ID_SLIDE_SHOW);
  EXPECT_FALSE(doc->IsSlideShow());
}

TEST_F(PictureModeTest, UnreadablePictureReturnsToTheGridOnIt) {
  Picture("a.bmp", 10, 10);
  WriteText(Path("b.bmp"), "this is no picture");
  Picture("c.bmp", 30, 30);
  Start();
  view->SetSelection(1);
  Key(Qt::Key_Return);
  // The unreadable file keeps the view in the grid with the selection on it, and one message names
  // its path.
  EXPECT_FALSE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], Path("b.bmp") +
                             "\nPictavo cannot read this file.\nThis is not a valid image file or "
                             "its format is not supported.");

  // Stepping onto it ends picture mode there too.
  view->SetSelection(0);
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  Key(Qt::Key_Right);
  // Stepping from a.bmp onto b.bmp fails the same way: a second message, the grid, and no document
  // path.
  EXPECT_FALSE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 1);
  EXPECT_EQ(messages.size(), 2u);
  EXPECT_EQ(doc->GetPathName(), "");
}

TEST_F(PictureModeTest, GridScrollPositionComesBackAfterPictureMode) {
  for (int i = 0; i < 24; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 10, 10);
  }
  Start(400, 250);
  // Twenty-four small pictures make the grid taller than the 400 × 250 window, so 300 is
  // reachable; two Rights from entry 13 leave the selection on 15, yet the grid comes back at the
  // position it had.
  view->ScrollToPosition(CPoint(0, 300));
  ASSERT_EQ(view->GetScrollPosition().y, 300);
  view->SetSelection(13);
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  Key(Qt::Key_Right);
  Key(Qt::Key_Right);
  Key(Qt::Key_Escape);
  EXPECT_EQ(view->GetSelection(), 15);
  EXPECT_EQ(view->GetScrollPosition().y, 300);
}


// A picture whose every pixel differs from its neighbours, written as a 24-bit BMP.
void WritePatternBmp(const std::string& path, int width, int height) {
  // Each channel mixes x and y differently, so a picture shifted by any amount shows other values;
  // pixel (0, n) has red n & 255, green (5n) & 255 and blue n & 255.
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      image.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 5 + x / 3) & 255, (x ^ y) & 255));
    }
  }
  ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

TEST_F(PictureModeTest, AWheelNotchScrollsAsOtherViewsDoAndRepaintsOnlyWhatItUncovers) {
  WritePatternBmp(Path("big.bmp"), 700, 600);
  Start(300, 200);
  Click(10, 10);
  ASSERT_TRUE(view->IsPictureMode());
  PumpEvents();
  view->UpdateWindow();
  CRect client;
  view->GetClientRect(&client);
  // One notch of 120 units scrolls wheelScrollLines lines of kPictureLineStep pixels each.
  const int notch = QApplication::wheelScrollLines() * CPictavoView::kPictureLineStep;

  QWidget* viewport = view->GetClientWidget();
  const QPointF at(50, 50);
  // A negative vertical angle delta turns the wheel toward the user, which scrolls the picture
  // down.
  QWheelEvent down(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(viewport, &down);
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, notch));
  // The region left to paint is the strip notch pixels high at the bottom of the client area.
  EXPECT_EQ(view->GetUpdateRegion(), QRegion(0, client.Height() - notch, client.Width(), notch))
      << "the rest of the window is moved, not drawn again";
  view->UpdateWindow();
  const QImage scrolled = view->GetSurface().copy();
  // Scrolled down by notch, the window's top-left shows picture pixel (0, notch), whose colour
  // follows from the formula in WritePatternBmp.
  EXPECT_EQ(scrolled.pixel(0, 0) & 0xFFFFFF, qRgb((notch) & 255, (notch * 5) & 255, notch & 255) & 0xFFFFFF);

  // Invalidating everything draws every pixel anew, as the reference for the moved window and its
  // repainted strip.
  view->Invalidate(TRUE);
  view->UpdateWindow();
  EXPECT_TRUE(view->GetSurface() == scrolled) << "the same pixels as a whole repaint";
}

}  // namespace
