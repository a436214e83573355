#include "foundation/threads/TThreadObject.h"

#include "ThreadSlotGuard.h"
#include "foundation/threads/TThreadContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <pthread.h>

namespace {

// Runs until its event is set; tells what it saw.
class Blocked : public TThreadObject {
 public:
  explicit Blocked(DWORD exitCode = 0)
      : TThreadObject("Blocked"),
        m_release(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
        m_exitCode(exitCode) {}
  ~Blocked() override {
    Release();
    Wait(INFINITE);  // before the event goes
    CloseHandle(m_release);
  }
  void Release() { SetEvent(m_release); }
  DWORD Run() override {
    m_ran = true;
    m_hadContext = CurrentThreadContext() != nullptr;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      std::size_t size = 0;
      pthread_attr_getstacksize(&attributes, &size);
      m_stack = size;
      pthread_attr_destroy(&attributes);
    }
    WaitForSingleObject(m_release, INFINITE);
    return m_exitCode;
  }

  std::atomic<bool> m_ran{false};
  std::atomic<bool> m_hadContext{false};
  std::atomic<std::size_t> m_stack{0};

 private:
  HANDLE m_release;
  DWORD m_exitCode;
};

TEST(TThreadObject, NeverStartedObjectHasNoThreadAndGoesAtOnce) {
  auto* object = new TThreadObject("Idle");
  EXPECT_EQ(object->Flags(), TThreadObject::kWaitWhenDestroyed);
  EXPECT_STREQ(object->Name(), "Idle");
  EXPECT_EQ(object->Handle(), nullptr);
  EXPECT_EQ(object->ThreadId(), 0u);
  EXPECT_FALSE(object->IsSuspended());
  EXPECT_TRUE(object->Wait(0)) << "no thread counts as ended";
  delete object;  // must not wait for anything
}

TEST(TThreadObject, WaitZeroIsFalseWhileRunningAndTrueTwiceOnceEnded) {
  Blocked object(31);
  ASSERT_TRUE(object.Start(0, false, 0));
  EXPECT_NE(object.Flags() & TThreadObject::kRunning, 0u);
  EXPECT_NE(object.ThreadId(), 0u);
  EXPECT_FALSE(object.Wait(0));
  HANDLE handle = object.Handle();
  EXPECT_NE(handle, nullptr) << "a time-out keeps the handle";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(handle, &code)) << "and leaves it open";
  EXPECT_EQ(code, STILL_ACTIVE);

  object.Release();
  ASSERT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 31u) << "Run's result is the exit code";
  EXPECT_TRUE(object.Wait(0));
  EXPECT_EQ(object.Handle(), nullptr);
  EXPECT_FALSE(GetExitCodeThread(handle, &code)) << "the handle was closed";
  EXPECT_TRUE(object.Wait(0)) << "a second Wait";
}

TEST(TThreadObject, SuspendedStartRunsOnlyOnceResumed) {
  Blocked object;
  ASSERT_TRUE(object.Start(0, true, 0));
  EXPECT_TRUE(object.IsSuspended());
  EXPECT_FALSE(object.Wait(50));
  EXPECT_FALSE(object.m_ran);
  EXPECT_EQ(ResumeThread(object.Handle()), 1u);
  object.Release();
  EXPECT_TRUE(object.Wait(INFINITE));
  EXPECT_TRUE(object.m_ran);
}

TEST(TThreadObject, PriorityZeroLeavesTheThreadNormalOthersAreSet) {
  for (int priority : {0, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_LOWEST}) {
    Blocked object;
    ASSERT_TRUE(object.Start(priority, true, 0));
    EXPECT_EQ(GetThreadPriority(object.Handle()), priority);
    if (priority == 0) {
      Blocked reference;
      ASSERT_TRUE(reference.Start(THREAD_PRIORITY_NORMAL, true, 0));
      EXPECT_EQ(ThreadNiceValue(object.Handle()), ThreadNiceValue(reference.Handle()));
      ResumeThread(reference.Handle());
    }
    ResumeThread(object.Handle());
  }
}

TEST(TThreadObject, StackSizeReachesTheThread) {
  Blocked object;
  ASSERT_TRUE(object.Start(0, false, 8u << 20));
  object.Release();
  ASSERT_TRUE(object.Wait(INFINITE));
  EXPECT_GE(object.m_stack.load(), std::size_t{8u << 20});
}

TEST(TThreadObject, DestructorWaitsForTheThread) {
  // Run has begun and uses nothing of the object any more, as a subclass arranges before its
  // part of the object goes.
  std::atomic<bool> finished{false};
  HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  class Slow : public TThreadObject {
   public:
    Slow(std::atomic<bool>* finished, HANDLE entered)
        : TThreadObject("Slow"), m_finished(finished), m_entered(entered) {}
    DWORD Run() override {
      std::atomic<bool>* finished = m_finished;
      SetEvent(m_entered);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      *finished = true;
      return 0;
    }

   private:
    std::atomic<bool>* m_finished;
    HANDLE m_entered;
  };
  {
    Slow object(&finished, entered);
    ASSERT_TRUE(object.Start(0, false, 0));
    ASSERT_EQ(WaitForSingleObject(entered, 5000), WAIT_OBJECT_0);
  }
  EXPECT_TRUE(finished) << "the destructor returned before Run ended";
  CloseHandle(entered);
}

// Threads of this process that have not ended yet.
std::size_t ThreadsOfThisProcess() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    ++count;
  }
  return count;
}

// Destroys itself when Run returns; tells on which thread and when.
class SelfDestroying : public TThreadObject {
 public:
  SelfDestroying(HANDLE gone, std::atomic<DWORD>* destroyedOn)
      : TThreadObject("SelfDestroying"), m_gone(gone), m_destroyedOn(destroyedOn) {
    SetFlags(Flags() | kDestroyAfterRun);
  }
  ~SelfDestroying() override {
    *m_destroyedOn = GetCurrentThreadId();
    SetEvent(m_gone);
  }
  DWORD Run() override { return 0; }

 private:
  HANDLE m_gone;
  std::atomic<DWORD>* m_destroyedOn;
};

TEST(TThreadObject, SelfDestroyingObjectEndsItsOwnLifeAndHandle) {
  HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<DWORD> destroyedOn{0};
  auto* object = new SelfDestroying(gone, &destroyedOn);
  ASSERT_TRUE(object->Start(0, true, 0));
  const DWORD threadId = object->ThreadId();
  HANDLE handle = object->Handle();
  ResumeThread(handle);
  // From here on the object belongs to its thread.
  ASSERT_EQ(WaitForSingleObject(gone, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(destroyedOn.load(), threadId);
  DWORD code = 0;
  bool handleOpen = true;
  for (int i = 0; i < 500 && handleOpen; ++i) {
    handleOpen = GetExitCodeThread(handle, &code) != FALSE;
    if (handleOpen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(handleOpen) << "the object's thread handle was left open";
  CloseHandle(gone);
}

TEST(TThreadObject, SelfDestroyingObjectStartedRunningIsNotTouchedAfterwards) {
  // Started at once, Run ends at once: Start must not write to the object after letting the
  // thread go (the sanitizers see the use after free).
  // A first thread of any kind may start helpers of the run-time (ThreadSanitizer's own, for
  // one) that stay; counted after it, only the test's threads come and go.
  std::thread([] {}).join();
  const std::size_t threadsBefore = ThreadsOfThisProcess();
  for (int i = 0; i < 20; ++i) {
    HANDLE gone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> destroyedOn{0};
    EXPECT_TRUE((new SelfDestroying(gone, &destroyedOn))->Start(THREAD_PRIORITY_LOWEST, false, 0));
    ASSERT_EQ(WaitForSingleObject(gone, 5000), WAIT_OBJECT_0);
    CloseHandle(gone);
  }
  // The threads leave their contexts just after destroying their objects; with the start-up
  // slot allocated, a process that ended first would free the slot under them and lose the
  // contexts. Their objects are gone, so the process's own thread list is what is waited on.
  for (int i = 0; i < 500 && ThreadsOfThisProcess() > threadsBefore; ++i) Sleep(10);
  EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

TEST(TThreadObject, ThreadsRunWithAContextOfTheirOwn) {
  ThreadSlotGuard slot;
  Blocked object;
  ASSERT_TRUE(object.Start(0, false, 0));
  object.Release();
  ASSERT_TRUE(object.Wait(INFINITE));
  EXPECT_TRUE(object.m_hadContext);
}

}  // namespace
