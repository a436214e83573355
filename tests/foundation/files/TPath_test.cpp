/*
 * Tests how TPath parses, resolves and rewrites path text under Windows syntax (drive letters, UNC
 * shares, backslashes, case-insensitive comparison) and under the default syntax with POSIX
 * answers. Each fixture installs a FixedEnvironment through TScopedPathEnvironment, so the
 * current, module, system and temporary directories have known values. Most tests are tables of
 * input/expected pairs run through MakeAbsolute, Canonicalize or GetParent, with results compared
 * as UTF-8. The last test installs nothing and checks the answers the real host gives.
 */
#include "foundation/files/TPath.h"

#include "foundation/containers/TItemList.h"
#include "foundation/memory/TMemoryHeap.h"
#include "foundation/text/TStringItem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Converting through TNarrowString gives std::string values that gtest can print, so a failed
// EXPECT_EQ shows both paths readably.
std::string Utf8(const TString& s) { return std::string(TNarrowString(s).View()); }
std::string Utf8(const TPath& p) { return Utf8(p.Text()); }

// A fixed platform for the tests: the answers a Windows machine or a POSIX one would give.
class FixedEnvironment : public TPathEnvironment {
 public:
  // Arguments come in the order current, module, system, temp; the system answer is what
  // WindowsDirectory returns, which the POSIX fixture sets to "/etc".
  FixedEnvironment(const char16_t* current, const char16_t* module, const char16_t* system,
                   const char16_t* temp)
      : m_current(current), m_module(module), m_system(system), m_temp(temp) {}
  TString CurrentDirectory() const override { return m_current; }
  TString ModuleFileName() const override { return m_module; }
  TString WindowsDirectory() const override { return m_system; }
  TString TempPath() const override { return m_temp; }

 private:
  TString m_current, m_module, m_system, m_temp;
};

class WindowsPaths : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the Windows syntax is in force before the
  // environment is installed, for every test of this fixture.
  TScopedPathSyntax m_syntax{TPathSyntax::Windows};
  // The module base is the directory of this file name (D:\apps), and the temp answer keeps its
  // trailing separator through TempDirectory.
  FixedEnvironment m_platform{u"C:\\work", u"D:\\apps\\pictavo.exe", u"C:\\WINDOWS",
                              u"C:\\TEMP\\"};
  // Declared after m_platform so that the platform it is given is already constructed.
  TScopedPathEnvironment m_environment{m_platform};
};

class PosixPaths : public ::testing::Test {
 protected:
  // No syntax is set here, so these tests run under the syntax that is in force by default.
  FixedEnvironment m_platform{u"/work", u"/opt/pictavo/bin/pictavo", u"/etc", u"/tmp/"};
  TScopedPathEnvironment m_environment{m_platform};
};

struct Transform {
  const char16_t* input;
  const char16_t* expected;
};

// Used both for the expected value and as the failure message that names the input.
std::string Show(const char16_t* s) { return Utf8(TString(s)); }

TEST_F(WindowsPaths, Predicates) {
  // A server alone is not absolute; it needs a share, a '?' in the share disqualifies it, and a
  // drive must be a letter.
  EXPECT_FALSE(IsAbsoluteText(u"\\\\srv"));
  EXPECT_TRUE(IsAbsoluteText(u"\\\\srv\\share"));
  EXPECT_FALSE(IsAbsoluteText(u"\\\\srv\\sh?re"));
  EXPECT_TRUE(IsAbsoluteText(u"c:\\x"));
  EXPECT_FALSE(IsAbsoluteText(u"\\x"));
  EXPECT_FALSE(IsUncText(u"//srv/share"));
  EXPECT_TRUE(HasDriveLetter(u"z:"));
  EXPECT_FALSE(HasDriveLetter(u"1:"));
}

TEST_F(WindowsPaths, MakeAbsoluteAgainstTheCurrentDirectory) {
  // Worked cases: "\\pics" takes only the drive of C:\work; "\\\\srv" without a share becomes a
  // folder on that drive; quotes are stripped; a UNC root keeps its separator.
  const Transform cases[] = {
      {u"pics", u"C:\\work\\pics"},     {u"\\pics", u"C:\\pics"},
      {u"..\\x", u"C:\\x"},             {u".\\a\\.\\b\\", u"C:\\work\\a\\b"},
      {u"", u"C:\\work"},               {u"\"pics\"", u"C:\\work\\pics"},
      {u"\\\\srv", u"C:\\srv"},         {u"\\\\srv\\share\\a\\..", u"\\\\srv\\share\\"},
      {u"D:/x/./y", u"D:\\x\\y"},
  };
  for (const Transform& c : cases) {
    TPath path(c.input);
    path.MakeAbsolute(PathBaseCurrent);
    EXPECT_EQ(Utf8(path), Show(c.expected)) << Show(c.input);
  }
}

TEST_F(WindowsPaths, MakeAbsoluteWithOtherBases) {
  // Empty temp path: TempDirectory then falls back to the current directory. The inner scope
  // replaces the fixture's environment only until its closing brace.
  FixedEnvironment rootDirectory{u"C:\\", u"D:\\apps\\pictavo.exe", u"C:\\WINDOWS", u""};
  {
    TScopedPathEnvironment inRoot(rootDirectory);
    TPath a(u"a");
    a.MakeAbsolute(PathBaseCurrent);
    EXPECT_EQ(Utf8(a), "C:\\a");
    EXPECT_EQ(Utf8(TempDirectory()), "C:\\");  // no temporary folder: the current one
  }
  TPath module(u"data\\x.dat");
  module.MakeAbsolute(PathBaseModule);
  EXPECT_EQ(Utf8(module), "D:\\apps\\data\\x.dat");
  TPath rooted(u"\\x");
  rooted.MakeAbsolute(PathBaseModule);
  EXPECT_EQ(Utf8(rooted), "D:\\x");
  TPath system(u"fonts");
  system.MakeAbsolute(PathBaseWindows);
  EXPECT_EQ(Utf8(system), "C:\\WINDOWS\\fonts");
  TPath given(u"sub\\f");
  // The doubled trailing separator of the base collapses to one.
  given.MakeAbsolute(PathBaseGiven, u"E:\\base\\\\");
  EXPECT_EQ(Utf8(given), "E:\\base\\sub\\f");
  TPath givenRooted(u"\\f");
  // A rooted path against a UNC base keeps only the share: "\\nas\pics" plus "\f".
  givenRooted.MakeAbsolute(PathBaseGiven, u"\\\\nas\\pics\\2020");
  EXPECT_EQ(Utf8(givenRooted), "\\\\nas\\pics\\f");
  TPath empty;
  // Resolving an empty path yields the module directory and resets its kind to 0.
  empty.SetKind(1);
  empty.MakeAbsolute(PathBaseModule);
  EXPECT_EQ(Utf8(empty), "D:\\apps");
  EXPECT_EQ(empty.Kind(), 0);
  TPath emptyGiven;
  // An empty path given explicit text yields that text verbatim, trailing separator and lowercase
  // drive included, even with PathBaseCurrent.
  emptyGiven.MakeAbsolute(PathBaseCurrent, u"x:\\given\\");
  EXPECT_EQ(Utf8(emptyGiven), "x:\\given\\");
}

TEST_F(WindowsPaths, Canonicalize) {
  // ".." at a root or above a relative start is dropped ("a\..\..\b" gives "b"); ".\x" is resolved
  // against C:\work; empty input stays empty.
  const Transform cases[] = {
      {u"C:/a//b/../c", u"C:\\a\\c"}, {u"C:\\..\\x", u"C:\\x"}, {u"a\\..\\..\\b", u"b"},
      {u"/a/b", u"/a\\b"},            {u"C:\\", u"C:\\"},       {u"\\", u"\\"},
      {u".\\x", u"C:\\work\\x"},      {u"x\\.", u"x"},          {u"", u""},
  };
  for (const Transform& c : cases) {
    TPath path(c.input);
    path.Canonicalize();
    EXPECT_EQ(Utf8(path), Show(c.expected)) << Show(c.input);
  }
}

TEST_F(WindowsPaths, RootsAndSplitting) {
  // Starts at 99 so the test shows GetRoot writes it: "c" is 2 and a UNC root is -1.
  int drive = 99;
  TPath path(u"c:\\x");
  EXPECT_EQ(Utf8(path.GetRoot(false, &drive)), "c");
  EXPECT_EQ(drive, 2);
  EXPECT_EQ(Utf8(path.GetRoot(true)), "c:\\");
  TPath unc(u"\\\\srv\\share\\a");
  EXPECT_EQ(Utf8(unc.GetRoot(true, &drive)), "\\\\srv\\share\\");
  EXPECT_EQ(drive, -1);
  EXPECT_EQ(Utf8(TPath(u"\\x").GetRoot(true)), "");

  const struct {
    const char16_t* text;
    const char* rootWith;
    const char* rootWithout;
    std::vector<std::string> components;
  } cases[] = {
      {u"C:\\a\\b", "C:\\", "C", {"a", "b"}},
      {u"\\\\srv\\share\\a", "\\\\srv\\share\\", "\\\\srv\\share", {"a"}},
      {u"\\a", "\\", "", {"a"}},
      {u"a/b", "", "", {"a", "b"}},
  };
  for (const auto& c : cases) {
    for (bool withSeparator : {true, false}) {
      TItemList list(true);
      // Prefilled with "junk" to show that Split overwrites the root, even with empty text.
      TString root(u"junk");
      TPath(c.text).Split(&root, list, withSeparator);
      EXPECT_EQ(Utf8(root), withSeparator ? c.rootWith : c.rootWithout) << Show(c.text);
      std::vector<std::string> names;
      list.ForEach([&](TRootObject* p) { names.push_back(Utf8(static_cast<TStringItem*>(p)->Text())); });
      EXPECT_EQ(names, c.components) << Show(c.text);
    }
  }

  TPath set(u"\\x");
  // A bare letter gains its colon; a root ending in a separator is not doubled.
  set.SetRoot(u"C");
  EXPECT_EQ(Utf8(set), "C:\\x");
  TPath share(u"\\x");
  share.SetRoot(u"\\\\srv\\share");
  EXPECT_EQ(Utf8(share), "\\\\srv\\share\\x");
  TPath moved(u"D:\\x");
  moved.SetRoot(u"E:\\");
  EXPECT_EQ(Utf8(moved), "E:\\x");
}

TEST_F(WindowsPaths, ParentsNamesAndJoins) {
  // The parent of a drive root is "C:" without separator, a share root is its own parent, and a
  // trailing separator is ignored.
  const Transform parents[] = {
      {u"C:\\a\\b", u"C:\\a"}, {u"C:\\a", u"C:"},       {u"C:\\", u"C:"},
      {u"C:", u"C:"},          {u"a", u""},             {u"\\\\srv\\share\\a", u"\\\\srv\\share"},
      {u"\\\\srv\\share", u"\\\\srv\\share"},           {u"C:\\a\\b\\", u"C:\\a"},
  };
  for (const Transform& c : parents) {
    EXPECT_EQ(Utf8(TPath(c.input).GetParent()), Show(c.expected)) << Show(c.input);
  }
  TPath archive(u"C:\\a\\b.tar.gz");
  EXPECT_EQ(Utf8(archive.GetName(true)), "b.tar.gz");
  // Only the last extension is dropped; ".profile" is all extension, so its stem is empty.
  EXPECT_EQ(Utf8(archive.GetName(false)), "b.tar");
  EXPECT_EQ(Utf8(TPath(u".profile").GetName(false)), "");
  EXPECT_EQ(Utf8(TPath(u"C:\\dir\\").GetName(true)), "");

  TPath root(u"C:\\");
  // A leading separator on the appended part does not double the root's separator.
  root.Append(u"\\x");
  EXPECT_EQ(Utf8(root), "C:\\x");
  TPath empty;
  empty.Append(u"x");
  EXPECT_EQ(Utf8(empty), "x");
  // The join inserts a backslash but leaves the forward slash inside the second part as it is.
  TPath joined(u"C:\\pics", "sub/a.jpg");
  EXPECT_EQ(Utf8(joined), "C:\\pics\\sub/a.jpg");
  TPath separators(u"a");
  separators.AddSeparators(TPath::kLeading | TPath::kTrailing);
  EXPECT_EQ(Utf8(separators), "\\a\\");
  separators.RemoveSeparators(TPath::kTrailing);
  EXPECT_EQ(Utf8(separators), "\\a");
}

// Text is compared ignoring case first; on equal text the kind decides, kind 0 before kind 1, and
// equal paths hash alike.
TEST_F(WindowsPaths, CompareIgnoresCaseThenTakesTheKind) {
  TPath upper(u"C:\\A");
  TPath lower(u"c:\\a");
  lower.SetKind(1);
  EXPECT_LT(upper.Compare(&lower, 0), 0);
  EXPECT_FALSE(upper.IsEqual(&lower, 0));
  lower.SetKind(0);
  EXPECT_EQ(upper.Compare(&lower, 0), 0);
  EXPECT_TRUE(upper.IsEqual(&lower, 0));
  EXPECT_EQ(upper.Hash(), lower.Hash());
}

TEST_F(WindowsPaths, SpecialFolders) {
  EXPECT_EQ(Utf8(TPath(FolderCurrent)), "C:\\work");
  EXPECT_EQ(Utf8(TPath(FolderModule)), "D:\\apps");
  EXPECT_EQ(Utf8(TPath(FolderWindows)), "C:\\WINDOWS");
  EXPECT_EQ(Utf8(TPath(FolderTemp)), "C:\\TEMP\\");
  // An out-of-range folder value gives an empty path.
  EXPECT_EQ(Utf8(TPath(static_cast<SpecialFolder>(9))), "");
  // These roots are the drive letter alone, with neither colon nor separator.
  EXPECT_EQ(Utf8(CurrentDirectoryRoot()), "C");
  EXPECT_EQ(Utf8(ModuleRoot()), "D");
  EXPECT_EQ(Utf8(WindowsRoot()), "C");
  EXPECT_EQ(Utf8(TempDirectory()), "C:\\TEMP\\");
}

TEST_F(PosixPaths, MakeAbsoluteAgainstTheCurrentDirectory) {
  // Under this syntax a backslash is an ordinary character, so "C:\x" is a relative name; ".."
  // past "/" stays at "/".
  const Transform cases[] = {
      {u"pics", u"/work/pics"},   {u"../x", u"/x"},       {u"./a/./b/", u"/work/a/b"},
      {u"", u"/work"},            {u"\"pics\"", u"/work/pics"}, {u"/abs//p/", u"/abs/p"},
      {u"a\\b", u"/work/a\\b"},   {u"C:\\x", u"/work/C:\\x"},    {u"../../..", u"/"},
  };
  for (const Transform& c : cases) {
    TPath path(c.input);
    path.MakeAbsolute(PathBaseCurrent);
    EXPECT_EQ(Utf8(path), Show(c.expected)) << Show(c.input);
  }
  // With "/" as the current directory, joining does not double the slash: "a" gives "/a".
  FixedEnvironment atRoot{u"/", u"/pictavo", u"/etc", u"/tmp/"};
  TScopedPathEnvironment inRoot(atRoot);
  TPath a(u"a");
  a.MakeAbsolute(PathBaseCurrent);
  EXPECT_EQ(Utf8(a), "/a");
  TPath module(u"share/x");
  module.MakeAbsolute(PathBaseModule);
  EXPECT_EQ(Utf8(module), "/share/x");
  TPath given(u"y");
  given.MakeAbsolute(PathBaseGiven, u"/base//");
  EXPECT_EQ(Utf8(given), "/base/y");
}

TEST_F(PosixPaths, CanonicalizeParentsAndNames) {
  // "a:/b" carries no drive meaning and is kept; "//x//" collapses to "/x".
  const Transform canonical[] = {
      {u"/a//b/../c", u"/a/c"}, {u"/..", u"/"},   {u"/", u"/"}, {u"a/../../b", u"b"},
      {u"./x", u"/work/x"},     {u"a:/b", u"a:/b"}, {u"//x//", u"/x"},
  };
  for (const Transform& c : canonical) {
    TPath path(c.input);
    path.Canonicalize();
    EXPECT_EQ(Utf8(path), Show(c.expected)) << Show(c.input);
  }
  const Transform parents[] = {
      {u"/", u"/"}, {u"/a", u"/"}, {u"/a/b/", u"/a"}, {u"a", u""}, {u"a/b", u"a"}, {u"//a", u"/"},
  };
  for (const Transform& c : parents) {
    EXPECT_EQ(Utf8(TPath(c.input).GetParent()), Show(c.expected)) << Show(c.input);
  }
  EXPECT_EQ(Utf8(TPath(u"/pics/a\\b.jpg").GetName(true)), "a\\b.jpg");
  EXPECT_EQ(Utf8(TPath(u"/").GetRoot(true)), "/");
  EXPECT_EQ(Utf8(TPath(u"rel").GetRoot(true)), "");
  TPath joined(u"/pics", u"/a.jpg");
  EXPECT_EQ(Utf8(joined), "/pics/a.jpg");
  TPath rootJoin(u"/", u"x");
  EXPECT_EQ(Utf8(rootJoin), "/x");
  EXPECT_FALSE(IsUncText(u"\\\\srv\\share"));
  EXPECT_FALSE(HasDriveLetter(u"C:\\"));
  EXPECT_TRUE(IsAbsoluteText(u"/x"));
  EXPECT_FALSE(IsAbsoluteText(u"\\x"));
}

// Case makes paths unequal, yet sorting ignores case first and puts upper case first on ties:
// A.jpg, a.jpg, ab.jpg, B.jpg, b.jpg.
TEST_F(PosixPaths, NamesDifferingInCaseAreDifferentPathsThatSortTogether) {
  TPath upper(u"/pics/A.jpg");
  TPath lower(u"/pics/a.jpg");
  EXPECT_FALSE(upper.IsEqual(&lower, 0));
  EXPECT_NE(upper.Compare(&lower, 0), 0);
  TPath same(u"/pics/A.jpg");
  EXPECT_TRUE(upper.IsEqual(&same, 0));
  EXPECT_EQ(upper.Compare(&same, 0), 0);

  TItemList list(true);
  for (const char16_t* name : {u"/pics/b.jpg", u"/pics/a.jpg", u"/pics/B.jpg", u"/pics/A.jpg",
                               u"/pics/ab.jpg"}) {
    list.Append(new TPath(name));
  }
  list.Sort();
  std::vector<std::string> order;
  list.ForEach([&](TRootObject* p) { order.push_back(Utf8(*static_cast<TPath*>(p))); });
  EXPECT_EQ(order, (std::vector<std::string>{"/pics/A.jpg", "/pics/a.jpg", "/pics/ab.jpg",
                                             "/pics/B.jpg", "/pics/b.jpg"}));
  TPath folder(u"/pics/a.jpg");
  // Same text with a higher kind sorts after and is unequal, as under Windows syntax.
  folder.SetKind(1);
  EXPECT_LT(lower.Compare(&folder, 0), 0);
  EXPECT_FALSE(lower.IsEqual(&folder, 0));
}

// A copy points at the same characters and keeps the kind, with bucket index 0; a clone comes from
// StringHeap and must be released with TRootObject::Destroy.
TEST_F(PosixPaths, CopiesShareTheTextAndClonesComeFromTheStringHeap) {
  TPath path(u"/pics/x.jpg");
  path.SetKind(2);
  TPath copy(path);
  EXPECT_EQ(copy.Text().Chars(), path.Text().Chars());
  EXPECT_EQ(copy.Kind(), 2);
  EXPECT_EQ(copy.BucketIndex(), 0);
  TRootObject* clone = path.Clone(0);
  EXPECT_EQ(TMemoryHeap::Owner(clone), &StringHeap());
  EXPECT_TRUE(clone->IsEqual(&path, 0));
  TRootObject::Destroy(clone);
}

// No environment is installed, so answers come from the process itself; FolderWindows yields
// "/etc" here.
TEST(HostPaths, SpecialFoldersComeFromThePlatform) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(Utf8(TPath(FolderCurrent)), cwd);
  TPath empty;
  empty.MakeAbsolute(PathBaseCurrent);
  EXPECT_EQ(Utf8(empty), cwd);
  char exe[PATH_MAX];
  // readlink writes no terminator, hence the room left for one and the zero stored at exe[n].
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  EXPECT_EQ(Utf8(TPath(FolderModule)), Utf8(TPath(exe).GetParent()));
  EXPECT_EQ(Utf8(TPath(FolderWindows)), "/etc");
  EXPECT_EQ(TPath(FolderTemp).Text().LastChar(), u'/');
}

}  // namespace
