/*
 * Maps the critical-section calls onto recursive pthread mutexes. Check aborts the process when
 * set-up, entering or leaving fails, so callers never see an error code.
 */
#include "platform/kernel/CriticalSection.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A lock that cannot be set up or taken leaves the process in no state worth continuing.
void Check(int result, const char* what) {
  if (result != 0) {
    std::fprintf(stderr, "critical section: %s failed (%d)\n", what, result);
    std::abort();
  }
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  Check(pthread_mutexattr_init(&attributes), "attribute set-up");
  // The recursive type lets the owning thread enter again without deadlocking, and each entry then
  // needs its own leave.
  Check(pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE), "recursive type");
  Check(pthread_mutex_init(&section->mutex, &attributes), "initialisation");
  pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_destroy(&section->mutex);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  Check(pthread_mutex_lock(&section->mutex), "enter");
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  // Any nonzero result, as when another thread owns the mutex, gives FALSE without waiting.
  return pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  Check(pthread_mutex_unlock(&section->mutex), "leave");
}
