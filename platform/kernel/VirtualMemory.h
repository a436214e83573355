// Regions of the process's address space taken straight from the system, page-granular.
#pragma once

#include "platform/kernel/Types.h"

#include <cstddef>

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD PAGE_READWRITE = 0x04;

// Reserves and commits a zero-filled read-write region of at least `size` bytes (rounded up
// to whole pages). Only MEM_RESERVE | MEM_COMMIT with PAGE_READWRITE and a null address is
// offered. Null with ERROR_NOT_ENOUGH_MEMORY when the system refuses, or
// ERROR_INVALID_PARAMETER for anything else.
LPVOID VirtualAlloc(LPVOID address, std::size_t size, DWORD allocationType, DWORD protect);
// Gives a whole region back: `address` as VirtualAlloc returned it, size 0 and MEM_RELEASE.
// FALSE (ERROR_INVALID_PARAMETER) for anything that is not a live region.
BOOL VirtualFree(LPVOID address, std::size_t size, DWORD freeType);
