// Interim thread object for the background reader and writer, until the foundation's own
// thread objects land; same interface.
#pragma once

#include "platform/kernel/Synchronization.h"
#include "platform/kernel/Thread.h"

// Owns one thread whose body is the virtual Run; the destructor waits for it without a time limit
// before the handle goes.
class TThreadObject {
 public:
  explicit TThreadObject(const char* name) : m_name(name) {}
  virtual ~TThreadObject() { Wait(INFINITE); }
  TThreadObject(const TThreadObject&) = delete;
  TThreadObject& operator=(const TThreadObject&) = delete;

  // CREATE_SUSPENDED holds the thread until ResumeThread, a priority of 0 keeps the default, and
  // the result says whether a handle was obtained.
  bool Start(int priority, bool suspended, DWORD stackSize) {
    m_handle = CreateThread(nullptr, stackSize, &Procedure, this, suspended ? CREATE_SUSPENDED : 0,
                            &m_threadId);
    if (m_handle != nullptr && priority != 0) SetThreadPriority(m_handle, priority);
    return m_handle != nullptr;
  }
  // Any wait result other than a time-out closes the handle, so a later call returns true at once.
  bool Wait(DWORD milliseconds) {
    if (m_handle == nullptr) return true;
    if (WaitForSingleObject(m_handle, milliseconds) == WAIT_TIMEOUT) return false;
    CloseHandle(m_handle);
    m_handle = nullptr;
    return true;
  }
  bool IsRunning() const { return m_handle != nullptr; }

 protected:
  virtual DWORD Run() { return 0; }

 private:
  static DWORD Procedure(LPVOID object) { return static_cast<TThreadObject*>(object)->Run(); }
  const char* m_name;
  DWORD m_threadId = 0;
  HANDLE m_handle = nullptr;
};

struct TGate {
  HANDLE semaphore = nullptr;
  LONG count = 0;
};

// Takes the semaphore count times, each wait without limit, so it returns only after holding count
// units; a count of 0 or less returns at once.
inline void TakeAll(TGate& gate) {
  for (LONG i = 0; i < gate.count; ++i) WaitForSingleObject(gate.semaphore, INFINITE);
}
