// The multimedia-I/O file calls, as buffered standard-library streams. Sharing follows the
// file calls' rule: MMIO_EXCLUSIVE holds the file alone, the deny modes share it.
// Failures set the last error to the host's error number.
#pragma once

#include "platform/kernel/KernelObject.h"

using HMMIO = HANDLE;

constexpr DWORD MMIO_READ = 0x00000000;
constexpr DWORD MMIO_WRITE = 0x00000001;
constexpr DWORD MMIO_READWRITE = 0x00000002;
constexpr DWORD MMIO_EXCLUSIVE = 0x00000010;
constexpr DWORD MMIO_DENYWRITE = 0x00000020;
constexpr DWORD MMIO_DENYREAD = 0x00000030;
constexpr DWORD MMIO_DENYNONE = 0x00000040;
constexpr DWORD MMIO_CREATE = 0x00001000;
constexpr DWORD MMIO_ALLOCBUF = 0x00010000;

// Origins of mmioSeek.
constexpr int SEEK_SET_ORIGIN = 0;
constexpr int SEEK_CUR_ORIGIN = 1;
constexpr int SEEK_END_ORIGIN = 2;

// `info` must be null. Null on failure.
HMMIO mmioOpenA(const char* path, void* info, DWORD flags);
// Bytes read (0 at the end), or -1.
LONG mmioRead(HMMIO file, char* buffer, LONG count);
// Bytes written, or -1.
LONG mmioWrite(HMMIO file, const char* buffer, LONG count);
// The new position, or -1.
LONG mmioSeek(HMMIO file, LONG offset, int origin);
// 0 on success.
UINT mmioClose(HMMIO file, UINT flags);
