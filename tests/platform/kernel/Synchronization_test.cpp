/*
 * Tests events, semaphores and the single and multiple waits on them, including timeouts, wake-ups
 * from other threads, closing a handle mid-wait, and refusal of bad arguments or the wrong kind of
 * object. Each test creates its own handles and closes them at the end, and failures are read back
 * through GetLastError.
 */
#include "platform/kernel/Synchronization.h"
#include "platform/kernel/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds on the monotonic steady clock since `since`, truncated by duration_cast, so 59.9 ms
// reads as 59.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// One parameter row: the reset mode, and the result expected from a second zero-timeout wait after
// a single SetEvent.
struct EventCase {
  BOOL manualReset;
  DWORD secondWait;  // after one SetEvent and one satisfied wait
};

class EventKinds : public testing::TestWithParam<EventCase> {};

TEST_P(EventKinds, ManualResetLetsEveryWaiterThroughAutoResetOne) {
  HANDLE event = CreateEventA(nullptr, GetParam().manualReset, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "created not signalled";
  ASSERT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A manual-reset event stays signalled after the first wait, so this one succeeds too; an
  // auto-reset event was cleared by that wait and times out.
  EXPECT_EQ(WaitForSingleObject(event, 0), GetParam().secondWait);
  ASSERT_TRUE(SetEvent(event));
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "reset takes the signal away";
  EXPECT_TRUE(CloseHandle(event));
}

INSTANTIATE_TEST_SUITE_P(Event, EventKinds,
                         testing::Values(EventCase{TRUE, WAIT_OBJECT_0},
                                         EventCase{FALSE, WAIT_TIMEOUT}),
                         [](const testing::TestParamInfo<EventCase>& info) {
                           // Gives the instances readable suffixes, such as
                           // Event/EventKinds.ManualResetLetsEveryWaiterThroughAutoResetOne/ManualReset.
                           return info.param.manualReset ? "ManualReset" : "AutoReset";
                         });

TEST(Event, CreatedSignalledWhenAsked) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);
  // Named events are refused: null comes back and the last error is ERROR_INVALID_PARAMETER.
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Wait, TimesOutNoEarlierThanItsLimit) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event, 60), WAIT_TIMEOUT);
  // Only the lower bound is checked, since how late the wait returns depends on scheduling.
  EXPECT_GE(ElapsedMs(start), 60);
  CloseHandle(event);
}

TEST(Wait, WakesWhenAnotherThreadSignals) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([&] {
    // The delay makes it likely that the main thread is already blocked in the INFINITE wait when
    // the event is set.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    SetEvent(event);
  });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "the wait took the auto-reset signal";
  CloseHandle(event);
}

TEST(Wait, HandleClosedDuringTheWaitLeavesTheWaitToItsEnd) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD result = 0;
  // The waiter blocks for up to 150 ms; closing the handle 30 ms in must not wake it, so it ends
  // with WAIT_TIMEOUT.
  std::thread waiter([&] { result = WaitForSingleObject(event, 150); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(CloseHandle(event));
  waiter.join();
  EXPECT_EQ(result, WAIT_TIMEOUT);
  // After the close, the same handle value is refused.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED) << "a closed handle cannot be waited on";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Semaphore, EachWaitTakesOneCountAndReleasesStopAtTheMaximum) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 2, 3, nullptr);
  ASSERT_NE(semaphore, nullptr);
  // Initial count 2, maximum 3: two zero-timeout waits bring the count to 0, and the third wait
  // times out.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 20), WAIT_TIMEOUT);

  LONG previous = -1;
  // Releasing 3 from a count of 0 reaches exactly the maximum, and the previous count of 0 is
  // reported.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  // One more would make 4, above the maximum of 3, so the release is refused without touching the
  // count or `previous`.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous)) << "past the maximum";
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(previous, 0) << "a refused release reports nothing";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT) << "the refused release added none";
  // A release of zero counts is refused.
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
  CloseHandle(semaphore);
}

TEST(Semaphore, RefusesImpossibleCounts) {
  struct Counts {
    LONG initial, maximum;
  };
  // Rows: a negative initial count, an initial count above the maximum, a zero maximum and a
  // negative maximum.
  for (Counts c : {Counts{-1, 2}, Counts{3, 2}, Counts{0, 0}, Counts{0, -1}}) {
    EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr)
        << c.initial << " of " << c.maximum;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Semaphore, WaitersWokenByOneReleaseOfSeveralCountsAllGetThrough) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 4, nullptr);
  DWORD results[3] = {};
  std::thread waiters[3];
  for (int i = 0; i < 3; ++i) {
    waiters[i] = std::thread([&, i] { results[i] = WaitForSingleObject(semaphore, 5000); });
  }
  // The pause gives the three waiters time to block before a single release of 3 counts.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ReleaseSemaphore(semaphore, 3, nullptr);
  for (auto& t : waiters) t.join();
  for (DWORD r : results) EXPECT_EQ(r, WAIT_OBJECT_0);
  // Each waiter took one of the three counts, so none is left.
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  CloseHandle(semaphore);
}

TEST(WaitForMultiple, AnyGivesTheLowestSignalledIndexAndTakesOnlyThatOne) {
  HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE second = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE third = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  const HANDLE handles[] = {first, second, third};
  // first is unsignalled, so index 1 is reported; being auto-reset, only second is cleared, and
  // third stays signalled for the next call.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
  // All three are now unsignalled, so the 30 ms limit runs out.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 30), WAIT_TIMEOUT);
  for (HANDLE h : handles) CloseHandle(h);
}

TEST(WaitForMultiple, AllTakesNothingUntilEveryObjectIsSignalled) {
  HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  const HANDLE handles[] = {event, semaphore};
  // The semaphore has no count, so wait-all times out, and it must not consume the event's signal
  // in the meantime.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 20), WAIT_TIMEOUT);
  // This wait takes the event's auto-reset signal, so SetEvent below restores it before the real
  // wait-all.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "the event was left signalled";
  SetEvent(event);

  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ReleaseSemaphore(semaphore, 1, nullptr);
  });
  // Wait-all succeeds once the releaser adds the semaphore's count; it reports WAIT_OBJECT_0 and
  // takes both objects.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 5000), WAIT_OBJECT_0);
  releaser.join();
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "both were taken together";
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
  for (HANDLE h : handles) CloseHandle(h);
}

TEST(WaitForMultiple, RefusesWhatCannotBeWaitedOn) {
  HANDLE event = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  int notAHandle = 0;
  const HANDLE twice[] = {event, event};
  const HANDLE stray[] = {event, &notAHandle};
  // The same handle twice is refused for wait-all with ERROR_INVALID_PARAMETER, but accepted for
  // wait-any.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0) << "twice is fine for any";
  // A pointer that is not a handle makes the whole wait fail with ERROR_INVALID_HANDLE.
  EXPECT_EQ(WaitForMultipleObjects(2, stray, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // A count of 0 and a count above MAXIMUM_WAIT_OBJECTS both fail.
  EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, 0), WAIT_FAILED);
  HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
  EXPECT_FALSE(SetEvent(semaphore)) << "a semaphore is not an event";
  EXPECT_FALSE(ReleaseSemaphore(event, 1, nullptr)) << "an event is not a semaphore";
  CloseHandle(semaphore);
  CloseHandle(event);
}

}  // namespace
