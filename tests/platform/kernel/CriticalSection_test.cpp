/*
 * Tests recursive ownership of critical sections and their mutual exclusion across threads, and
 * debug output that reaches standard error only when the PICTAVO_DEBUG environment variable is
 * set.
 */
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, OwnerMayEnterAgainOthersMayNot) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  // The owning thread may enter again, and each entry has to be matched by a leave.
  EXPECT_TRUE(TryEnterCriticalSection(&section)) << "recursive entry by the owner";

  BOOL otherGotIt = TRUE;
  std::thread other([&] { otherGotIt = TryEnterCriticalSection(&section); });
  other.join();
  EXPECT_FALSE(otherGotIt);

  LeaveCriticalSection(&section);
  // Two leaves for two entries; after one leave the section would still be held.
  LeaveCriticalSection(&section);
  std::thread later([&] {
    otherGotIt = TryEnterCriticalSection(&section);
    if (otherGotIt) LeaveCriticalSection(&section);
  });
  later.join();
  EXPECT_TRUE(otherGotIt) << "free once the owner left as often as it entered";
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, SerialisesUpdates) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&section);
        ++counter;
        LeaveCriticalSection(&section);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Four threads times 20000 increments gives 80000; any lost update would leave the count lower.
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&section);
}

TEST(DebugOutput, WrittenToStandardErrorOnlyWhenAskedFor) {
  // Unsetting the variable makes sure output is off, whatever the environment of the test run.
  unsetenv("PICTAVO_DEBUG");
  testing::internal::CaptureStderr();
  OutputDebugStringA("hidden\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(DebugOutputEnabled());

  setenv("PICTAVO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  OutputDebugStringA("shown\n");
  // A null string writes nothing, so only "shown\n" is captured.
  OutputDebugStringA(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\n");
  unsetenv("PICTAVO_DEBUG");
}

}  // namespace
