/*
 * Checks the interlocked integer and pointer calls: concurrent increments and adds lose no update,
 * and each call returns either the new value (increment, decrement) or the old one (exchange,
 * exchange-add, compare-exchange).
 */
#include "platform/kernel/Interlocked.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Interlocked, CountersChangedFromManyThreadsLoseNoStep) {
  LONG volatile counter = 0;
  LONG volatile pairs = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        InterlockedIncrement(&counter);
        // Each round adds 2 and then takes 1, a net step of 1, so four threads of 20000 rounds
        // leave 80000 here as well as in counter.
        InterlockedExchangeAdd(&pairs, 2);
        InterlockedDecrement(&pairs);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Compare-exchange with 0 for both values changes nothing unless the count is 0, and it returns
  // the current value, so it serves as an atomic read.
  EXPECT_EQ(InterlockedCompareExchange(&counter, 0, 0), 80000);
  EXPECT_EQ(InterlockedCompareExchange(&pairs, 0, 0), 80000);
}

TEST(Interlocked, ResultsAreTheNewOrTheOldValueAsEachCallSays) {
  LONG volatile value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, -1), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 3), -1);
  EXPECT_EQ(InterlockedCompareExchange(&value, 9, 7), 2) << "no match: unchanged";
  EXPECT_EQ(value, 2);
  EXPECT_EQ(InterlockedCompareExchange(&value, 9, 2), 2);
  EXPECT_EQ(value, 9);

  int a = 0, b = 0;
  void* volatile pointer = &a;
  EXPECT_EQ(InterlockedExchangePointer(&pointer, &b), &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &a), &b);
  EXPECT_EQ(pointer, &b);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &a, &b), &b);
  EXPECT_EQ(pointer, &a);
}

}  // namespace
