// Sending the document's file by mail through a stand-in mail helper placed first on PATH:
// the file goes over as one argument whatever its name holds; a missing or failing helper is
// reported in a message box.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include <cstdlib>
#include <fstream>

#include "platform/framework/PrintApp.h"
#include "platform/framework/QtTestApp.h"
#include "platform/framework/SendMail.h"
#include "support/TempFolder.h"

namespace {

using namespace printapp;

// Records its arguments, each followed by a NUL byte, then exits with the code asked for.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "out=\"$MAIL_STAND_IN_RECORD\"\n"
    ": > \"$out.part\"\n"
    "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$out.part\"; done\n"
    "mv \"$out.part\" \"$out\"\n"
    "exit \"${MAIL_STAND_IN_EXIT:-0}\"\n";

// Fixture that puts a recording script named xdg-email on PATH. The script writes each argument it
// receives into the record file. Message boxes are captured instead of shown. PATH is restored in
// TearDown, and the environment variables the script reads are cleared.
class SendMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // getenv returns null when PATH is unset. An empty saved value then stands for it.
    const char* path = getenv("PATH");
    savedPath = path ? path : "";
    previousBox = AfxSetMessageBoxHandler([this](const std::string& text, UINT) {
      messages.push_back(text);
      return IDOK;
    });
    // bin holds the script folder "bin" and an "empty" folder used as a PATH with no helper on it.
    // files holds the documents being sent.
    bin.Folder("bin");
    bin.Folder("empty");
    files.Folder("pictures");
    record = bin / "record";
    // Tells the script where to write its record. Unsetting the exit variable makes the script
    // exit 0 unless a test asks otherwise.
    setenv("MAIL_STAND_IN_RECORD", record.c_str(), 1);
    unsetenv("MAIL_STAND_IN_EXIT");
    app = std::make_unique<PrintApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = dynamic_cast<CFrameWnd*>(app->m_pMainWnd);
    ASSERT_NE(frame, nullptr);
    doc = frame->GetActiveDocument();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    // Waits until no QProcess children of qApp remain before changing PATH and destroying the app.
    // This way no helper started by a test is still pending during teardown.
    PumpUntil([] { return qApp->findChildren<QProcess*>().isEmpty(); });
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("MAIL_STAND_IN_RECORD");
    unsetenv("MAIL_STAND_IN_EXIT");
    if (app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    app.reset();
    PumpEvents();
    AfxSetMessageBoxHandler(previousBox);
  }
  // Writes the script as bin/bin/xdg-email and marks it executable. Putting its folder in front of
  // the saved PATH means it is found before any other xdg-email.
  void InstallStandIn() {
    const std::string script = bin / "bin/xdg-email";
    std::ofstream(script) << kStandIn;
    chmod(script.c_str(), 0755);
    setenv("PATH", ((bin / "bin") + ":" + savedPath).c_str(), 1);
  }
  // Waits for the helper to finish and its process to be gone.
  bool WaitForHelper() {
    // Returns false if QProcess children of qApp still exist when PumpUntil's limit runs out.
    return PumpUntil([] { return qApp->findChildren<QProcess*>().isEmpty(); });
  }
  // The script writes record.part and renames it when done, so a record file that exists is
  // complete. If the script never ran, the file is missing and the result is an empty vector.
  std::vector<std::string> RecordedArguments() {
    std::vector<std::string> args;
    std::ifstream in(record, std::ios::binary);
    std::string arg;
    // Splitting on NUL matches the script's terminators, so a newline inside a file name stays
    // within its argument.
    while (std::getline(in, arg, '\0')) {
      args.push_back(arg);
    }
    return args;
  }

  TempFolder bin;
  TempFolder files;
  std::string savedPath;
  std::string record;
  std::unique_ptr<PrintApp> app;
  CFrameWnd* frame = nullptr;
  CDocument* doc = nullptr;
  std::vector<std::string> messages;
  AfxMessageBoxHandler previousBox;
};

class SendMailNames : public SendMailTest, public ::testing::WithParamInterface<const char*> {};

// Whatever the name holds, the helper must receive exactly "--attach" and the absolute path as a
// second argument. Because the path is absolute, even a name such as "--attach" or "-dash.jpg"
// arrives as a path rather than an option.
TEST_P(SendMailNames, FileGoesToTheHelperAsOneAbsoluteArgument) {
  InstallStandIn();
  const std::string name = GetParam();
  const std::string file = files / ("pictures/" + name);
  std::ofstream(file) << "picture";
  doc->SetPathName(file.c_str(), FALSE);
  // The command becomes enabled once the document has a path name.
  ASSERT_TRUE(frame->GetCommandState(ID_FILE_SEND_MAIL).enabled);
  EXPECT_TRUE(frame->OnCommand(ID_FILE_SEND_MAIL));
  ASSERT_TRUE(WaitForHelper());
  EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"--attach", file}));
  // The streamed messages.front() is evaluated only when the expectation fails, which is exactly
  // when messages is not empty.
  EXPECT_TRUE(messages.empty()) << messages.front();
  // Nothing in the name was run.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(files / "pictures/injected")));
  EXPECT_FALSE(QFile::exists(QStringLiteral("injected")));
}

// The names cover spaces, quotes, leading dashes, command substitution, shell separators and an
// embedded newline.
INSTANTIATE_TEST_SUITE_P(Names, SendMailNames,
                         ::testing::Values("plain.jpg", "with two  spaces.jpg",
                                           "it's \"quoted\".jpg", "-dash.jpg", "--attach",
                                           "$(touch injected).jpg", "`touch injected`.jpg",
                                           "semi;colon & amp | pipe.jpg", "new\nline.jpg"));

// A relative name that begins with a dash is made absolute from the current directory, so the
// helper gets a path starting with '/' instead of "-h". The working directory is restored before
// any ASSERT can end the test early.
TEST_F(SendMailTest, RelativeNameBeginningWithADashIsNamedFromTheRoot) {
  InstallStandIn();
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir((files / "pictures").c_str()), 0);
  std::ofstream("-h") << "picture";
  const bool started = AfxSendMail("-h");
  const bool finished = WaitForHelper();
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(started);
  ASSERT_TRUE(finished);
  const std::vector<std::string> args = RecordedArguments();
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1], files / "pictures/-h");
  EXPECT_EQ(args[1][0], '/');
}

// AfxSendMail returns true once the helper starts. A non-zero exit code, here 3, is reported later
// from the event loop, so the test pumps until a message arrives.
TEST_F(SendMailTest, FailingHelperIsReported) {
  InstallStandIn();
  setenv("MAIL_STAND_IN_EXIT", "3", 1);
  const std::string file = files / "pictures/a.jpg";
  std::ofstream(file) << "picture";
  EXPECT_TRUE(AfxSendMail(file));
  ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("could not prepare"), std::string::npos) << messages[0];
  // Two recorded arguments show the helper did start, so the report came from its exit code and
  // not from a failure to launch.
  EXPECT_EQ(RecordedArguments().size(), 2u) << "the helper did run";
}

// With PATH pointing only at an empty folder, the missing helper is reported at once, without
// pumping. The menu command still counts as handled, while a direct AfxSendMail call returns false
// and adds a second message.
TEST_F(SendMailTest, MissingHelperIsReportedWithoutACrash) {
  setenv("PATH", (bin / "empty").c_str(), 1);
  const std::string file = files / "pictures/a.jpg";
  std::ofstream(file) << "picture";
  doc->SetPathName(file.c_str(), FALSE);
  EXPECT_TRUE(frame->OnCommand(ID_FILE_SEND_MAIL));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("xdg-email was not found"), std::string::npos) << messages[0];
  EXPECT_FALSE(AfxSendMail(file));
  EXPECT_EQ(messages.size(), 2u);
}

// The script exists and is executable but cannot be run. AfxSendMail still returns true and the
// failure is reported asynchronously. Any existing path serves as the file here, because the
// helper never runs.
TEST_F(SendMailTest, HelperThatCannotBeRunIsReported) {
  // Found on PATH and marked executable, but not a program the system can start.
  const std::string script = bin / "bin/xdg-email";
  std::ofstream(script) << "#!/no/such/interpreter\n";
  chmod(script.c_str(), 0755);
  setenv("PATH", (bin / "bin").c_str(), 1);
  EXPECT_TRUE(AfxSendMail(files / "pictures"));
  ASSERT_TRUE(PumpUntil([&] { return !messages.empty(); }));
  ASSERT_TRUE(WaitForHelper());
  ASSERT_EQ(messages.size(), 1u) << "one report, not one per signal";
  EXPECT_NE(messages[0].find("could not be started"), std::string::npos) << messages[0];
}

// An empty name is refused without a message. An unencodable name is refused with one, and no
// process is started: WaitForHelper finds none and no record file appears.
TEST_F(SendMailTest, NothingToSendWithoutAFileOrWithANameThatCannotBePassed) {
  InstallStandIn();
  EXPECT_FALSE(frame->GetCommandState(ID_FILE_SEND_MAIL).enabled) << "no file yet";
  EXPECT_FALSE(AfxSendMail(""));
  EXPECT_TRUE(messages.empty());
  // Bytes that are not text in the system's encoding would reach the helper changed.
  EXPECT_FALSE(AfxSendMail(files / "pictures/bad\xff\xfe.jpg"));
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("cannot be handed"), std::string::npos);
  EXPECT_TRUE(WaitForHelper());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(record)));
}

}  // namespace
