// Events, semaphores and the waits on them (and on thread handles, see Thread.h).
//
// Objects are unnamed: a name is refused (null, ERROR_INVALID_PARAMETER). Time limits are in
// milliseconds, INFINITE for none; a limit of 0 only looks at the objects.
#pragma once

#include "platform/kernel/KernelObject.h"
#include "platform/kernel/ThreadLocal.h"

constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Results of the waits.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
// The most handles one WaitForMultipleObjects takes.
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

constexpr DWORD ERROR_TOO_MANY_POSTS = 298;  // a release past a semaphore's maximum

// A manual-reset event stays signalled until ResetEvent and lets every waiter through; an
// auto-reset one lets one waiter through and resets itself.
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
inline HANDLE CreateEvent(void* security, BOOL manualReset, BOOL initialState,
                          const char* name) {
  return CreateEventA(security, manualReset, initialState, name);
}
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// A semaphore is signalled while its count is above 0; each satisfied wait takes one count.
// Null (ERROR_INVALID_PARAMETER) unless 0 <= initialCount <= maximumCount and 0 < maximumCount.
HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, const char* name);
inline HANDLE CreateSemaphore(void* security, LONG initialCount, LONG maximumCount,
                              const char* name) {
  return CreateSemaphoreA(security, initialCount, maximumCount, name);
}
// Adds releaseCount (> 0) counts; a release that would pass the maximum changes nothing and
// fails with ERROR_TOO_MANY_POSTS. The count before the release goes to *previousCount.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// WAIT_OBJECT_0 once the object is signalled (taking what the wait takes), WAIT_TIMEOUT when
// the time ran out first, WAIT_FAILED (last error set) for a handle that cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits until one of the objects is signalled (WAIT_OBJECT_0 + the lowest such index) or,
// with waitAll, until all of them are at the same moment (WAIT_OBJECT_0), taking them all
// at once. WAIT_FAILED for a count of 0 or above MAXIMUM_WAIT_OBJECTS, a handle that cannot
// be waited on, or (with waitAll) a handle given twice.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                             DWORD milliseconds);
