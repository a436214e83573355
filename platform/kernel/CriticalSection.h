// Critical sections: recursive locks owned by one thread at a time. The owning thread may
// enter again; it must leave as often as it entered.
#pragma once

#include "platform/kernel/Types.h"

#include <pthread.h>

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// TRUE when the section was free or already owned by the caller (and is now entered).
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);

// Holds a section for the span of a scope; a null section stands for no lock at all.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(LPCRITICAL_SECTION section) : m_section(section) {
    if (m_section != nullptr) EnterCriticalSection(m_section);
  }
  ~CriticalSectionGuard() {
    if (m_section != nullptr) LeaveCriticalSection(m_section);
  }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  LPCRITICAL_SECTION m_section;
};
