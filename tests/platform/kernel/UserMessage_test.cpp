#include "platform/kernel/UserMessage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <string>
#include <tuple>
#include <vector>

namespace {

using Shown = std::tuple<std::string, std::string, UINT>;
std::vector<Shown> g_shown;

int Record(const char* text, const char* caption, UINT type) {
  g_shown.emplace_back(text, caption, type);
  return 1;
}

// Messages said before any presenter (during start-up, before the window system is up) go to
// standard error and are held; a presenter installed later is handed each of them once.
class HeldMessages : public testing::Test {
 protected:
  void SetUp() override {
    previous = SetMessageBoxPresenter(Record);
    PresentHeldMessages();  // whatever an earlier test left
    SetMessageBoxPresenter(nullptr);
    g_shown.clear();
  }
  void TearDown() override { SetMessageBoxPresenter(previous); }
  MessageBoxPresenter previous = nullptr;
};

TEST_F(HeldMessages, APresenterInstalledLaterShowsThemOnce) {
  testing::internal::CaptureStderr();
  MessageBoxA(nullptr, "first", "NewHeap", 0x10);
  MessageBoxA(nullptr, "second", nullptr, 0x2000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NewHeap: first\n: second\n");
  EXPECT_EQ(PresentHeldMessages(), 0) << "no presenter yet";
  SetMessageBoxPresenter(Record);
  EXPECT_EQ(PresentHeldMessages(), 2);
  EXPECT_EQ(g_shown, (std::vector<Shown>{{"first", "NewHeap", 0x10}, {"second", "", 0x2000}}));
  EXPECT_EQ(PresentHeldMessages(), 0);
  // Shown at once while there is a presenter, and not held.
  MessageBoxA(nullptr, "third", "NewHeap", 0x10);
  EXPECT_EQ(g_shown.size(), 3u);
  EXPECT_EQ(PresentHeldMessages(), 0);
}

TEST_F(HeldMessages, OnlyTheFirstFewAreHeldAndLongTextsAreCut) {
  const std::string longText(2000, 'x');
  testing::internal::CaptureStderr();
  for (int i = 0; i < 10; ++i) MessageBoxA(nullptr, longText.c_str(), longText.c_str(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().size(), 10 * (2 * longText.size() + 3));
  SetMessageBoxPresenter(Record);
  EXPECT_EQ(PresentHeldMessages(), 4);
  ASSERT_EQ(g_shown.size(), 4u);
  EXPECT_EQ(std::get<0>(g_shown[0]), longText.substr(0, 511));
  EXPECT_EQ(std::get<1>(g_shown[0]), longText.substr(0, 63));
}

// Another thread saying something while this one forks must not leave the child a held lock.
TEST_F(HeldMessages, AChildForkedWhileAnotherThreadSpeaksCanSpeakToo) {
  const int savedErr = dup(STDERR_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  ASSERT_GE(null, 0);
  dup2(null, STDERR_FILENO);
  std::atomic<bool> stop{false};
  std::thread speaker([&stop] {
    while (!stop.load()) MessageBoxA(nullptr, "busy", "Test", 0);
  });
  int hung = 0;
  for (int round = 0; round < 200 && hung == 0; ++round) {
    const pid_t child = fork();
    if (child == 0) {
      MessageBoxA(nullptr, "child", "Test", 0);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t done = 0;
    for (int wait = 0; wait < 2000 && done == 0; ++wait) {
      done = waitpid(child, &status, WNOHANG);
      if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (done == 0) {
      ++hung;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  stop = true;
  speaker.join();
  dup2(savedErr, STDERR_FILENO);
  close(savedErr);
  close(null);
  EXPECT_EQ(hung, 0);
}

}  // namespace
