// The state behind handles that can be waited on (events, semaphores, threads). Shared by
// the kernel's own files only.
//
// All such states change under one process-wide lock and one condition, which every waiter
// sleeps on; a wait for several objects then sees them all at one moment, which is what
// lets a wait for all of them take them together. The handle holds a share of its state, a
// wait in progress holds another, so closing a handle that another thread waits on leaves
// that wait to end normally.
#pragma once

#include "platform/kernel/KernelObject.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace kernel_wait {

class WaitState {
 public:
  virtual ~WaitState() = default;
  // Both called with the lock held.
  virtual bool IsSignaled() const = 0;
  // What a satisfied wait does to the object: an auto-reset event resets, a semaphore
  // gives one count.
  virtual void Consume() {}
};

class WaitableHandle : public KernelObject {
 public:
  explicit WaitableHandle(std::shared_ptr<WaitState> state) : m_state(std::move(state)) {}
  const std::shared_ptr<WaitState>& State() const { return m_state; }

 private:
  std::shared_ptr<WaitState> m_state;
};

std::mutex& Lock();
std::condition_variable& Condition();
// Wakes every waiter to look again; called with the lock held after a state changed.
inline void Changed() { Condition().notify_all(); }

// The state of a live waitable handle of type T, or null (ERROR_INVALID_HANDLE).
template <typename T>
std::shared_ptr<T> Find(HANDLE handle) {
  std::shared_ptr<T> found;
  UseKernelObject(handle, [&found](KernelObject* object) {
    if (auto* waitable = dynamic_cast<WaitableHandle*>(object)) {
      found = std::dynamic_pointer_cast<T>(waitable->State());
    }
  });
  return found;
}

}  // namespace kernel_wait
