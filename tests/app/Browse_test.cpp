// The browse document through the real viewer: listing, folders, the parent entry, the
// registry instead of the folder.
#include "app/RegistryBuilder.h"
#include "app/ViewerFixture.h"

namespace {

TEST_F(ViewerTest, ListsFoldersThenPicturesWithoutUpAtTheRoot) {
  Folder("z");
  WriteText(Path("A.bmp"), "a");
  WriteText(Path("b.JPG"), "b");
  WriteText(Path("c.txt"), "c");
  Start();
  ASSERT_EQ(doc->GetEntryCount(), 3);
  EXPECT_EQ(doc->GetPictureCount(), 2);
  EXPECT_EQ(EntryName(0), "z");
  EXPECT_EQ(doc->GetEntry(0).Kind(), kEntryFolder);
  EXPECT_EQ(EntryName(1), "A.bmp");
  EXPECT_EQ(doc->GetEntry(1).Kind(), kEntryPicture);
  EXPECT_EQ(EntryText(1), Path("A.bmp"));
  EXPECT_EQ(EntryName(2), "b.JPG");
  EXPECT_EQ(doc->GetThumbnailSize(), 80);
  EXPECT_EQ(doc->GetCellSize(), 100);
  EXPECT_FALSE(doc->IsRegistryMode());
  EXPECT_EQ(frame->GetWindowText(), "Pictavo");
}

TEST_F(ViewerTest, FilterMatchesExtensionsWithoutRegardToCase) {
  for (const char* name : {"x.jpeg.txt", "x.TIF", "y.tiff", "p.Png", "q.wbmp", "noext", "r.gif"}) {
    WriteText(Path(name), "?");
  }
  Start();
  std::vector<std::string> names;
  for (int i = 0; i < doc->GetEntryCount(); ++i) {
    names.push_back(EntryName(i));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"p.Png", "q.wbmp", "x.TIF", "y.tiff"}));
}

TEST_F(ViewerTest, HiddenPicturesAreNotListed) {
  Picture("shown.bmp");
  Picture(".dot.bmp");
  Picture("._shown.bmp");  // the companion another system left beside it
  Start();
  ASSERT_EQ(doc->GetEntryCount(), 1);
  EXPECT_EQ(EntryName(0), "shown.bmp");
  EXPECT_EQ(doc->GetPictureCount(), 1);
}

TEST_F(ViewerTest, UpLeadsBackAndBackspaceStopsAtTheRoot) {
  Folder("z");
  Folder("z/deeper");
  Picture("z/in.bmp");
  Picture("top.bmp");
  Start();
  Key(Qt::Key_Backspace);  // at the root: nothing
  EXPECT_EQ(doc->GetEntryCount(), 2);
  EXPECT_EQ(EntryName(0), "z");

  Click(50, 50);  // the folder 'z' is cell 0
  ASSERT_EQ(doc->GetEntryCount(), 3);
  EXPECT_EQ(doc->GetEntry(0).Kind(), kEntryUp);
  EXPECT_EQ(EntryText(0), "UP");
  EXPECT_EQ(EntryName(1), "deeper");
  EXPECT_EQ(EntryName(2), "in.bmp");
  EXPECT_EQ(view->GetSelection(), 0);

  view->SetSelection(2);
  Key(Qt::Key_Backspace);  // to the parent, selection back to 0
  ASSERT_EQ(doc->GetEntryCount(), 2);
  EXPECT_EQ(EntryName(0), "z");
  EXPECT_EQ(view->GetSelection(), 0);

  // Enter on the folder, then Enter on "UP".
  Key(Qt::Key_Return);
  ASSERT_EQ(doc->GetEntry(0).Kind(), kEntryUp);
  Key(Qt::Key_Return);
  EXPECT_EQ(EntryName(0), "z");
}

TEST_F(ViewerTest, MissingStartFolderIsEmptyNotAnError) {
  Start(400, 300, folder + "/does-not-exist");
  EXPECT_EQ(doc->GetEntryCount(), 0);
  PaintAll();
  Key(Qt::Key_Right);
  Key(Qt::Key_Return);
  Key(Qt::Key_End);
  EXPECT_TRUE(messages.empty());
}

// As the desktop opens a picture with the viewer: its folder, the picture selected and shown.
TEST_F(ViewerTest, StartOnAPictureShowsItInItsFolder) {
  Folder("z");
  Picture("a.bmp");
  Picture("b.bmp", 21, 13);
  Picture("B.BMP");
  testing::internal::CaptureStderr();
  Start(400, 300, Path("b.bmp"));
  EXPECT_EQ(testing::internal::GetCapturedStderr().find("pictavo:"), std::string::npos);
  ASSERT_EQ(doc->GetEntryCount(), 4);  // z, B.BMP, a.bmp, b.bmp: no "UP", the folder is the root
  EXPECT_FALSE(doc->IsRegistryMode());
  ASSERT_TRUE(view->IsPictureMode());
  // 'B.BMP' and 'b.bmp' sort as equals, in the platform's order: the exact name is selected.
  const int selected = view->GetSelection();
  ASSERT_TRUE(selected == 2 || selected == 3) << selected;
  EXPECT_EQ(EntryText(selected), Path("b.bmp"));
  EXPECT_EQ(doc->GetPathName(), Path("b.bmp"));
  EXPECT_EQ(doc->GetPictureWidth(), 21);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(view->IsPictureMode());
  EXPECT_EQ(view->GetSelection(), selected);
  EXPECT_EQ(doc->GetEntryCount(), 4);
  EXPECT_TRUE(messages.empty());
}

// In a folder longer than the window, Esc shows the grid where the picture's cell is.
TEST_F(ViewerTest, EscFromTheStartPictureShowsItsCell) {
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.bmp", i);
    Picture(name, 8, 8);
  }
  Start(400, 300, Path("p50.bmp"));
  ASSERT_TRUE(view->IsPictureMode());
  Key(Qt::Key_Escape);
  ASSERT_FALSE(view->IsPictureMode());
  ASSERT_EQ(EntryName(view->GetSelection()), "p50.bmp");
  const int c = doc->GetCellSize();
  const int top = view->GetSelection() / view->GetColumns() * c;
  const int scroll = view->GetScrollPosition().y;
  EXPECT_LE(scroll, top);
  EXPECT_LE(top + c, scroll + 300) << "scrolled to " << scroll;
  // Later returns keep the grid's place as always.
  view->ScrollToPosition(CPoint(0, 0));
  view->SetSelection(1);
  Key(Qt::Key_Return);
  Key(Qt::Key_Escape);
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 0));
}

// A picture the grid does not list is still shown; Esc leads to its folder's grid.
TEST_F(ViewerTest, StartOnAHiddenPictureShowsIt) {
  Picture("a.bmp");
  Picture(".b.bmp");
  Start(400, 300, Path(".b.bmp"));
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(doc->GetPathName(), Path(".b.bmp"));
  Key(Qt::Key_Escape);
  EXPECT_FALSE(view->IsPictureMode());
  ASSERT_EQ(doc->GetEntryCount(), 1);
  EXPECT_EQ(EntryName(0), "a.bmp");
}

// A path that is neither a readable picture nor a readable folder is taken as a folder, as
// ever (nothing listed), and said so on standard error.
TEST_F(ViewerTest, StartOnAnUnreadablePathListsNothingAndSaysSo) {
  Picture("locked.bmp");
  ::chmod(Path("locked.bmp").c_str(), 0);
  Folder("closed");
  Picture("closed/in.bmp");
  ::chmod(Path("closed").c_str(), 0);
  ASSERT_EQ(::mkfifo(Path("pipe.bmp").c_str(), 0644), 0);
  std::vector<std::string> cases = {"missing.bmp", "missing", "pipe.bmp"};
  if (geteuid() != 0) {  // permissions do not stop the superuser
    cases.insert(cases.end(), {"locked.bmp", "closed"});
  }
  for (const std::string& name : cases) {
    testing::internal::CaptureStderr();
    Start(400, 300, Path(name));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(Path(name)), std::string::npos) << name << ": " << err;
    EXPECT_EQ(doc->GetEntryCount(), 0) << name;
    EXPECT_FALSE(view->IsPictureMode()) << name;
    app->m_pMainWnd->OnClose();
    app->ExitInstance();
    app.reset();
  }
  ::chmod(Path("closed").c_str(), 0755);
  EXPECT_TRUE(messages.empty());
}

TEST_F(ViewerTest, RelativeStartFolderIsResolvedAgainstTheCurrentDirectory) {
  Folder("pics");
  Picture("pics/one.bmp");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  Start(400, 300, "pics/./../pics/");
  EXPECT_EQ(chdir(saved), 0);
  ASSERT_EQ(doc->GetEntryCount(), 1);
  EXPECT_EQ(EntryText(0), Path("pics/one.bmp"));
}

// A registry in the start folder: its pictures, its order, its thumbnail size.
class RegistryViewerTest : public ViewerTest {
 protected:
  std::vector<std::uint8_t> BmpBytes(int w, int h, QRgb colour) {
    const std::string scratch = Path("scratch.tmp");
    WriteBmp(scratch, w, h, colour);
    std::FILE* f = std::fopen(scratch.c_str(), "rb");
    std::vector<std::uint8_t> bytes(54 + ((w * 3 + 3) / 4 * 4) * h);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::remove(scratch.c_str());
    bytes.resize(read);
    return bytes;
  }
  void WriteRegistry(const RegistryBuilder& builder) {
    const auto bytes = builder.Build();
    std::FILE* f = std::fopen(Path("ThumbnailRegistry.dat").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
};

TEST_F(RegistryViewerTest, ListsTheRegistryInsteadOfTheFolder) {
  Folder("sub");
  Picture("sub/pic.bmp", 40, 30, qRgb(0, 255, 0));
  Picture("loose.bmp");
  RegistryBuilder b;
  b.thumbnailSize = 120;
  b.entries = {{"one.bmp", BmpBytes(100, 50, qRgb(255, 0, 0))},
               {"sub\\pic.bmp", BmpBytes(30, 20, qRgb(0, 0, 255))},
               {"none.bmp", {}}};
  b.order = {1, 0, 2};
  WriteRegistry(b);
  Start(600, 300);
  ASSERT_TRUE(doc->IsRegistryMode());
  EXPECT_EQ(doc->GetEntryCount(), 3);
  EXPECT_EQ(doc->GetPictureCount(), 3);
  EXPECT_EQ(doc->GetThumbnailSize(), 120);
  EXPECT_EQ(doc->GetCellSize(), 140);
  EXPECT_EQ(EntryText(0), Path("sub/pic.bmp"));
  EXPECT_EQ(EntryText(1), Path("one.bmp"));
  EXPECT_EQ(doc->GetEntry(2).Kind(), kEntryPicture);
  EXPECT_EQ(view->GetColumns(), 600 / 140);

  // Every visible thumbnail in one paint, drawn from the stored bytes.
  view->Invalidate(TRUE);
  PaintOnce();
  EXPECT_EQ(view->GetCacheCount(), 3);
  EXPECT_FALSE(view->HasPendingPaint());
  // Entry 1 (cell at x 140): the stored 100 x 50 red picture, centred above the caption band.
  const int c = 140;
  const int band = (c - 120) / 3;
  const int x = 140 + (c - 100) / 2;
  const int y = (c - band - 50) / 2;
  EXPECT_EQ(Pixel(x + 1, y + 1), 0xFF0000u);
  EXPECT_EQ(Pixel(x + 99, y + 49), 0xFF0000u);
  EXPECT_EQ(Pixel(x - 1, y + 10), kBackgroundRgb);
  // Entry 0: the stored thumbnail, not the picture file (green) in 'sub'.
  EXPECT_EQ(Pixel((c - 30) / 2 + 5, (c - band - 20) / 2 + 5), 0x0000FFu);

  // Opening an entry opens the picture it names, relative to the start folder.
  Click(10, 10);
  ASSERT_TRUE(view->IsPictureMode());
  EXPECT_EQ(doc->GetPictureWidth(), 40);
}

TEST_F(RegistryViewerTest, StoredThumbnailLargerThanTheSquareIsCut) {
  RegistryBuilder b;
  b.thumbnailSize = 20;
  b.entries = {{"big.bmp", BmpBytes(60, 60, qRgb(255, 0, 0))}};
  WriteRegistry(b);
  Start(300, 200);
  ASSERT_TRUE(doc->IsRegistryMode());
  view->Invalidate(TRUE);
  PaintOnce();
  // Fitted to 20 x 20 and drawn unscaled: a red square 20 wide at ((40 - 20) / 2, ...).
  const int band = (40 - 20) / 3;
  const int y = (40 - band - 20) / 2;
  EXPECT_EQ(Pixel(10, y + 5), 0xFF0000u);
  EXPECT_EQ(Pixel(29, y + 5), 0xFF0000u);
  EXPECT_NE(Pixel(30, y + 5), 0xFF0000u);
}

TEST_F(RegistryViewerTest, WrongMarkerMeansTheFolderIsScanned) {
  Picture("loose.bmp");
  RegistryBuilder b;
  b.entries = {{"one.bmp", {}}};
  b.marker = 0xA123456A;
  WriteRegistry(b);
  Start();
  EXPECT_FALSE(doc->IsRegistryMode());
  EXPECT_EQ(g_pThumbnailRegistry, nullptr);
  ASSERT_EQ(doc->GetEntryCount(), 1);
  EXPECT_EQ(EntryName(0), "loose.bmp");
}

TEST_F(RegistryViewerTest, RegistryThatIsAFolderOrEmptyIsIgnored) {
  Picture("loose.bmp");
  Folder("ThumbnailRegistry.dat");
  Start();
  EXPECT_FALSE(doc->IsRegistryMode());
  EXPECT_EQ(doc->GetEntryCount(), 2);  // the folder of that name and the picture
  frame->OnClose();
  app->ExitInstance();
  app.reset();

  ::rmdir(Path("ThumbnailRegistry.dat").c_str());
  WriteText(Path("ThumbnailRegistry.dat"), "");
  Start();
  EXPECT_FALSE(doc->IsRegistryMode());
  EXPECT_EQ(doc->GetEntryCount(), 1);
}

TEST_F(RegistryViewerTest, EmptyRegistryShowsAnEmptyGrid) {
  RegistryBuilder b;
  b.thumbnailSize = 64;
  WriteRegistry(b);
  Start();
  ASSERT_TRUE(doc->IsRegistryMode());
  EXPECT_EQ(doc->GetEntryCount(), 0);
  EXPECT_EQ(doc->GetCellSize(), 84);
  view->Invalidate(TRUE);
  PaintAll();
  Key(Qt::Key_Down);
  EXPECT_EQ(view->GetCacheCount(), 0);
}

}  // namespace
