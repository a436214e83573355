// Threads. A thread handle is signalled once the thread's procedure has returned, so it can
// be waited on (Synchronization.h) with or without a time limit. Closing the handle does not
// stop the thread.
#pragma once

#include "platform/kernel/Synchronization.h"

#include <cstddef>

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

// Creation flag: the thread does not run its procedure until ResumeThread.
constexpr DWORD CREATE_SUSPENDED = 0x4;
// What GetExitCodeThread reports while the thread has not ended.
constexpr DWORD STILL_ACTIVE = 259;

// Priority levels, relative to the process.
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Starts `start` (parameter) on a new thread; its return value becomes the exit code. A stack
// size of 0 is the host's default; a smaller one than 256 KiB is raised to that (a small
// request is a commitment inside a larger reservation elsewhere; here it is the whole stack).
// The new thread's id goes to *threadId. Null (last error set) when the host refuses.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
// Takes one suspension away; the thread runs once none is left. The count before the call,
// or 0xFFFFFFFF for a handle that is not a thread.
DWORD ResumeThread(HANDLE thread);

// One of the THREAD_PRIORITY_ levels. Linux threads of the normal scheduling class have a
// nice value instead: lower levels raise it (always allowed); higher ones lower it only as
// far as the process may (its RLIMIT_NICE, or any amount with CAP_SYS_NICE). An unprivileged
// process usually may not lower it at all, so THREAD_PRIORITY_HIGHEST is then the nearest it
// can have: the process's own nice value, no worse than any other thread of it. Either way
// the level is kept and GetThreadPriority reports it.
BOOL SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN for a handle that is not a thread.
int GetThreadPriority(HANDLE thread);
// The nice value the host gave the thread for its level (see SetThreadPriority).
int ThreadNiceValue(HANDLE thread);

// STILL_ACTIVE while the thread runs (or waits to be resumed), then its exit code.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

DWORD GetCurrentThreadId();
void Sleep(DWORD milliseconds);
// Processors the calling process may run on (its affinity, so `taskset` narrows it); at
// least 1.
DWORD GetActiveProcessorCount();
