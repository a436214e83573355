// TBroadcaster delivers events to the TListeners registered with it, keyed by event code.
// "GlobalFileNotifier" is the process-wide one: every TFile close is broadcast to it with
// event code 0 and the file as subject.
#pragma once

#include "foundation/containers/THashTable.h"
#include "platform/kernel/CriticalSection.h"

#include <cstdint>
#include <memory>

class TBroadcaster;

// A subject or event value: a file object for file events, any 32-bit value otherwise.
using TEventValue = std::uintptr_t;

class TListener : public THashItem {
 public:
  TListener() = default;
  TListener(LONG eventCode, TEventValue subject) : m_eventCode(eventCode), m_subject(subject) {}

  LONG EventCode() const { return m_eventCode; }
  TEventValue Subject() const { return m_subject; }
  bool IsEnabled() const { return m_enabled != 0; }
  void SetEnabled(bool enabled) { m_enabled = enabled ? 1 : 0; }
  // Always 0.
  DWORD Reserved() const { return m_reserved; }

  // 0 when the event codes are equal and, unless the argument is 1, the subjects too.
  int Compare(const TRootObject* other, TCompareArgument argument) const override;
  DWORD Hash() const override { return static_cast<DWORD>(m_eventCode); }

  // Reserved for subclasses; nothing in the base.
  virtual void Attach(TEventValue first, TEventValue second);
  virtual void Notify(TEventValue subject, TEventValue value1, TEventValue value2,
                      TEventValue value3, TBroadcaster* broadcaster, TEventValue value4);

 private:
  LONG m_eventCode = 0;
  TEventValue m_subject = 0;
  DWORD m_reserved = 0;
  BYTE m_enabled = 1;
};

class TBroadcaster {
 public:
  // The listener table gets the size hint and owns its listeners; the lock exists only when
  // asked for.
  TBroadcaster(const char* name, int sizeHint, bool withLock);
  ~TBroadcaster();
  TBroadcaster(const TBroadcaster&) = delete;
  TBroadcaster& operator=(const TBroadcaster&) = delete;

  const char* Name() const { return m_name; }
  bool HasLock() const { return m_lock != nullptr; }
  const THashTable& Listeners() const { return m_listeners; }
  // Always 0.
  DWORD Reserved() const { return m_reserved; }

  // Takes ownership. Not locked: must not overlap a broadcast.
  void Subscribe(TListener* listener) { m_listeners.Add(listener); }
  // Detaches without destroying; the caller owns the listener again.
  TListener* Unsubscribe(TListener* listener) {
    return static_cast<TListener*>(m_listeners.Remove(listener));
  }

  // Notifies every enabled listener of the event code, whatever subject it was registered
  // with. A listener that throws ends this broadcast; the exception goes no further.
  void Broadcast(LONG eventCode, TEventValue subject, TEventValue value1, TEventValue value2,
                 TEventValue value3, TEventValue value4);

 private:
  struct LockDeleter {
    void operator()(CRITICAL_SECTION* section) const;
  };

  const char* m_name;
  THashTable m_listeners;
  std::unique_ptr<CRITICAL_SECTION, LockDeleter> m_lock;
  DWORD m_reserved = 0;
};

// The process-wide file notifier, made at start-up (no lock: files are closed on the
// application's thread). Null once it has been destroyed at exit, so that files closed by
// later static destructors are simply not announced.
TBroadcaster* GlobalFileNotifier();
