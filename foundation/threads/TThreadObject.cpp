#include "foundation/threads/TThreadObject.h"

#include "foundation/threads/TThreadContext.h"
#include "platform/kernel/FileTypes.h"

TThreadObject::TThreadObject(const char* name)
    : m_flags(kWaitWhenDestroyed), m_name(name) {}

TThreadObject::~TThreadObject() {
  if ((m_flags & kWaitWhenDestroyed) != 0) {
    Wait(INFINITE);
  } else if (m_thread != nullptr) {
    // Not waited for (the thread is destroying its own object): the handle still goes.
    CloseHandle(m_thread);
    m_thread = nullptr;
  }
}

DWORD TThreadObject::Run() { return 0; }

bool TThreadObject::Start(int priority, bool suspended, DWORD stackSize) {
  m_suspended = suspended;
  // Always created held, and let go only once this object is complete: a thread let go at
  // once could end, and destroy its own object, while the fields below were being written.
  m_thread = CreateThread(nullptr, stackSize, ThreadProcedure, this, CREATE_SUSPENDED,
                          &m_threadId);
  if (m_thread == INVALID_HANDLE_VALUE) m_thread = nullptr;
  if (m_thread == nullptr) {
    m_flags &= ~kRunning;
    return false;
  }
  m_flags |= kRunning;
  if (priority != 0) SetThreadPriority(m_thread, priority);
  const bool running = true;
  if (!suspended) ResumeThread(m_thread);
  return running;
}

bool TThreadObject::Wait(DWORD milliseconds) {
  if (m_thread == nullptr) return true;
  if (WaitForSingleObject(m_thread, milliseconds) == WAIT_TIMEOUT) return false;
  CloseHandle(m_thread);
  m_thread = nullptr;
  return true;
}

DWORD TThreadObject::ThreadProcedure(LPVOID argument) {
  auto* object = static_cast<TThreadObject*>(argument);
  EnterThread();
  const DWORD result = object->Run();
  if ((object->m_flags & kDestroyAfterRun) != 0) {
    object->m_flags &= ~kWaitWhenDestroyed;
    delete object;
  }
  LeaveThread();
  return result;
}
