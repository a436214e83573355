#include "foundation/threads/TThreadContext.h"

#include <atomic>

namespace {

// Written at start-up and exit, read by every thread as it enters and leaves.
std::atomic<DWORD> g_slot{TLS_OUT_OF_INDEXES};

}  // namespace

DWORD ThreadSlot() { return g_slot.load(); }

bool AllocateThreadSlot() {
  const DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return false;
  g_slot.store(index);
  EnterThread();
  return true;
}

void FreeThreadSlot() {
  const DWORD index = g_slot.load();
  if (index == TLS_OUT_OF_INDEXES) return;
  LeaveThread();
  TlsFree(index);
  g_slot.store(TLS_OUT_OF_INDEXES);
}

TThreadContext* CurrentThreadContext() {
  return static_cast<TThreadContext*>(TlsGetValue(g_slot.load()));
}

void EnterThread() {
  if (CurrentThreadContext() != nullptr) return;
  auto* context = new TThreadContext;
  // Without a slot the thread runs without a context; the one just made must not leak.
  if (!TlsSetValue(g_slot.load(), context)) delete context;
}

void LeaveThread() {
  TThreadContext* context = CurrentThreadContext();
  if (context == nullptr) return;
  delete context;
  TlsSetValue(g_slot.load(), nullptr);
}
