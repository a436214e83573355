/*
 * Wraps a semaphore whose full count is the gate's size. Take and Give move one count, TakeAll
 * drains every count under m_takers, and GiveAll returns them all in one release.
 */
#include "foundation/threads/TGate.h"

TGate::TGate(LONG count)
    : m_semaphore(CreateSemaphoreA(nullptr, count, count, nullptr)), m_fullCount(count) {
  InitializeCriticalSection(&m_takers);
}

TGate::~TGate() {
  if (m_semaphore != nullptr) CloseHandle(m_semaphore);
  DeleteCriticalSection(&m_takers);
}

void TGate::Take() { WaitForSingleObject(m_semaphore, INFINITE); }

void TGate::Give() { ReleaseSemaphore(m_semaphore, 1, nullptr); }

void TakeAll(TGate& gate) {
  EnterCriticalSection(&gate.m_takers);
  for (LONG i = 0; i < gate.FullCount(); ++i) WaitForSingleObject(gate.Semaphore(), INFINITE);
  LeaveCriticalSection(&gate.m_takers);
}

void GiveAll(TGate& gate) { ReleaseSemaphore(gate.Semaphore(), gate.FullCount(), nullptr); }
