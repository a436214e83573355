// The resident memory of this process, from /proc/self/statm, for tests that bound what an
// operation costs in memory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <fstream>

inline std::uint64_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}
