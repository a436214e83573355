// The grid follows its folder while another program changes it.
#include "ViewerFixture.h"

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Helpers read the grid straight from doc and view. The grid catches up with the folder only while
// events are pumped, so each check after a file change waits through PumpUntil instead of reading
// Names() once.
class LiveFolderTest : public ViewerTest {
 protected:
  // Names come in grid order, index 0 to GetEntryCount() - 1; the tests expect folders first, then
  // pictures, each group sorted by name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < doc->GetEntryCount(); ++i) names.push_back(EntryName(i));
    return names;
  }
  std::string Selected() const { return EntryName(view->GetSelection()); }
  // Until the grid lists exactly `expected`; the limit only stops a broken test.
  bool ListsExactly(const std::vector<std::string>& expected) {
    return PumpUntil([&] { return Names() == expected; });
  }
  // Whether any pixel of the grid's cell `index` (first row) has the colour.
  bool CellShows(int index, QRgb colour) {
    // Scans the c × c square of a first-row cell, x from index * c up to (index + 1) * c; with c =
    // 100, cell 1 spans x 100 to 199. The colour is masked to its low 24 bits because qRgb sets
    // the alpha byte and Pixel values are compared without it, as qRgb(0, 0, 255) against
    // 0x0000FF.
    const int c = doc->GetCellSize();
    for (int y = 0; y < c; ++y) {
      for (int x = index * c; x < (index + 1) * c; ++x) {
        if (Pixel(x, y) == (colour & 0xFFFFFF)) return true;
      }
    }
    return false;
  }
};

TEST_F(LiveFolderTest, EntriesComeAndGoInTheirSortedPlacesAndTheSelectionStaysByName) {
  Picture("b.bmp");
  Picture("d.bmp");
  Picture("f.bmp");
  Folder("m");
  Start();
  ASSERT_EQ(Names(), (std::vector<std::string>{"m", "b.bmp", "d.bmp", "f.bmp"}));
  // Index 2 is d.bmp; once c.bmp is inserted before it, d.bmp sits at 3, so the checks below show
  // the selection went with the name, not the index.
  view->SetSelection(2);

  Picture("c.bmp");
  EXPECT_TRUE(ListsExactly({"m", "b.bmp", "c.bmp", "d.bmp", "f.bmp"})) << "created";
  EXPECT_EQ(Selected(), "d.bmp");

  Folder("a");
  EXPECT_TRUE(ListsExactly({"a", "m", "b.bmp", "c.bmp", "d.bmp", "f.bmp"})) << "folder created";
  EXPECT_EQ(Selected(), "d.bmp");

  fs::remove(Path("b.bmp"));
  EXPECT_TRUE(ListsExactly({"a", "m", "c.bmp", "d.bmp", "f.bmp"})) << "removed";
  EXPECT_EQ(Selected(), "d.bmp");

  // The renamed file leaves the end of the list and takes its sorted place first among the
  // pictures.
  fs::rename(Path("f.bmp"), Path("a.bmp"));
  EXPECT_TRUE(ListsExactly({"a", "m", "a.bmp", "c.bmp", "d.bmp"})) << "renamed";
  EXPECT_EQ(Selected(), "d.bmp");

  fs::rename(Path("m"), Path("z"));
  EXPECT_TRUE(ListsExactly({"a", "z", "a.bmp", "c.bmp", "d.bmp"})) << "folder renamed";

  // Hidden files and files that are not pictures stay out; the next picture shows that the
  // change was seen.
  Picture(".hidden.bmp");
  WriteText(Path("notes.txt"), "not a picture");
  Picture("e.bmp");
  EXPECT_TRUE(ListsExactly({"a", "z", "a.bmp", "c.bmp", "d.bmp", "e.bmp"}));

  // The selected entry itself removed: the selection stays in its place.
  fs::remove(Path("d.bmp"));
  // d.bmp was at index 4; after its removal index 4 holds e.bmp, which the selection now names.
  EXPECT_TRUE(ListsExactly({"a", "z", "a.bmp", "c.bmp", "e.bmp"}));
  EXPECT_EQ(Selected(), "e.bmp");
}

TEST_F(LiveFolderTest, TheScrollPositionIsKept) {
  // Sixty pictures make the grid taller than the 400 × 300 window, so 500 is a reachable scroll
  // position; p99.bmp sorts last, and 61 below is the sixty plus it.
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%02d.bmp", i);
    Picture(name, 8, 8);
  }
  Start(400, 300);
  view->ScrollToPosition(CPoint(0, 500));
  ASSERT_EQ(view->GetScrollPosition(), CPoint(0, 500));
  Picture("p99.bmp", 8, 8);
  ASSERT_TRUE(PumpUntil([&] { return doc->GetEntryCount() == 61; }));
  EXPECT_EQ(view->GetScrollPosition(), CPoint(0, 500));
}

TEST_F(LiveFolderTest, ARewrittenPictureGetsANewThumbnail) {
  Picture("a.bmp", 40, 30, qRgb(0, 0, 255));
  Picture("b.bmp", 40, 30, qRgb(0, 0, 255));
  Start();
  PaintAll();
  ASSERT_TRUE(CellShows(0, qRgb(0, 0, 255)));
  // The green check fails first, so a later green cell can only come from the rewritten file.
  ASSERT_FALSE(CellShows(0, qRgb(0, 200, 0)));
  Picture("a.bmp", 40, 30, qRgb(0, 200, 0));
  // Each round repaints before looking, since a new thumbnail reaches the pixels only through a
  // paint.
  EXPECT_TRUE(PumpUntil([&] {
    PaintAll();
    return CellShows(0, qRgb(0, 200, 0));
  }));
  EXPECT_TRUE(CellShows(1, qRgb(0, 0, 255))) << "the other picture is as it was";
}

TEST_F(LiveFolderTest, AShownPictureThatIsDeletedGivesWayToTheGridWithANote) {
  Picture("a.bmp");
  Picture("b.bmp");
  Start();
  view->SetSelection(1);
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  fs::remove(Path("b.bmp"));
  // Leaving picture mode waits on the deletion being seen while events are pumped.
  ASSERT_TRUE(PumpUntil([&] { return !view->IsPictureMode(); }));
  EXPECT_EQ(Names(), std::vector<std::string>{"a.bmp"});
  EXPECT_EQ(frame->GetMessageText(), Path("b.bmp") + " was deleted or moved");

  // Another picture shown, and a picture beside it removed: it stays shown.
  Picture("c.bmp");
  ASSERT_TRUE(ListsExactly({"a.bmp", "c.bmp"}));
  view->SetSelection(0);
  Key(Qt::Key_Return);
  ASSERT_TRUE(view->IsPictureMode());
  fs::remove(Path("c.bmp"));
  ASSERT_TRUE(ListsExactly({"a.bmp"}));
  EXPECT_TRUE(view->IsPictureMode());
}

TEST_F(LiveFolderTest, AShownSubfolderThatIsDeletedGivesWayToItsParent) {
  Folder("sub");
  Picture("sub/in.bmp");
  Picture("top.bmp");
  Start();
  // Inside sub the grid lists UP first; removing the whole folder sends the view back to the
  // parent, where only top.bmp remains.
  view->ChangeFolder(TPath((folder + "/sub").c_str()));
  ASSERT_EQ(Names(), (std::vector<std::string>{"UP", "in.bmp"}));
  fs::remove_all(Path("sub"));
  EXPECT_TRUE(ListsExactly({"top.bmp"}));
}

}  // namespace
