/*
 * Checks folder scanning in two forms. ScanFiles and ListSubfolders append TPath items to a list
 * and return a count. TFolderScanner is driven through virtual hooks that a subclass overrides to
 * see each match, reject names, follow the folders entered, cancel, and mark the start and end of
 * a run. The fixture builds one tree with names differing in case and extension, a folder named
 * like a picture, dot folders and a nested folder. Most results are sorted before comparison, so
 * they do not depend on directory listing order. Patterns are joined with '|' and matched
 * regardless of case.
 */
#include "foundation/files/TFolderScanner.h"

#include "foundation/text/TNarrowString.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Upper-case patterns are expected to match lower-case names such as a.bmp.
constexpr const char16_t* kPictureFilter =
    u"*.BMP|*.JPG|*.JPEG|*.TIFF|*.TIF|*.EMF|*.WMF|*.PNG|*.PSD|*.PCX|*.TGA|*.WBMP";

std::string Utf8(const TString& s) { return std::string(TNarrowString(s).View()); }

TPath PathOf(const std::string& text) { return TPath(text.c_str()); }

// The path texts of a list, in list order.
std::vector<std::string> Texts(const TItemList& list) {
  std::vector<std::string> out;
  // ForEach visits items in list order, so Texts also shows where appended items landed.
  list.ForEach([&](TRootObject* p) { out.push_back(Utf8(static_cast<TPath*>(p)->Text())); });
  return out;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

class FolderScan : public ::testing::Test {
 protected:
  // Counting .dot.jpg, the top level holds 12 files. c.gif, noext and x.jpeg.txt match no picture
  // pattern, and d.jpg is a folder whose name matches one.
  void SetUp() override {
    for (const char* name : {"a.bmp", "B.JPG", "c.gif", "x.jpeg.txt", "Photo.Jpeg", "scan.TIF",
                             "scan.tiff", "noext", "A.jpg", "a.jpg"}) {
      m_folder.File(name, 10);
    }
    m_folder.File("big.png", 1000);
    m_folder.Folder("d.jpg");
    m_folder.Folder(".hidden");
    m_folder.File(".hidden/in.jpg");
    m_folder.Folder(".svn");
    m_folder.Folder("sub");
    m_folder.File("sub/deep.png", 5);
    m_folder.Folder("sub/inner");
    m_folder.File(".dot.jpg");
  }

  std::string At(const std::string& name) const { return m_folder / name; }

  TempFolder m_folder;
};

TEST_F(FolderScan, ScanFilesTakesEveryMatchingFileOnceAndNoFolders) {
  TItemList list(true);
  list.Append(new TPath(u"/already/there"));
  // ScanFiles appends without clearing and returns the list's total. The item already present is
  // counted, so 9 matches plus 1 gives 10.
  int count = ScanFiles(list, PathOf(m_folder.Path()), false, kPictureFilter);
  std::vector<std::string> expected = {
      "/already/there", At("a.bmp"),     At("B.JPG"),    At("Photo.Jpeg"), At("scan.TIF"),
      At("scan.tiff"),  At("A.jpg"),     At("a.jpg"),    At("big.png"),    At(".dot.jpg"),
  };
  EXPECT_EQ(count, static_cast<int>(expected.size()));
  EXPECT_EQ(Sorted(Texts(list)), Sorted(expected));
  EXPECT_EQ(Texts(list).front(), "/already/there");

  // The browse document's order: sorted by path, case ignored, names differing in case apart.
  TItemList pictures(true);
  ScanFiles(pictures, PathOf(m_folder.Path()), false, kPictureFilter);
  pictures.Sort();
  std::vector<std::string> order = Texts(pictures);
  auto upper = std::find(order.begin(), order.end(), At("A.jpg"));
  ASSERT_NE(upper, order.end());
  // A.jpg is expected immediately before a.jpg.
  EXPECT_EQ(*(upper + 1), At("a.jpg"));
}

TEST_F(FolderScan, AFileMatchingTwoPatternsIsTakenOnce) {
  TItemList list(true);
  // '*' matches all 12 top-level files even with blanks around the separators, and a.jpg, which
  // matches both patterns, appears once.
  EXPECT_EQ(ScanFiles(list, PathOf(m_folder.Path()), false, u"*.jpg | * |"), 12);
  std::vector<std::string> texts = Texts(list);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), At("a.jpg")), 1);
}

TEST_F(FolderScan, RecursionSkipsDotFolders) {
  TItemList list(true);
  // Recursion enters sub but not .hidden or .svn, so .hidden/in.jpg is absent while the top-level
  // .dot.jpg is kept. The folder d.jpg is never taken as a file.
  ScanFiles(list, PathOf(m_folder.Path()), true, u"*.png|*.jpg");
  EXPECT_EQ(Sorted(Texts(list)),
            Sorted({At("A.jpg"), At("a.jpg"), At("B.JPG"), At("big.png"), At(".dot.jpg"),
                    At("sub/deep.png")}));
}

TEST_F(FolderScan, MissingFolderLeavesTheListAsItWas) {
  TItemList list(true);
  list.Append(new TPath(u"/kept"));
  // For a missing folder, ScanFiles returns the unchanged count of 1, while ListSubfolders returns
  // -1 and adds nothing.
  EXPECT_EQ(ScanFiles(list, PathOf(At("missing")), false, kPictureFilter), 1);
  EXPECT_EQ(Texts(list), (std::vector<std::string>{"/kept"}));
  EXPECT_EQ(ListSubfolders(list, PathOf(At("missing")), false, u"*"), -1);
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(FolderScan, UnreadableSubfolderContributesNothing) {
  m_folder.Folder("locked");
  m_folder.File("locked/secret.jpg");
  // With the locked folder unreadable, the recursive file scan silently leaves out its files. The
  // flat folder listing still counts 12 top-level files, but the recursive listing fails as a
  // whole with -1.
  chmod(At("locked").c_str(), 0);
  std::string result = RunUnprivileged([&]() {
    TItemList list(true);
    ScanFiles(list, PathOf(m_folder.Path()), true, u"*.jpg");
    std::string out;
    for (const std::string& t : Sorted(Texts(list))) out += t + "\n";
    TItemList folders(true);
    out += "top " + std::to_string(ListSubfolders(folders, PathOf(m_folder.Path()), false, u"*"));
    out += " deep " + std::to_string(ListSubfolders(folders, PathOf(m_folder.Path()), true, u"*"));
    return out;
  });
  std::string expected;
  for (const std::string& t : Sorted({At("A.jpg"), At("a.jpg"), At("B.JPG"), At(".dot.jpg")})) {
    expected += t + "\n";
  }
  expected += "top 12 deep -1";
  EXPECT_EQ(result, expected);
  chmod(At("locked").c_str(), 0755);
}

TEST_F(FolderScan, ListSubfoldersListsEveryFolderAndCountsFiles) {
  TItemList folders(true);
  // Folders of every name are listed, dot folders included, each with Kind 0. The return value is
  // the count of matching files, 12 here.
  EXPECT_EQ(ListSubfolders(folders, PathOf(m_folder.Path()), false, u"*"), 12);
  EXPECT_EQ(Sorted(Texts(folders)), Sorted({At("d.jpg"), At(".hidden"), At(".svn"), At("sub")}));
  folders.ForEach([](TRootObject* p) { EXPECT_EQ(static_cast<TPath*>(p)->Kind(), 0); });
  TItemList all(true);
  // Unlike ScanFiles, the recursive listing enters dot folders. The 7 matches are B.JPG, A.jpg,
  // a.jpg, big.png, .dot.jpg, sub/deep.png and .hidden/in.jpg.
  EXPECT_EQ(ListSubfolders(all, PathOf(m_folder.Path()), true, u"*.png | *.JPG"), 7);
  EXPECT_EQ(all.Count(), 5);  // sub/inner too
}

// Records every hook call. refuse makes Accept reject one name, stopAfter makes OnFile ask to stop
// after that many files, and cancelAfterEntries makes IsCancelled turn true after that many
// checks.
class RecordingScanner : public TFolderScanner {
 public:
  using TFolderScanner::TFolderScanner;
  std::vector<std::string> files;
  std::vector<int> indexes;
  std::vector<std::string> entered;
  std::string refuse;
  int stopAfter = -1;
  int cancelAfterEntries = -1;
  int entries = 0;
  int begins = 0, ends = 0;

 protected:
  bool OnFile(const TPath& path, const WIN32_FIND_DATAA&, int index) override {
    files.push_back(Utf8(path.Text()));
    indexes.push_back(index);
    // Once the count reaches stopAfter this returns false. With stopAfter 2, the second file is
    // the last one seen.
    return stopAfter < 0 || static_cast<int>(files.size()) < stopAfter;
  }
  bool Accept(const TPath& path, const WIN32_FIND_DATAA&) override {
    return Utf8(path.GetName(true)) != refuse;
  }
  void OnEnterFolder(const TPath& folder) override { entered.push_back(Utf8(folder.Text())); }
  // Every call counts. With cancelAfterEntries n, the first n calls return false and call n+1
  // returns true.
  bool IsCancelled() override { return cancelAfterEntries >= 0 && ++entries > cancelAfterEntries; }
  void OnBegin() override { ++begins; }
  void OnEnd() override { ++ends; }
};

TEST_F(FolderScan, HooksSeeEveryFileWithRunningIndexes) {
  // The arguments are root, patterns, info mode and recursion; this scan is recursive without info
  // mode. Accept rejects deep.png, so only big.png reaches OnFile, with index 0, giving MatchCount
  // 1 and TotalSize 1000.
  RecordingScanner scanner(PathOf(m_folder.Path()), u"*.png", false, true);
  scanner.refuse = "deep.png";
  EXPECT_TRUE(scanner.Run());
  EXPECT_EQ(scanner.files, (std::vector<std::string>{At("big.png")}));
  EXPECT_EQ(scanner.indexes, (std::vector<int>{0}));
  EXPECT_EQ(scanner.MatchCount(), 1);
  EXPECT_EQ(scanner.TotalSize(), 1000u);
  EXPECT_EQ(scanner.begins, 1);
  EXPECT_EQ(scanner.ends, 1);
  // The root and every folder descended into are entered, including d.jpg and the empty sub/inner,
  // but not the dot folders.
  EXPECT_EQ(Sorted(scanner.entered), Sorted({m_folder.Path(), At("d.jpg"), At("sub"), At("sub/inner")}));
}

TEST_F(FolderScan, OnFileFalseAndCancellationStopTheScan) {
  RecordingScanner stopping(PathOf(m_folder.Path()), u"*", false, false);
  stopping.stopAfter = 2;
  // Run returns false after OnFile stops it at exactly two files, and OnEnd still runs.
  EXPECT_FALSE(stopping.Run());
  EXPECT_EQ(stopping.files.size(), 2u);
  EXPECT_EQ(stopping.ends, 1);

  RecordingScanner cancelled(PathOf(m_folder.Path()), u"*", false, true);
  cancelled.cancelAfterEntries = 3;
  EXPECT_FALSE(cancelled.Run());
  // Only an upper bound on the files seen is asserted once cancellation sets in.
  EXPECT_LE(cancelled.files.size(), 4u);
}

TEST_F(FolderScan, InfoModeReportsRecordsAfterTheScan) {
  // In info mode both pngs end up in InfoList, and OnFile still sees each of them, with indexes 0
  // and 1.
  RecordingScanner scanner(PathOf(m_folder.Path()), u"*.png", true, true);
  EXPECT_TRUE(scanner.Run());
  EXPECT_EQ(Sorted(scanner.files), Sorted({At("big.png"), At("sub/deep.png")}));
  EXPECT_EQ(scanner.indexes, (std::vector<int>{0, 1}));
  EXPECT_EQ(scanner.InfoList().Count(), 2);
}

TEST_F(FolderScan, DetectModeMarksFoldersWithSubfolders) {
  // Nothing matches *.none, so InfoList holds only folders. With detection on, sub is marked
  // because it holds sub/inner, d.jpg is not, and the dot folders appear in neither group.
  RecordingScanner scanner(PathOf(m_folder.Path()), u"*.none", false, false);
  scanner.SetDetectSubfolders(true);
  EXPECT_TRUE(scanner.Run());
  std::vector<std::string> marked, plain;
  scanner.InfoList().ForEach([&](TRootObject* p) {
    auto* info = static_cast<TFileInfo*>(p);
    (info->HasSubfolders() ? marked : plain).push_back(Utf8(info->Path().Text()));
  });
  EXPECT_EQ(marked, (std::vector<std::string>{At("sub")}));
  EXPECT_EQ(Sorted(plain), Sorted({At("d.jpg")}));
}

TEST_F(FolderScan, BoundedSinkAndSkipHidden) {
  // The sink keeps at most 3 entries and counts the rest as dropped. Skipping hidden names and
  // notifying folders offers 12 files plus 3 folders, so 15 offered minus 3 kept gives 12 dropped.
  TScanSink sink(3);
  RecordingScanner scanner(PathOf(m_folder.Path()), u"*", false, false);
  scanner.SetSink(&sink);
  scanner.SetSkipHidden(true);
  scanner.SetNotifyFolders(true);
  EXPECT_TRUE(scanner.Run());
  // 10 plain files and big.png at the top, deep.png below; folders d.jpg, sub, sub/inner.
  EXPECT_EQ(scanner.MatchCount(), 12);
  EXPECT_EQ(sink.Count(), 3);
  EXPECT_EQ(sink.Dropped(), 12 + 3 - 3);
  for (const std::string& f : scanner.files) EXPECT_EQ(f.find("/."), std::string::npos) << f;
}

TEST_F(FolderScan, RootTextCarriesItsPatterns) {
  // The root's last segment and anything after '|' act as patterns, so this root finds big.png and
  // a.bmp.
  std::string root = At("*.png") + "|*.bmp";
  RecordingScanner scanner(PathOf(root), nullptr, false, false);
  EXPECT_TRUE(scanner.Run());
  EXPECT_EQ(Sorted(scanner.files), Sorted({At("big.png"), At("a.bmp")}));
  // A root naming one existing file yields just that file. A root ending in '/' finds nothing.
  RecordingScanner exact(PathOf(At("c.gif")), nullptr, false, false);
  EXPECT_TRUE(exact.Run());
  EXPECT_EQ(exact.files, (std::vector<std::string>{At("c.gif")}));
  RecordingScanner nothing(PathOf(m_folder.Path() + "/"), nullptr, false, false);
  EXPECT_TRUE(nothing.Run());
  EXPECT_TRUE(nothing.files.empty());
}

// Only '*' and '?' are wildcards in a root that names one file: brackets are characters.
TEST_F(FolderScan, ARootNamingOneFileWithBracketsFindsIt) {
  // a1.jpg would match only if the brackets formed a set, and the backslash in b\c.jpg must not
  // act as an escape.
  m_folder.File("a[1].jpg");
  m_folder.File("a1.jpg");
  m_folder.File("b\\c.jpg");
  for (const char* name : {"a[1].jpg", "b\\c.jpg"}) {
    RecordingScanner exact(PathOf(At(name)), nullptr, false, false);
    EXPECT_TRUE(exact.Run());
    EXPECT_EQ(exact.files, (std::vector<std::string>{At(name)})) << name;
  }
  // Here '?' matches the 1 between literal brackets, so only a[1].jpg is found.
  RecordingScanner pattern(PathOf(At("a[?].jpg")), nullptr, false, false);
  EXPECT_TRUE(pattern.Run());
  EXPECT_EQ(pattern.files, (std::vector<std::string>{At("a[1].jpg")}));
}

// Links among folders: a recursive scan enters a folder at most once per descent (never one
// that is already being scanned above it), so loops neither repeat files nor hang; a link
// to a folder outside the tree is followed.
TEST(FolderScanLinks, LinkLoopsNeitherRepeatNorHang) {
  // A target starting with @ names a folder next to root, or root itself. Any other target is link
  // text kept relative, such as '..' or '.'.
  struct Layout {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link, target (relative to root)
    std::vector<std::string> files;                           // found, relative to root
  };
  const Layout layouts[] = {
      {"a link to the parent", {{"sub/up", ".."}}, {"pic.jpg", "sub/deep.jpg"}},
      {"two links to the folder itself",
       {{"self1", "."}, {"self2", "."}, {"sub/here", "."}},
       {"pic.jpg", "sub/deep.jpg"}},
      {"a link to the root from below", {{"sub/root", "@root"}}, {"pic.jpg", "sub/deep.jpg"}},
      {"links out of the tree and back",
       {{"out", "@outside"}, {"sub/out2", "@outside"}, {"@outside/back", "@root"}},
       {"out/o.jpg", "pic.jpg", "sub/deep.jpg", "sub/out2/o.jpg"}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempFolder folder;
    folder.Folder("root");
    folder.Folder("root/sub");
    folder.Folder("outside");
    folder.File("root/pic.jpg");
    folder.File("root/sub/deep.jpg");
    folder.File("outside/o.jpg");
    // Maps @name/rest to name/rest in the temp folder, so '@outside/back' becomes outside/back.
    // Any other text is taken as a path under root.
    auto resolve = [&](const std::string& text) {
      if (text.rfind("@", 0) != 0) return folder / ("root/" + text);
      std::size_t slash = text.find('/');
      return folder / (text.substr(1, slash == std::string::npos ? std::string::npos : slash - 1) +
                       (slash == std::string::npos ? "" : text.substr(slash)));
    };
    for (const auto& [link, target] : layout.links) {
      // Relative targets stay as written so that each link resolves from its own folder. @ targets
      // become absolute paths.
      std::string to = target.rfind("@", 0) == 0 ? resolve(target) : target;
      ASSERT_EQ(symlink(to.c_str(), resolve(link).c_str()), 0) << link;
    }
    std::vector<std::string> expected;
    for (const std::string& f : layout.files) expected.push_back(folder / ("root/" + f));

    RecordingScanner scanner(PathOf(folder / "root"), u"*.jpg", false, true);
    scanner.cancelAfterEntries = 5000;  // a scan that runs away stops here and fails
    EXPECT_TRUE(scanner.Run());
    EXPECT_EQ(Sorted(scanner.files), expected);
    TItemList list(true);
    if (layout.links.size() == 1) {  // a single loop ends even without the guard
      EXPECT_EQ(ScanFiles(list, PathOf(folder / "root"), true, u"*.jpg"),
                static_cast<int>(expected.size()));
      EXPECT_EQ(Sorted(Texts(list)), expected);
      TItemList folders(true);
      // Both jpg files are counted once by the recursive listing.
      EXPECT_EQ(ListSubfolders(folders, PathOf(folder / "root"), true, u"*.jpg"), 2);
      EXPECT_EQ(folders.Count(), 2);  // sub and the link, listed but not entered
    }
  }
}

TEST_F(FolderScan, FileInfoSortsFoldersFirstThenByKey) {
  // Patterns are added one at a time instead of through the constructor. Info mode collects the 3
  // matching files and detection adds the 2 non-dot folders, giving 5 records.
  RecordingScanner scanner(PathOf(m_folder.Path()), nullptr, true, false);
  for (const char16_t* pattern : {u"*.png", u"*.bmp", u"c.gif"}) scanner.AddPattern(pattern);
  scanner.SetDetectSubfolders(true);
  scanner.Run();
  TItemList infos(true);
  infos.CopyFrom(scanner.InfoList(), nullptr, 0);
  // Sorting by size puts the folders first and then the files by size, so big.png at 1000 bytes
  // comes last. Sorting by path keeps the folders first and orders the files by name.
  infos.SetCompareArgument(kSortBySize);
  infos.Sort();
  std::vector<std::string> order;
  infos.ForEach([&](TRootObject* p) { order.push_back(Utf8(static_cast<TFileInfo*>(p)->Path().GetName(true))); });
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(Sorted({order[0], order[1]}), Sorted({"d.jpg", "sub"}));
  EXPECT_EQ(order[4], "big.png");
  infos.SetCompareArgument(kSortByPath);
  infos.Sort();
  order.clear();
  infos.ForEach([&](TRootObject* p) { order.push_back(Utf8(static_cast<TFileInfo*>(p)->Path().GetName(true))); });
  EXPECT_EQ(order, (std::vector<std::string>{"d.jpg", "sub", "a.bmp", "big.png", "c.gif"}));
}

}  // namespace
