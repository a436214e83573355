// File mappings over mmap.
//
// Views map the file in place: what is written to a writable view reaches the file, and a
// view costs the pages that are read or written, not the size of the file. A read-only view
// survives the file being shortened by another program while it lasts: the pages the file
// no longer has read as zeros (see FileMapping.cpp). The process then has a SIGBUS handler
// of its own, which passes every other SIGBUS to the handler that was there before.
#pragma once

#include "platform/kernel/FileIo.h"

#include <cstddef>

using SIZE_T = std::size_t;

constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;

// A mapping of `file` of maximumHigh:maximumLow bytes (0: the file's size). A writable
// mapping larger than the file makes the file that large. Fails (EINVAL) for a mapping of
// size 0 and for a read-only mapping larger than the file. `name` must be null.
HANDLE CreateFileMappingA(HANDLE file, void* security, DWORD protection, DWORD maximumHigh,
                          DWORD maximumLow, const char* name);

// Maps `size` bytes (0: to the end of the mapping) from the offset, which must be a multiple
// of the page size. Null with the last error set on failure (EINVAL for a range outside the
// mapping, ENOMEM when address space runs out).
void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T size);
BOOL UnmapViewOfFile(const void* address);
