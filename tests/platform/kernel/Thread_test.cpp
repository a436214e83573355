/*
 * Tests thread creation and handles on the POSIX host: the handle signals when the procedure
 * returns, threads can start suspended, closing a handle early leaves the thread running, stack
 * sizes are honoured, priority levels map onto per-thread nice values, and the processor count
 * follows the affinity mask. Record runs inside created threads and writes what it sees into a
 * Seen, which the test reads after waiting on the thread handle.
 */
#include "platform/kernel/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Returns its parameter's bits as the exit code; with the null used here, the code is 0.
DWORD ReturnParameter(LPVOID parameter) {
  return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
}

// Blocks until the event passed as the parameter is set, then exits with code 7, which the test
// reads back.
DWORD WaitForEvent(LPVOID event) {
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 7;
}

TEST(Thread, HandleIsSignalledWhenTheProcedureReturnsWithItsExitCode) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, WaitForEvent, event, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD code = 0;
  // The thread is still blocked on the unset event, so the handle is unsignalled and the exit code
  // reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
  CloseHandle(event);
}

// Filled in by Record on the created thread and read by the test thread after the wait; the fields
// are atomic because two threads touch them.
struct Seen {
  std::atomic<bool> ran{false};
  std::atomic<DWORD> id{0};
  std::atomic<std::size_t> stack{0};
  std::atomic<int> nice{0};
};

DWORD Record(LPVOID parameter) {
  auto* seen = static_cast<Seen*>(parameter);
  seen->id = GetCurrentThreadId();
  pthread_attr_t attributes;
  // pthread_getattr_np reports the stack size of the running thread; if it fails, stack stays 0.
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    std::size_t size = 0;
    pthread_attr_getstacksize(&attributes, &size);
    seen->stack = size;
    pthread_attr_destroy(&attributes);
  }
  // On Linux, getpriority with a thread id gives that thread's own nice value, not the process's.
  seen->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  seen->ran = true;
  return 0;
}

TEST(Thread, SuspendedStartRunsNothingUntilResumed) {
  Seen seen;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, Record, &seen, CREATE_SUSPENDED, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u) << "the id is known before the thread runs";
  EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(seen.ran);
  // ResumeThread returns the suspend count from before the call: 1 for a thread created suspended,
  // and 0 once it runs.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(seen.ran);
  EXPECT_EQ(seen.id, id);
  EXPECT_EQ(ResumeThread(thread), 0u) << "nothing left to resume";
  CloseHandle(thread);
  int notAThread = 0;
  // A pointer that is not a thread handle yields 0xFFFFFFFF, the failure value.
  EXPECT_EQ(ResumeThread(&notAThread), 0xFFFFFFFFu);
}

TEST(Thread, ClosingTheHandleLeavesTheThreadRunning) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Lives on the test's stack; the wait on done before returning keeps it valid while the thread
  // uses it.
  struct Pair {
    HANDLE event, done;
  } pair{event, done};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* handles = static_cast<Pair*>(p);
        WaitForSingleObject(handles->event, INFINITE);
        SetEvent(handles->done);
        return 0;
      },
      &pair, 0, nullptr);
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  CloseHandle(event);
  CloseHandle(done);
}

TEST(Thread, StackSizeIsHonouredAboveTheSmallest) {
  struct Case {
    std::size_t asked;
    std::size_t atLeast;
  };
  // 4u << 20 is 4 MiB and must be met in full; a request of 1 byte must still yield at least 256u
  // << 10, which is 256 KiB.
  for (Case c : {Case{4u << 20, 4u << 20}, Case{1, 256u << 10}}) {
    Seen seen;
    HANDLE thread = CreateThread(nullptr, c.asked, Record, &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_GE(seen.stack.load(), c.atLeast) << "asked " << c.asked;
    CloseHandle(thread);
  }
}

int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

// The nice value THREAD_PRIORITY_HIGHEST can have: ten below the creator's when the process
// may set that (tried on a thread of the test's own), else as far down as RLIMIT_NICE lets it
// (20 - the limit), and never above the creator's.
int HighestNice(int base) {
  // Ten below the creator, but not below -20, the lowest nice value.
  const int wanted = std::max(-20, base - 10);
  bool allowed = false;
  // Tried on a throwaway thread because setpriority with a thread id changes only that thread,
  // which leaves the test thread's nice value as it was.
  std::thread probe([&] {
    allowed = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), wanted) == 0;
  });
  probe.join();
  if (allowed) return wanted;
  rlimit limit{};
  getrlimit(RLIMIT_NICE, &limit);
  // An RLIMIT_NICE of r allows nice values down to 20 - r, and capping r at 40 keeps the floor at
  // -20 or above, even for RLIM_INFINITY. With base 0 and a limit of 25, the floor is -5 and the
  // result is -5; with a limit of 0, the floor is 20 and the result stays 0.
  const int floor = 20 - static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 40));
  return std::min(base, std::max(wanted, floor));
}

TEST(Thread, PrioritiesMapToNiceValuesAsFarAsTheProcessMay) {
  const int base = OwnNice();
  struct Case {
    int priority;
    int nice;
  };
  // Lowering the priority adds 5 or 10 to the creator's nice value, capped at 19, and idle always
  // maps to 19.
  const Case cases[] = {
      {THREAD_PRIORITY_NORMAL, base},
      {THREAD_PRIORITY_BELOW_NORMAL, std::min(19, base + 5)},
      {THREAD_PRIORITY_LOWEST, std::min(19, base + 10)},
      {THREAD_PRIORITY_IDLE, 19},
      {THREAD_PRIORITY_HIGHEST, HighestNice(base)},
  };
  for (const Case& c : cases) {
    Seen seen;
    // Created suspended so that the priority is set before Record reads its nice value.
    HANDLE thread = CreateThread(nullptr, 0, Record, &seen, CREATE_SUSPENDED, nullptr);
    ASSERT_TRUE(SetThreadPriority(thread, c.priority));
    EXPECT_EQ(GetThreadPriority(thread), c.priority);
    ResumeThread(thread);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_EQ(seen.nice.load(), c.nice) << "priority " << c.priority;
    // ThreadNiceValue still answers after the thread has ended, and it agrees with what the thread
    // saw.
    EXPECT_EQ(ThreadNiceValue(thread), seen.nice.load());
    CloseHandle(thread);
  }
}

TEST(Thread, RefusesWhatIsNotAPriorityOrAThread) {
  HANDLE thread = CreateThread(nullptr, 0, ReturnParameter, nullptr, CREATE_SUSPENDED, nullptr);
  // 5 is not a priority level, so it is refused and the level stays normal.
  EXPECT_FALSE(SetThreadPriority(thread, 5));
  EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL) << "unchanged";
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_FALSE(SetThreadPriority(event, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(event), THREAD_PRIORITY_ERROR_RETURN);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event, &code));
  ResumeThread(thread);
  WaitForSingleObject(thread, INFINITE);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST)) << "an ended thread keeps a level";
  CloseHandle(thread);
  CloseHandle(event);
  // A null start procedure yields no thread.
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
}

// The count follows the affinity the process was given, as `taskset -c 0` narrows it.
TEST(Thread, ActiveProcessorsFollowTheAffinity) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  // sched_getaffinity with pid 0 reads the calling thread's mask.
  EXPECT_EQ(GetActiveProcessorCount(), static_cast<DWORD>(CPU_COUNT(&saved)));
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(GetActiveProcessorCount(), 1u);
  // Restores the saved mask so that later tests see every CPU they had before.
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
