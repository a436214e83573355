/*
 * Fills MEMORYSTATUSEX from /proc/meminfo and falls back on sysconf page counts when the total or
 * the available figure is missing. It then derives the load, and the page-file figures as physical
 * memory plus swap.
 */
#include "platform/kernel/MemoryStatus.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Fields of /proc/meminfo in bytes; 0 for those that are missing.
struct MemInfo {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t free = 0;
  std::uint64_t swapTotal = 0;
  std::uint64_t swapFree = 0;
  bool hasAvailable = false;
};

MemInfo ReadMemInfo() {
  MemInfo info;
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (f == nullptr) {
    return info;
  }
  char line[256];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    char name[64];
    unsigned long long kb = 0;
    // Each line reads as a name, a colon and a kilobyte count; lines of any other shape are
    // skipped, and the count is turned into bytes below.
    if (std::sscanf(line, "%63[^:]: %llu", name, &kb) != 2) {
      continue;
    }
    const std::uint64_t bytes = static_cast<std::uint64_t>(kb) * 1024;
    if (std::strcmp(name, "MemTotal") == 0) {
      info.total = bytes;
    } else if (std::strcmp(name, "MemAvailable") == 0) {
      info.available = bytes;
      info.hasAvailable = true;
    } else if (std::strcmp(name, "MemFree") == 0) {
      info.free = bytes;
    } else if (std::strcmp(name, "SwapTotal") == 0) {
      info.swapTotal = bytes;
    } else if (std::strcmp(name, "SwapFree") == 0) {
      info.swapFree = bytes;
    }
  }
  std::fclose(f);
  return info;
}

}  // namespace

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX status) {
  if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
    return FALSE;
  }
  MemInfo info = ReadMemInfo();
  const long pageSize = sysconf(_SC_PAGESIZE);
  // With no MemTotal line, the total is the physical page count times the page size, or 0 when
  // sysconf reports nothing.
  if (info.total == 0 && pageSize > 0) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    info.total = pages > 0 ? static_cast<std::uint64_t>(pages) * pageSize : 0;
  }
  if (!info.hasAvailable) {
    // Kernels before 3.14 have no estimate: free pages are the floor.
    const long pages = pageSize > 0 ? sysconf(_SC_AVPHYS_PAGES) : 0;
    // MemFree is preferred to the sysconf count of available pages; when neither can be read,
    // available stays 0.
    info.available = info.free != 0    ? info.free
                     : pages > 0      ? static_cast<std::uint64_t>(pages) * pageSize
                                      : 0;
  }
  // Capping available at the total keeps the subtraction for the load from wrapping; for example,
  // total 8 GiB and available 2 GiB give a load of (8 - 2) * 100 / 8 = 75.
  if (info.total != 0 && info.available > info.total) {
    info.available = info.total;
  }
  status->ullTotalPhys = info.total;
  status->ullAvailPhys = info.available;
  status->dwMemoryLoad =
      info.total != 0 ? static_cast<DWORD>((info.total - info.available) * 100 / info.total) : 0;
  status->ullTotalPageFile = info.total + info.swapTotal;
  status->ullAvailPageFile = info.available + info.swapFree;
  return TRUE;
}
