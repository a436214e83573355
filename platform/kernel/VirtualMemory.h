// Regions of the process's address space taken straight from the system: reserved in
// allocation-granularity units, committed and decommitted page by page, released whole.
//
// Nothing here allocates memory through the C library: the foundation heaps stand on these
// calls and serve the C library's own allocations.
#pragma once

#include "platform/kernel/Types.h"

#include <cstddef>

constexpr DWORD MEM_COMMIT = 0x1000;
constexpr DWORD MEM_RESERVE = 0x2000;
constexpr DWORD MEM_DECOMMIT = 0x4000;
constexpr DWORD MEM_RELEASE = 0x8000;
constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_RESET = 0x80000;
constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

struct SYSTEM_INFO {
  DWORD dwPageSize;
  DWORD dwAllocationGranularity;
};

// Page size and allocation granularity (64 KB, the unit and alignment of every reservation).
void GetSystemInfo(SYSTEM_INFO* info);

// With a null address: reserves a region of `size` bytes (rounded up to whole pages) at an
// allocation-granularity boundary; with MEM_COMMIT too, the whole region is also committed,
// zero-filled and read-write. With an address inside a reserved region and MEM_COMMIT alone:
// commits the pages covering [address, address + size) read-write and returns the first
// page's address; pages that were decommitted come back zero-filled. Null with
// ERROR_NOT_ENOUGH_MEMORY when the system refuses, ERROR_INVALID_PARAMETER for anything else.
// MEM_RESET alone marks the committed pages of the range as holding nothing of interest: the
// system takes them back whenever it needs memory (they then read as zero), while they stay
// committed and usable.
LPVOID VirtualAlloc(LPVOID address, std::size_t size, DWORD allocationType, DWORD protect);

// MEM_RELEASE with size 0 gives a whole region back (`address` as VirtualAlloc returned it);
// MEM_DECOMMIT returns the pages covering [address, address + size) to the system, leaving
// them reserved and inaccessible. FALSE (ERROR_INVALID_PARAMETER) for an address outside
// every live region.
BOOL VirtualFree(LPVOID address, std::size_t size, DWORD freeType);

struct MEMORY_BASIC_INFORMATION {
  LPVOID BaseAddress;     // the page holding the address
  LPVOID AllocationBase;  // start of the mapping that holds it
  std::size_t RegionSize; // bytes from BaseAddress to the end of that mapping
  DWORD State;            // MEM_COMMIT (accessible), MEM_RESERVE (inaccessible) or MEM_FREE
  DWORD Protect;          // PAGE_READWRITE, PAGE_READONLY or PAGE_NOACCESS
};

// Describes the mapping that holds `address`, as the system's own map of the process lists
// it. Returns the size of the structure filled, or 0 when the map cannot be read.
std::size_t VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, std::size_t length);

// The fork handlers of whoever stands on these calls take the region table's lock last, so a
// child never inherits it held.
void LockVirtualMemoryForFork();
void UnlockVirtualMemoryAfterFork();
