/*
 * Compares GlobalMemoryStatusEx against the kernel's own /proc/meminfo figures, and checks that a
 * null or wrongly sized structure is refused.
 */
#include "platform/kernel/MemoryStatus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns the named /proc/meminfo field in bytes, or 0 when the file cannot be opened or has no
// such field. A line such as "MemTotal:  16384 kB" matches the prefix "MemTotal:", and strtoull
// skips the spaces and stops at " kB", giving 16384 * 1024 = 16777216.
std::uint64_t MemInfoBytes(const std::string& field) {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) {
    return 0;
  }
  char line[256];
  std::uint64_t bytes = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::string(line).rfind(field + ":", 0) == 0) {
      bytes = std::strtoull(line + field.size() + 1, nullptr, 10) * 1024;
      break;
    }
  }
  std::fclose(f);
  return bytes;
}

TEST(MemoryStatus, AvailableCountsWhatTheSystemGivesBack) {
  MEMORYSTATUSEX status;
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  const std::uint64_t available = MemInfoBytes("MemAvailable");
  ASSERT_GT(available, 0u) << "this host's /proc/meminfo has no MemAvailable";
  EXPECT_EQ(status.ullTotalPhys, MemInfoBytes("MemTotal"));
  // Memory moves between the two readings: within 3 %.
  EXPECT_GT(status.ullAvailPhys, available - available * 3 / 100);
  // With 1000000000 bytes available, the reported figure must lie strictly between 970000000 and
  // 1030000000.
  EXPECT_LT(status.ullAvailPhys, available + available * 3 / 100);
  EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
  EXPECT_LE(status.dwMemoryLoad, 100u);
  EXPECT_GE(status.ullTotalPageFile, status.ullTotalPhys);
}

TEST(MemoryStatus, WrongLengthOrNullIsRefused) {
  EXPECT_FALSE(GlobalMemoryStatusEx(nullptr));
  MEMORYSTATUSEX status;
  status.dwLength = 0;
  EXPECT_FALSE(GlobalMemoryStatusEx(&status));
  EXPECT_EQ(status.ullTotalPhys, 0u);
}

}  // namespace
