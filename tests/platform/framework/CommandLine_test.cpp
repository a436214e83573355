// The standard command-line parser, and the profile with its recent-file list.
#include <gtest/gtest.h>

#include <QSettings>

#include "platform/framework/Afx.h"
#include "platform/framework/QtTestApp.h"

namespace {

// One row of the parse table: the argument vector as the program receives it, with the program
// name first, and the shell command, file name and printer name that parsing must leave in
// CCommandLineInfo.
struct ParseCase {
  std::vector<std::string> args;
  int shellCommand;
  std::string fileName;
  std::string printer;
};

// CWinApp needs a name to be constructed, and this subclass supplies one so that each table row
// can build a fresh application and no parsed state carries over from one row to the next.
class ParseApp : public CWinApp {
 public:
  ParseApp() : CWinApp("ParseTest") {}
};

TEST(CommandLineTest, ParsesFlagsAndTheFileName) {
  // Rows cover the following rules. No argument gives FileNew. Any plain argument, even an empty
  // one, gives FileOpen with that name. Flags start with a dash and ignore case, as "-p" and "-P"
  // show. An unrecognised flag is skipped, and only the first plain argument after it becomes the
  // file, so "b" never replaces "a".
  const ParseCase cases[] = {
      {{"prog"}, CCommandLineInfo::FileNew, "", ""},
      {{"prog", ""}, CCommandLineInfo::FileOpen, "", ""},
      {{"prog", "pics/2001"}, CCommandLineInfo::FileOpen, "pics/2001", ""},
      {{"prog", "/p"}, CCommandLineInfo::FileOpen, "/p", ""},  // a path, not a flag, here
      {{"prog", "-p", "name"}, CCommandLineInfo::FilePrint, "name", ""},
      {{"prog", "-P", "name"}, CCommandLineInfo::FilePrint, "name", ""},
      {{"prog", "-pt", "f.bmp", "Laser", "drv", "port"}, CCommandLineInfo::FilePrintTo, "f.bmp",
       "Laser"},
      {{"prog", "-dde"}, CCommandLineInfo::FileDDE, "", ""},
      {{"prog", "-unknown", "a", "b"}, CCommandLineInfo::FileOpen, "a", ""},
      {{"prog", "--nologo", "x"}, CCommandLineInfo::FileOpen, "x", ""},
      {{"prog", "-Unregserver"}, CCommandLineInfo::AppUnregister, "", ""},
  };
  for (const ParseCase& c : cases) {
    ParseApp app;
    app.SetCommandLine(c.args);
    CCommandLineInfo info;
    app.ParseCommandLine(info);
    // The arguments are joined only to label a failed expectation with the row that caused it.
    std::string joined;
    for (const auto& a : c.args) {
      joined += a + " ";
    }
    EXPECT_EQ(info.m_nShellCommand, c.shellCommand) << joined;
    EXPECT_EQ(info.m_strFileName, c.fileName) << joined;
    EXPECT_EQ(info.m_strPrinterName, c.printer) << joined;
  }
}

TEST(CommandLineTest, PrintToKeepsDriverAndPort) {
  CCommandLineInfo info;
  // ParseParam takes one token at a time: its text without the dash, whether it was a flag, and
  // whether it is the last token. After "pt", the next four plain tokens fill file, printer,
  // driver and port in that order, and the fifth ("extra") changes none of them.
  info.ParseParam("pt", TRUE, FALSE);
  info.ParseParam("file", FALSE, FALSE);
  info.ParseParam("printer", FALSE, FALSE);
  info.ParseParam("driver", FALSE, FALSE);
  info.ParseParam("port", FALSE, FALSE);
  info.ParseParam("extra", FALSE, TRUE);
  EXPECT_EQ(info.m_strFileName, "file");
  EXPECT_EQ(info.m_strPrinterName, "printer");
  EXPECT_EQ(info.m_strDriverName, "driver");
  EXPECT_EQ(info.m_strPortName, "port");
  info.ParseParam(nullptr, FALSE, TRUE);  // ignored, not a crash
}

// The QSettings organisation and application names match the registry key and profile name the
// tests use, so clearing here removes whatever an earlier test stored.
class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    QSettings("PictavoTests", "ProfileApp").clear();
  }
};

TEST_F(ProfileTest, ValuesRoundTripUnderTheRegistryKey) {
  CWinApp app("ProfileApp");
  // Until SetRegistryKey is called, reads return the caller's default and writes report failure.
  EXPECT_EQ(app.GetProfileInt("S", "n", 7), 7u) << "nothing is stored without a key";
  EXPECT_FALSE(app.WriteProfileInt("S", "n", 3));
  app.SetRegistryKey("PictavoTests");
  // SetRegistryKey keeps the application name as the profile name, so values land under the same
  // pair that SetUp clears.
  EXPECT_EQ(app.m_strProfileName, "ProfileApp");
  EXPECT_EQ(app.GetProfileInt("S", "n", 7), 7u);
  EXPECT_TRUE(app.WriteProfileInt("S", "n", 3));
  EXPECT_EQ(app.GetProfileInt("S", "n", 7), 3u);
  const std::string odd = "/tmp/caf\xe9/\xff.jpg";  // not UTF-8: must survive as bytes
  EXPECT_TRUE(app.WriteProfileString("S", "s", odd.c_str()));
  EXPECT_EQ(app.GetProfileString("S", "s", "none"), odd);
  // Writing a null string removes the entry, so the next read falls back to the default.
  EXPECT_TRUE(app.WriteProfileString("S", "s", nullptr));
  EXPECT_EQ(app.GetProfileString("S", "s", "none"), "none");
}

TEST_F(ProfileTest, RecentFileListKeepsFourNewestFirst) {
  {
    CWinApp app("ProfileApp");
    app.SetRegistryKey("PictavoTests");
    app.WriteProfileInt("Settings", "PreviewPages", 2);
    // This reads PreviewPages from the "Settings" section and sets up a recent-file list capped at
    // four names.
    app.LoadStdProfileSettings(4);
    EXPECT_EQ(app.m_nNumPreviewPages, 2u);
    // Trace: after /a through /e the list, newest first, is e, d, c, b, because /a falls off the
    // end. /c again moves to the front rather than being duplicated, giving c, e, d, b. The empty
    // name is ignored.
    for (const char* name : {"/a", "/b", "/c", "/d", "/e", "/c", ""}) {
      app.AddToRecentFileList(name);
    }
    const CRecentFileList* list = app.GetRecentFileList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetSize(), 4);
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_EQ((*list)[0], "/c");
    EXPECT_EQ((*list)[1], "/e");
    EXPECT_EQ((*list)[2], "/d");
    EXPECT_EQ((*list)[3], "/b");
    // "/C" is kept as its own entry, pushing "/b" out: C, c, e, d.
    app.AddToRecentFileList("/C");  // another file on a case-sensitive system
    EXPECT_EQ((*list)[0], "/C");
    EXPECT_EQ((*list)[1], "/c");
    EXPECT_EQ(app.ExitInstance(), 0);
  }
  // A second application reads back what the first one left in the profile. Entries are numbered
  // from File1 in the "Recent File List" section, so File2 holds the second newest, "/c".
  CWinApp again("ProfileApp");
  again.SetRegistryKey("PictavoTests");
  again.LoadStdProfileSettings(4);
  const CRecentFileList* list = again.GetRecentFileList();
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ((*list)[0], "/C");
  EXPECT_EQ((*list)[3], "/d");
  EXPECT_EQ(again.GetProfileString("Recent File List", "File2", ""), "/c");
}

}  // namespace
