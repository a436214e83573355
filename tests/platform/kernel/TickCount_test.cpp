/*
 * Tests the millisecond tick count and TickCountPassed, mostly across the 32-bit wrap, which the
 * NearTheWrap fixture forces through SetTickCountBias instead of waiting about 49.7 days.
 */
#include "platform/kernel/Thread.h"
#include "platform/kernel/TickCount.h"

#include <gtest/gtest.h>

namespace {

// Puts the tick count `before` milliseconds ahead of the wrap, for the rest of one test.
class NearTheWrap : public testing::Test {
 protected:
  // The unsigned subtraction wraps: a reading of 5000 with before set to 20 gives a bias of
  // 0xFFFFEC64, which added to 5000 makes 0xFFFFFFEC, 20 short of the wrap.
  void Move(DWORD before) { SetTickCountBias(0u - before - (GetTickCount())); }
  // Resets the bias so that no later test inherits a shifted count.
  void TearDown() override { SetTickCountBias(0); }
};

TEST_F(NearTheWrap, CountWrapsToZeroAndDifferencesStayRight) {
  Move(20);
  const DWORD before = GetTickCount();
  ASSERT_GT(before, 0xFFFFFF00u);
  Sleep(60);
  const DWORD after = GetTickCount();
  EXPECT_LT(after, before) << "the count wrapped";
  // Unsigned subtraction across the wrap still yields the true elapsed time, at least the 60 ms
  // slept.
  EXPECT_GE(after - before, 60u);
  EXPECT_LT(after - before, 60000u);
}

TEST_F(NearTheWrap, ExpiryAcrossTheWrapPassesOnlyAfterItsLifetime) {
  Move(10);
  const DWORD now = GetTickCount();
  const DWORD expiry = now + 80;
  ASSERT_LT(expiry, now) << "the expiry lies past the wrap";
  EXPECT_FALSE(TickCountPassed(GetTickCount(), expiry));
  Sleep(120);
  EXPECT_TRUE(TickCountPassed(GetTickCount(), expiry));
}

TEST(TickCount, PassedComparesAcrossTheWrap) {
  struct Case {
    DWORD now, deadline;
    bool passed;
  };
  // The expected results follow from taking now minus deadline modulo 2^32 as a signed 32-bit
  // number and asking whether it is above 0: 5 - 0xFFFFFFF0 is 21, so passed, while 0x7FFFFFF0 -
  // 0x80000010 is -32, so not passed.
  const Case cases[] = {
      {101, 100, true},
      {100, 100, false},
      {99, 100, false},
      {5, 0xFFFFFFF0u, true},           // now past the wrap, deadline before it
      {0xFFFFFFF0u, 5, false},          // deadline past the wrap, now before it
      {0x7FFFFFF0u, 0x80000010u, false},
      {0x80000010u, 0x7FFFFFF0u, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TickCountPassed(c.now, c.deadline), c.passed) << c.now << " against " << c.deadline;
  }
}

TEST(TickCount, CountsMilliseconds) {
  const DWORD before = GetTickCount();
  Sleep(50);
  const DWORD elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 60000u);
}

}  // namespace
