/*
 * Tests directory change notifications: a handle from FindFirstChangeNotificationA is waited on
 * like other handles, re-armed with FindNextChangeNotification, released with
 * FindCloseChangeNotification, and exposes a descriptor that poll sees as readable while the
 * handle is signalled. The fixture makes a fresh temporary folder holding one subfolder and one
 * file, which the cases delete, rename or write. The table test calls SetUp and TearDown itself
 * for each case, so every change starts from the same tree. Other tests check that a signal lasts
 * until it is re-armed, and the error codes for arguments that cannot be watched.
 */
#include "platform/kernel/ChangeNotification.h"
#include "platform/kernel/Synchronization.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Long enough for any machine to deliver an event; a test that works never waits it out.
constexpr DWORD kEventArrives = 10000;
// How long a wrong signal is given to show up before its absence is believed.
constexpr DWORD kStrayGrace = 200;

// Append mode creates the file if it is absent, so one call both creates and writes. The ASSERT
// returns only from this helper, not from the test that called it.
void Append(const fs::path& file, const char* text = "x") {
  std::FILE* f = std::fopen(file.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

class ChangeNotificationTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters in place, so the pattern has to be a writable array
    // rather than a pointer to a literal.
    char pattern[] = "/tmp/pictavo-notify-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directory(dir / "existing");
    Touch("existing.txt");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  void Touch(const std::string& name) { Append(dir / name); }
  fs::path dir;
};

// With a timeout of zero, poll answers at once, so this samples whether the descriptor is readable
// without blocking.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

// One row of the table: a label for the trace, the filter bits to watch, the change made to the
// folder, and whether that change should signal the handle.
struct ChangeCase {
  const char* what;
  DWORD filter;
  std::function<void(const fs::path&)> change;
  bool signals;
};

TEST_F(ChangeNotificationTest, EachKindOfChangeSignalsOnlyTheFiltersThatAskForIt) {
  const ChangeCase cases[] = {
      {"file created, names", FILE_NOTIFY_CHANGE_FILE_NAME,
       [](auto& d) { Append(d / "new.jpg"); }, true},
      {"file created, folder names", FILE_NOTIFY_CHANGE_DIR_NAME,
       [](auto& d) { Append(d / "new.jpg"); }, false},
      {"folder created, folder names", FILE_NOTIFY_CHANGE_DIR_NAME,
       [](auto& d) { fs::create_directory(d / "sub"); }, true},
      {"folder created, file names", FILE_NOTIFY_CHANGE_FILE_NAME,
       [](auto& d) { fs::create_directory(d / "sub"); }, false},
      {"file deleted", FILE_NOTIFY_CHANGE_FILE_NAME,
       [](auto& d) { fs::remove(d / "existing.txt"); }, true},
      {"file renamed", FILE_NOTIFY_CHANGE_FILE_NAME,
       [](auto& d) { fs::rename(d / "existing.txt", d / "renamed.txt"); }, true},
      {"folder renamed", FILE_NOTIFY_CHANGE_DIR_NAME,
       [](auto& d) { fs::rename(d / "existing", d / "moved"); }, true},
      {"file written, last write", FILE_NOTIFY_CHANGE_LAST_WRITE,
       [](auto& d) { Append(d / "existing.txt", "more"); }, true},
      {"file written, names", FILE_NOTIFY_CHANGE_FILE_NAME,
       [](auto& d) { Append(d / "existing.txt", "more"); }, false},
      {"permissions, attributes", FILE_NOTIFY_CHANGE_ATTRIBUTES,
       [](auto& d) { chmod((d / "existing.txt").c_str(), 0600); }, true},
      {"watched folder deleted", FILE_NOTIFY_CHANGE_LAST_WRITE,
       [](auto& d) { fs::remove_all(d / "existing"); }, true},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each pass gets a fresh folder from SetUp and removes it with TearDown, so no case sees
    // another's changes.
    SetUp();
    // The last case watches the subfolder that it deletes.
    const bool watchSub = std::string(c.what) == "watched folder deleted";
    // FALSE watches only the folder itself, not its subtree.
    HANDLE h = FindFirstChangeNotificationA((watchSub ? dir / "existing" : dir).c_str(), FALSE, c.filter);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << errno;
    // A zero-timeout wait checks that a new handle starts unsignalled.
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT) << "nothing changed yet";
    c.change(dir);
    // An expected signal may take up to kEventArrives, but the wait returns as soon as it comes;
    // an unexpected one is given only kStrayGrace, because for those a timeout is the pass.
    EXPECT_EQ(WaitForSingleObject(h, c.signals ? kEventArrives : kStrayGrace),
              c.signals ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    EXPECT_TRUE(FindCloseChangeNotification(h));
    TearDown();
  }
}

TEST_F(ChangeNotificationTest, TheSignalLastsUntilTheNextCallAndTheDescriptorFollowsIt) {
  HANDLE h = FindFirstChangeNotificationA(dir.c_str(), FALSE,
                                          FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The descriptor belongs to the handle and follows its signalled state, as the Readable checks
  // below show.
  const int fd = GetChangeNotificationDescriptor(h);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd));
  Touch("a.jpg");
  ASSERT_EQ(WaitForSingleObject(h, kEventArrives), WAIT_OBJECT_0);
  // Waiting does not clear the signal; only FindNextChangeNotification re-arms the handle.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0) << "a wait does not take the signal";
  EXPECT_TRUE(Readable(fd));
  // Several changes before the owner looks are one signal.
  Touch("b.jpg");
  Touch("c.jpg");
  // Re-arming clears the signal, and b.jpg and c.jpg, created while it was already set, do not
  // raise a second one.
  ASSERT_TRUE(FindNextChangeNotification(h));
  EXPECT_EQ(WaitForSingleObject(h, kStrayGrace), WAIT_TIMEOUT);
  EXPECT_FALSE(Readable(fd));
  fs::rename(dir / "a.jpg", dir / "d.jpg");
  EXPECT_EQ(WaitForSingleObject(h, kEventArrives), WAIT_OBJECT_0) << "the next change signals again";
  EXPECT_TRUE(Readable(fd));
  // Waited on among other handles.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const HANDLE both[2] = {event, h};
  // WAIT_OBJECT_0 + 1 is the index of h in the array, the second entry.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(CloseHandle(event));
  EXPECT_TRUE(FindCloseChangeNotification(h));
  // After closing, the handle is no longer known, so a wait on it fails instead of timing out.
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << "closed";
}

TEST_F(ChangeNotificationTest, WhatCannotBeWatchedIsRefused) {
  const struct {
    std::string path;
    BOOL subtree;
    DWORD filter;
    DWORD error;
  } cases[] = {
      {(dir / "missing").string(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ENOENT},
      {(dir / "existing.txt").string(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME, ENOTDIR},
      {dir.string(), TRUE, FILE_NOTIFY_CHANGE_FILE_NAME, EINVAL},
      {dir.string(), FALSE, 0, EINVAL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Clearing the last error first means a stale code cannot make the check below pass.
    SetLastError(0);
    EXPECT_EQ(FindFirstChangeNotificationA(c.path.c_str(), c.subtree, c.filter), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(FindFirstChangeNotificationA(nullptr, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME), INVALID_HANDLE_VALUE);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // An event is a live handle but not a change notification, so re-arming fails with
  // ERROR_INVALID_HANDLE and no descriptor is given.
  EXPECT_FALSE(FindNextChangeNotification(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetChangeNotificationDescriptor(event), -1);
  EXPECT_FALSE(FindCloseChangeNotification(event)) << "not a change notification";
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
