/*
 * Each thread is a ThreadState shared by its handle and the running thread. CreateThread passes a
 * heap copy of the shared pointer to Trampoline. Trampoline records the host thread id and
 * inherited nice value, then waits under the wait lock until no suspension is left. It runs the
 * procedure and finally marks the state ended, which makes the handle signalled. CreateThread
 * blocks until the id is recorded. Priority levels are stored as given and turned into nice values
 * relative to the inherited one.
 */
#include "platform/kernel/Thread.h"

#include "platform/kernel/Waitable.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::size_t kSmallestStack = 256 * 1024;

// Guarded by the wait lock.
class ThreadState : public kernel_wait::WaitState {
 public:
  bool IsSignaled() const override { return ended; }

  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  pid_t tid = 0;             // 0 until the thread has begun
  // Priority levels are offsets from this value, not from 0.
  int baseNice = 0;          // what it inherited from its creator
  int nice = 0;
  int priority = THREAD_PRIORITY_NORMAL;
  DWORD suspensions = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
};

void* Trampoline(void* argument) {
  // Trampoline takes the state and frees the heap copy. CreateThread deletes it only when
  // pthread_create fails, so it is freed exactly once.
  auto* handOver = static_cast<std::shared_ptr<ThreadState>*>(argument);
  std::shared_ptr<ThreadState> state(std::move(*handOver));
  delete handOver;
  std::unique_lock<std::mutex> held(kernel_wait::Lock());
  state->tid = gettid();
  // The tid is set before the change is reported, because CreateThread waits for a nonzero tid.
  // This also holds for a suspended thread.
  state->baseNice = state->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(state->tid));
  kernel_wait::Changed();
  // Stays here until ResumeThread brings the suspension count to 0.
  kernel_wait::Condition().wait(held, [&] { return state->suspensions == 0; });
  held.unlock();

  // The procedure runs without the wait lock, so waits and priority calls on the handle can
  // proceed.
  const DWORD exitCode = state->start(state->parameter);

  held.lock();
  state->ended = true;
  state->exitCode = exitCode;
  kernel_wait::Changed();
  return nullptr;
}

// Each level step is 5 nice units, and a higher level means a lower nice value. HIGHEST (2) gives
// -10 and LOWEST (-2) gives +10. IDLE and TIME_CRITICAL give ±40, which the caller's clamp turns
// into 19 or -20.
int NiceOffset(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 40;  // as low as the host goes
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -40;
  return -5 * priority;
}

// The nearest nice value to `wanted` that this process may give a thread now at `current`:
// raising is always allowed, lowering only down to 20 - RLIMIT_NICE (anything as root).
void ApplyNice(ThreadState& state, int wanted) {
  const id_t tid = static_cast<id_t>(state.tid);
  if (setpriority(PRIO_PROCESS, tid, wanted) == 0) {
    state.nice = wanted;
    return;
  }
  // Falls back on the RLIMIT_NICE soft limit r, which permits nice values down to 20 - r. For
  // example, r = 25 gives floor -5, so a wanted -10 becomes -5. With r = 0 the floor is 20,
  // nearest is not below the current value, and nothing changes.
  rlimit limit{};
  if (getrlimit(RLIMIT_NICE, &limit) == 0) {
    const rlim_t allowed = std::min<rlim_t>(limit.rlim_cur, 40);
    const int floor = 20 - static_cast<int>(allowed);
    const int nearest = std::max(wanted, floor);
    // The value is only ever moved lower here, so a refused lowering never raises the nice value.
    if (nearest < state.nice && setpriority(PRIO_PROCESS, tid, nearest) == 0) {
      state.nice = nearest;
    }
  }
}

std::shared_ptr<ThreadState> FindThread(HANDLE thread) {
  auto state = kernel_wait::Find<ThreadState>(thread);
  if (!state) SetLastError(ERROR_INVALID_HANDLE);
  return state;
}

}  // namespace

HANDLE CreateThread(void*, std::size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, DWORD* threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ThreadState>();
  state->start = start;
  state->parameter = parameter;
  state->suspensions = (creationFlags & CREATE_SUSPENDED) != 0 ? 1 : 0;

  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Nobody joins: the handle's state tells waiters that the thread has ended.
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  if (stackSize != 0) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // The size is raised to kSmallestStack and rounded up to whole pages. With 4096-byte pages,
    // 100000 becomes 262144 and 300000 becomes 303104 (74 pages).
    const std::size_t size = (std::max(stackSize, kSmallestStack) + page - 1) / page * page;
    pthread_attr_setstacksize(&attributes, size);
  }
  auto* handOver = new std::shared_ptr<ThreadState>(state);
  pthread_t thread;
  const int failure = pthread_create(&thread, &attributes, Trampoline, handOver);
  pthread_attr_destroy(&attributes);
  if (failure != 0) {
    delete handOver;
    // EAGAIN means the host lacks resources; any other failure is reported as a bad parameter.
    SetLastError(failure == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD id = 0;
  {
    // The id is the host's, known once the thread has begun.
    std::unique_lock<std::mutex> held(kernel_wait::Lock());
    kernel_wait::Condition().wait(held, [&] { return state->tid != 0; });
    id = static_cast<DWORD>(state->tid);
  }
  if (threadId != nullptr) *threadId = id;
  // The handle is made only after the thread has begun and recorded its id.
  return RegisterKernelObject(new kernel_wait::WaitableHandle(std::move(state)));
}

DWORD ResumeThread(HANDLE thread) {
  auto state = FindThread(thread);
  if (!state) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  const DWORD previous = state->suspensions;
  // A thread with no suspensions reports 0 and is left alone. Reaching 0 is reported so that
  // Trampoline can go on.
  if (previous > 0 && --state->suspensions == 0) kernel_wait::Changed();
  return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  auto state = FindThread(thread);
  if (!state) return FALSE;
  // The accepted levels are -2 through 2, plus IDLE (-15) and TIME_CRITICAL (15).
  const bool level = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
                     priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
  if (!level) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Under the lock the thread cannot end, so its id cannot have gone to another thread.
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  state->priority = priority;
  if (!state->ended) {
    // For example, with baseNice 0, HIGHEST asks for -10, and ApplyNice may settle higher. For an
    // ended thread only the level is stored.
    ApplyNice(*state, std::clamp(state->baseNice + NiceOffset(priority), -20, 19));
  }
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  auto state = FindThread(thread);
  if (!state) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  return state->priority;
}

int ThreadNiceValue(HANDLE thread) {
  auto state = FindThread(thread);
  if (!state) return 0;
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  return state->nice;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
  auto state = FindThread(thread);
  if (!state || exitCode == nullptr) return FALSE;
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  *exitCode = state->exitCode;
  return TRUE;
}

// This is the same gettid value that CreateThread writes to *threadId.
DWORD GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }

void Sleep(DWORD milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD GetActiveProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask comes first. If it is unavailable or empty, the online processor count is
  // used, and 1 if that also fails.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<DWORD>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<DWORD>(online) : 1;
}
