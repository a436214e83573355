/*
 * Events and semaphores are WaitState objects behind kernel handles. Every test and change of
 * their state happens under the single kernel_wait lock. A change that can satisfy a waiter is
 * reported through kernel_wait::Changed. WaitForMultipleObjects first resolves every handle to a
 * shared state and checks the list. Wait then loops: it tests with TrySatisfy and sleeps on the
 * shared condition until satisfied or past the deadline. Holding shared pointers keeps each state
 * alive for the whole wait.
 */
#include "platform/kernel/Synchronization.h"

#include "platform/kernel/Waitable.h"

#include <chrono>
#include <optional>
#include <vector>

namespace kernel_wait {

std::mutex& Lock() {
  static std::mutex* lock = new std::mutex;  // waits may run while static objects go away
  return *lock;
}

std::condition_variable& Condition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

}  // namespace kernel_wait

namespace {

using kernel_wait::WaitState;

// Consume is what a satisfied wait does to the event. An auto-reset event clears itself; a
// manual-reset one stays signalled, so every waiter gets through.
class EventState : public WaitState {
 public:
  EventState(bool manualReset, bool signaled) : m_manualReset(manualReset), m_signaled(signaled) {}
  bool IsSignaled() const override { return m_signaled; }
  void Consume() override {
    if (!m_manualReset) m_signaled = false;
  }
  void Set(bool signaled) { m_signaled = signaled; }

 private:
  const bool m_manualReset;
  bool m_signaled;
};

class SemaphoreState : public WaitState {
 public:
  SemaphoreState(LONG count, LONG maximum) : m_count(count), m_maximum(maximum) {}
  bool IsSignaled() const override { return m_count > 0; }
  void Consume() override { --m_count; }
  // False when the release would pass the maximum.
  bool Release(LONG count, LONG* previous) {
    // Comparing against m_maximum - m_count rather than adding first avoids overflowing m_count.
    // For example, with maximum 3 and count 2, a release of 1 succeeds (previous 2, now 3), while
    // a release of 2 fails and changes nothing.
    if (count <= 0 || count > m_maximum - m_count) return false;
    if (previous != nullptr) *previous = m_count;
    m_count += count;
    return true;
  }

 private:
  LONG m_count;
  const LONG m_maximum;
};

HANDLE Register(std::shared_ptr<WaitState> state) {
  return RegisterKernelObject(new kernel_wait::WaitableHandle(std::move(state)));
}

// Only setting is reported, because a reset can satisfy no waiter. The handle is looked up before
// taking the wait lock.
BOOL SetEventState(HANDLE event, bool signaled) {
  auto state = kernel_wait::Find<EventState>(event);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  state->Set(signaled);
  if (signaled) kernel_wait::Changed();
  return TRUE;
}

// The lowest index of a signalled object (or 0 when all are and all are wanted), consuming
// what a satisfied wait consumes; nothing when the wait is not satisfied yet.
std::optional<DWORD> TrySatisfy(const std::vector<std::shared_ptr<WaitState>>& states,
                                bool waitAll) {
  // All objects are tested before any is consumed, so a partly ready set takes nothing.
  if (waitAll) {
    for (const auto& state : states) {
      if (!state->IsSignaled()) return std::nullopt;
    }
    for (const auto& state : states) state->Consume();
    return 0;
  }
  // Only the first signalled object is consumed; later ones are left for other waiters.
  for (DWORD i = 0; i < states.size(); ++i) {
    if (states[i]->IsSignaled()) {
      states[i]->Consume();
      return i;
    }
  }
  return std::nullopt;
}

DWORD Wait(const std::vector<std::shared_ptr<WaitState>>& states, bool waitAll,
           DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so wake-ups that find nothing do not stretch the wait. With a
  // limit of 0 it has already passed, so the objects are only looked at.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock<std::mutex> held(kernel_wait::Lock());
  for (;;) {
    if (std::optional<DWORD> index = TrySatisfy(states, waitAll)) {
      // Taking a semaphore count or resetting an event can matter to no other waiter, so
      // nobody is woken here.
      return WAIT_OBJECT_0 + *index;
    }
    if (milliseconds == INFINITE) {
      kernel_wait::Condition().wait(held);
    } else if (kernel_wait::Condition().wait_until(held, deadline) == std::cv_status::timeout) {
      std::optional<DWORD> index = TrySatisfy(states, waitAll);
      return index ? WAIT_OBJECT_0 + *index : WAIT_TIMEOUT;
    }
  }
}

}  // namespace

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, const char* name) {
  if (name != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(std::make_shared<EventState>(manualReset != FALSE, initialState != FALSE));
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }

BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateSemaphoreA(void*, LONG initialCount, LONG maximumCount, const char* name) {
  // A maximum of 0 or less, or an initial count outside 0..maximum, is refused.
  if (name != nullptr || maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Register(std::make_shared<SemaphoreState>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  auto state = kernel_wait::Find<SemaphoreState>(semaphore);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A non-positive count gets its own error, distinct from ERROR_TOO_MANY_POSTS.
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(kernel_wait::Lock());
  if (!state->Release(releaseCount, previousCount)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  kernel_wait::Changed();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // One handle in an any-of wait, so success is always WAIT_OBJECT_0.
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<WaitState>> states;
  states.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // Any waitable state is accepted here: events, semaphores and thread handles.
    auto state = kernel_wait::Find<WaitState>(handles[i]);
    if (!state) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // With waitAll, the same state listed twice would be consumed twice, for example taking two
    // counts from a semaphore. States are therefore compared, not handle values.
    if (waitAll) {
      for (const auto& earlier : states) {
        if (earlier == state) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    states.push_back(std::move(state));
  }
  return Wait(states, waitAll != FALSE, milliseconds);
}
