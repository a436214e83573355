// Per-thread contexts. Every thread the foundation starts, and the start-up thread, keeps a
// TThreadContext in one process-wide thread-local slot; the items in its list belong to the
// thread and go when it leaves.
#pragma once

#include "foundation/containers/TItemList.h"
#include "platform/kernel/ThreadLocal.h"

class TThreadContext {
 public:
  TThreadContext() = default;
  TThreadContext(const TThreadContext&) = delete;
  TThreadContext& operator=(const TThreadContext&) = delete;

  DWORD Value() const { return m_value; }
  void SetValue(DWORD value) { m_value = value; }
  // Owns its items: destroying the context destroys them.
  TItemList& Items() { return m_items; }

 private:
  DWORD m_value = 0;
  TItemList m_items{true};
};

// The slot's index, TLS_OUT_OF_INDEXES (-1) while it is not allocated.
DWORD ThreadSlot();
// Start-up: allocates the slot and enters the calling thread. False when no index is left.
bool AllocateThreadSlot();
// Exit: leaves the calling thread and frees the slot, when it is allocated.
void FreeThreadSlot();

// The calling thread's context, or null.
TThreadContext* CurrentThreadContext();
// Gives the calling thread a context unless it has one.
void EnterThread();
// Destroys the calling thread's context and its items, if it has one.
void LeaveThread();
