// Thread-local slots and the per-thread last error code.
//
// A slot index is allocated once for the process and then holds one pointer-sized value per
// thread, empty (null) until that thread stores something. The number of indices is fixed,
// so TlsAlloc can run out, as callers must be ready for.
#pragma once

#include "platform/kernel/Types.h"

// Last error codes used by the kernel stand-ins.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;

// The calling thread's last error code, set by the kernel stand-ins when a call fails.
DWORD GetLastError();
void SetLastError(DWORD code);

// Returned by TlsAlloc when every index is in use.
constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
// Indices available to the whole process.
constexpr DWORD TLS_SLOT_COUNT = 1024;

// Allocates an index; every thread's value for it starts empty.
DWORD TlsAlloc();
// Releases an index. Values other threads stored for it are forgotten; a later TlsAlloc
// that returns the same index starts empty on every thread. FALSE for an index not in use.
BOOL TlsFree(DWORD index);
// The calling thread's value. For an index not in use: null with ERROR_INVALID_PARAMETER;
// otherwise the last error is set to NO_ERROR, so an empty slot can be told from a failure.
LPVOID TlsGetValue(DWORD index);
// Stores the calling thread's value. FALSE (ERROR_INVALID_PARAMETER) for an index not in use.
BOOL TlsSetValue(DWORD index, LPVOID value);
