// TThreadObject: the base of every object that owns a thread. The thread runs the virtual
// Run; the owner's destructor waits for it unless the object destroys itself.
//
// By the time this base destructor waits, the subclass's part of the object is gone (and a
// thread that has not reached Run yet would call the base's). A subclass whose thread uses
// its members therefore stops the thread and waits for it in its own destructor.
#pragma once

#include "platform/kernel/Thread.h"

class TThreadObject {
 public:
  // Flag bits.
  static constexpr DWORD kWaitWhenDestroyed = 0x1;
  static constexpr DWORD kRunning = 0x4;          // the thread was created
  static constexpr DWORD kDestroyAfterRun = 0x8;  // the thread destroys the object (made with new)

  explicit TThreadObject(const char* name);
  TThreadObject(const TThreadObject&) = delete;
  TThreadObject& operator=(const TThreadObject&) = delete;
  // With kWaitWhenDestroyed, waits for the thread without a time limit.
  virtual ~TThreadObject();

  // The thread's work; its result is the thread's exit code.
  virtual DWORD Run();

  // Creates the thread (suspended: it waits for ResumeThread on Handle ()), with a priority
  // other than 0 set on it, and a stack size of 0 for the default. Whether it is running.
  bool Start(int priority, bool suspended, DWORD stackSize);
  // True when there is no thread or it ended within the time (INFINITE: no limit); the
  // handle is then closed. A time-out keeps the handle.
  bool Wait(DWORD milliseconds);

  DWORD Flags() const { return m_flags; }
  void SetFlags(DWORD flags) { m_flags = flags; }
  const char* Name() const { return m_name; }
  DWORD ThreadId() const { return m_threadId; }
  HANDLE Handle() const { return m_thread; }
  bool IsSuspended() const { return m_suspended; }

 private:
  static DWORD ThreadProcedure(LPVOID object);

  DWORD m_flags;
  const char* m_name;
  DWORD m_threadId = 0;
  HANDLE m_thread = nullptr;
  bool m_suspended = false;
};
