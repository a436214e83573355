// The host's memory, as the system reports it.
#pragma once

#include <cstdint>

#include "platform/kernel/Types.h"

using DWORDLONG = std::uint64_t;

struct MEMORYSTATUSEX {
  DWORD dwLength = sizeof(MEMORYSTATUSEX);
  DWORD dwMemoryLoad = 0;  // per cent of physical memory in use
  DWORDLONG ullTotalPhys = 0;
  // Physical memory that can be had without swapping: free pages and the file cache and
  // other memory the system gives back on demand (Linux's MemAvailable), not free pages
  // alone.
  DWORDLONG ullAvailPhys = 0;
  // Physical memory and swap together.
  DWORDLONG ullTotalPageFile = 0;
  DWORDLONG ullAvailPageFile = 0;
};
using LPMEMORYSTATUSEX = MEMORYSTATUSEX*;

// Fills in the status; FALSE when status is null or its dwLength is not the structure's size.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status);
