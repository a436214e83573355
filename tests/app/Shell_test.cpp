// The application's shell: the About dialog, the template's matching, the palette
// messages, the screenshot options and off-screen captures of the frame.
#include "app/AboutDlg.h"
#include "app/Screenshot.h"
#include "app/ViewerFixture.h"
#include "platform/framework/RecentFileList.h"
#include "platform/framework/Resources.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace {

using ShellTest = ViewerTest;

// Sizes and positions are given in dialog units and converted by MapDialogRect, as the dialog
// does, so the checks hold for any font metrics.
TEST_F(ShellTest, AboutDialogComesFromTemplate100) {
  Start();
  CAboutDlg about;
  ASSERT_TRUE(about.CreateIndirect());
  QDialog* dialog = about.GetDialogWidget();
  EXPECT_EQ(dialog->windowTitle(), "Pictavo");
  const CRect expected = about.MapDialogRect(CRect(0, 0, 260, 71));
  EXPECT_EQ(dialog->size(), QSize(expected.Width(), expected.Height()));
  // The OK control is looked up by its id and must be a real QPushButton for its geometry to be
  // checked.
  auto* ok = qobject_cast<QPushButton*>(about.GetDlgItem(IDOK));
  ASSERT_NE(ok, nullptr);
  const CRect okRect = about.MapDialogRect(CRect(105, 50, 155, 64));
  EXPECT_EQ(ok->geometry().topLeft(), QPoint(okRect.left, okRect.top));
  bool version = false;
  int lines = 0;
  // Every QLabel child counts towards the three lines; one of them must carry the version text
  // exactly.
  for (QLabel* label : dialog->findChildren<QLabel*>()) {
    version = version || label->text() == "Pictavo (version 1.0)";
    ++lines;
  }
  EXPECT_TRUE(version);
  EXPECT_EQ(lines, 3);
  // The dialog was created by CreateIndirect, so it is destroyed here.
  about.DestroyWindow();
}

TEST_F(ShellTest, TemplateMatchesOnlyTheSameFile) {
  Picture("a.bmp");
  Start();
  CPictavoDocTemplate* docTemplate =
      dynamic_cast<CPictavoDocTemplate*>(app->GetDocManager()->GetTemplates().front().get());
  ASSERT_NE(docTemplate, nullptr);
  CDocument* match = nullptr;
  // Nothing is open yet, so even a picture in the listed folder gets yesAttemptForeign.
  EXPECT_EQ(docTemplate->MatchDocType(Path("a.bmp").c_str(), match),
            CDocTemplate::yesAttemptForeign);
  // Return opens the selected picture, a.bmp, so the document now holds it.
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(docTemplate->MatchDocType(Path("a.bmp").c_str(), match), CDocTemplate::yesAlreadyOpen);
  EXPECT_EQ(match, doc);
  // The comparison is case-sensitive: A.bmp differs from the open a.bmp.
  EXPECT_EQ(docTemplate->MatchDocType(Path("A.bmp").c_str(), match),
            CDocTemplate::yesAttemptForeign);
  EXPECT_EQ(docTemplate->MatchDocType(Path("other.txt").c_str(), match),
            CDocTemplate::yesAttemptForeign);
}

// The open dialog starts in the folder the grid shows, not the process's working folder, and
// offers the pictures first.
TEST_F(ShellTest, OpenDialogStartsInTheShownFolderWithPicturesFirst) {
  Folder("z");
  Picture("z/in.bmp");
  Start();
  // The first cell at (50, 50) is folder z; once inside, entry 0 becomes the up entry.
  Click(50, 50);  // into 'z'
  ASSERT_EQ(doc->GetEntry(0).Kind(), kEntryUp);
  std::string offered;
  std::string filter;
  // The handler stands in for the user: it records what the dialog offers, picks in.bmp and
  // answers IDOK.
  AfxSetFileDialogHandler([&](CFileDialog& dialog) {
    offered = dialog.GetPathName();
    filter = dialog.GetQtFilter();
    dialog.SetPathName(Path("z/in.bmp"));
    return IDOK;
  });
  Key(Qt::Key_O, Qt::ControlModifier);
  // Cleared so later dialogs are not answered by this handler.
  AfxSetFileDialogHandler({});
  EXPECT_EQ(offered, Path("z") + "/");
  EXPECT_EQ(filter,
            "Pictures (*.bmp *.jpg *.jpeg *.tif *.tiff *.png *.psd *.pcx *.tga *.wbmp *.emf "
            "*.wmf);;All Files (*)");
  EXPECT_TRUE(view->IsPictureMode());
  EXPECT_EQ(doc->GetPathName(), Path("z/in.bmp"));
}

TEST_F(ShellTest, PaletteMessagesRepaintTheView) {
  Picture("a.bmp");
  Start();
  PaintAll();
  ASSERT_FALSE(view->HasPendingPaint());
  // A palette newly realized schedules a full repaint, erase included.
  EXPECT_TRUE(frame->OnQueryNewPalette());
  EXPECT_TRUE(view->HasPendingPaint());
  EXPECT_TRUE(view->IsErasePending());
  PaintAll();
  // PaintAll first clears the repaint scheduled above, so a pending paint afterwards can only come
  // from this call.
  frame->OnPaletteChanged(view);  // one of the frame's own windows: nothing
  EXPECT_FALSE(view->HasPendingPaint());
  frame->OnPaletteChanged(nullptr);  // another application's window
  EXPECT_TRUE(view->HasPendingPaint());
}

TEST_F(ShellTest, RecentFilesKeepOpenedPictures) {
  Picture("a.bmp");
  Picture("b.bmp");
  Start();
  Key(Qt::Key_Return);
  // Return opens a.bmp and Right moves on to b.bmp, so b.bmp is the most recent, listed first.
  Key(Qt::Key_Right);
  const CRecentFileList* recent = app->GetRecentFileList();
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->GetSize(), 4);
  ASSERT_GE(recent->GetCount(), 2);
  EXPECT_EQ((*recent)[0], Path("b.bmp"));
  EXPECT_EQ((*recent)[1], Path("a.bmp"));
}

// rest includes the program name, so {"pictavo", "/pics"} expects 2; width and height stay
// 1024x768 unless --size sets them; every field after ok is checked only for cases that parse.
struct OptionCase {
  std::vector<std::string> args;
  bool ok;
  bool wanted;
  int width;
  int height;
  size_t keys;
  size_t rest;
};

TEST(ScreenshotOptionsTest, ParsesWhatItKnowsAndPassesTheRest) {
  const OptionCase cases[] = {
      {{"pictavo", "/pics"}, true, false, 1024, 768, 0, 2},
      {{"pictavo", "--screenshot", "o.png", "/pics"}, true, true, 1024, 768, 0, 2},
      {{"pictavo", "--screenshot", "o.png", "--size", "1100x1300"}, true, true, 1100, 1300, 0, 1},
      {{"pictavo", "--screenshot", "o.png", "--keys", "Right,Enter,G"}, true, true, 1024, 768, 3, 1},
      {{"pictavo", "--screenshot"}, false, false, 1024, 768, 0, 1},
      {{"pictavo", "--screenshot", "o.png", "--size", "12x"}, false, true, 1024, 768, 0, 1},
      {{"pictavo", "--screenshot", "o.png", "--size", "0x100"}, false, true, 1024, 768, 0, 1},
      {{"pictavo", "--screenshot", "o.png", "--size", "99999x100"}, false, true, 1024, 768, 0, 1},
      {{"pictavo", "--screenshot", "o.png", "--keys", "Right,Tab"}, false, true, 1024, 768, 1, 1},
      {{"pictavo", "--keys", "Left"}, true, false, 1024, 768, 1, 1},
  };
  for (const OptionCase& c : cases) {
    std::vector<char*> argv;
    // ParseScreenshotOptions takes mutable char pointers, so each argument is copied into a string
    // that outlives the call.
    std::vector<std::string> copies = c.args;
    for (std::string& a : copies) {
      argv.push_back(a.data());
    }
    ScreenshotOptions options;
    bool wanted = false;
    std::vector<char*> rest;
    std::string error;
    std::string joined;
    // The whole command line goes into each message to show which case failed.
    for (const auto& a : c.args) {
      joined += a + " ";
    }
    EXPECT_EQ(ParseScreenshotOptions(static_cast<int>(argv.size()), argv.data(), &options, &wanted,
                                     &rest, &error),
              c.ok)
        << joined << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << joined;
      continue;
    }
    EXPECT_EQ(wanted, c.wanted) << joined;
    EXPECT_EQ(options.width, c.width) << joined;
    EXPECT_EQ(options.height, c.height) << joined;
    EXPECT_EQ(options.keys.size(), c.keys) << joined;
    EXPECT_EQ(rest.size(), c.rest) << joined;
  }
}

TEST_F(ShellTest, CaptureShowsTheWholeFrameAfterTheKeys) {
  Picture("a.bmp", 60, 40, qRgb(255, 0, 0));
  Picture("b.bmp", 60, 40, qRgb(0, 0, 255));
  Start();
  ScreenshotOptions options;
  options.width = 640;
  options.height = 480;
  options.keys = {"Right", "Enter", "G"};
  // Runs the keys against the whole frame rendered off screen at 640x480: Right selects b.bmp,
  // Enter opens it, G changes the zoom.
  const QImage frameImage = CaptureMainFrame(*app, options);
  ASSERT_EQ(frameImage.size(), QSize(640, 480));
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), 1);
  EXPECT_EQ(view->GetZoom(), 16);
  // The view's middle shows the blue picture at twice its size.
  const QPoint centre = view->GetClientWidget()->mapTo(frame->GetWidget(),
                                                      view->GetClientWidget()->rect().center());
  EXPECT_EQ(frameImage.pixel(centre) & 0xFFFFFF, 0x0000FFu);
  // The capture leaves no paint pending behind it.
  EXPECT_FALSE(AfxAnyPaintPending());
}

// The picture's form follows its name: uncompressed for .ppm and .bmp, PNG for the rest.
TEST_F(ShellTest, ScreenshotFormFollowsTheName) {
  Picture("a.bmp", 60, 40, qRgb(255, 0, 0));
  Start();
  struct Case {
    const char* name;
    std::string magic;
  };
  // The extension is matched without regard to case (shot.BMP gives BMP); a name without one gets
  // PNG.
  for (const Case& c : {Case{"shot.ppm", "P6"}, Case{"shot.BMP", "BM"}, Case{"shot.png", "\x89PNG"},
                        Case{"shot", "\x89PNG"}}) {
    ScreenshotOptions options;
    options.width = 320;
    options.height = 240;
    options.output = Path(c.name);
    ASSERT_EQ(RunScreenshot(*app, options), 0) << c.name;
    std::FILE* f = std::fopen(options.output.c_str(), "rb");
    ASSERT_NE(f, nullptr) << c.name;
    // Only as many bytes as the expected magic are read and compared.
    std::string head(c.magic.size(), '\0');
    EXPECT_EQ(std::fread(head.data(), 1, head.size(), f), head.size()) << c.name;
    std::fclose(f);
    EXPECT_EQ(head, c.magic) << c.name;
    // Reading the file back must also give the requested 320x240.
    EXPECT_TRUE(QImage(QString::fromStdString(options.output)).size() == QSize(320, 240)) << c.name;
  }
}

}  // namespace
