/*
 * Tests the reserve, commit, decommit, reset and release calls together with VirtualQuery:
 * reservations start on 64 KiB granules, commits are rounded to pages, decommitted pages come back
 * zeroed, and stray addresses or bad requests are refused.
 */
#include "platform/kernel/VirtualMemory.h"

#include "platform/kernel/ThreadLocal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(VirtualMemory, ReservationsLandOnGranuleBoundaries) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  EXPECT_EQ(info.dwPageSize, 4096u);
  // Several reservations in a row, each of 100000 bytes (not a multiple of the granule), must
  // still each start on a granule boundary.
  void* regions[8];
  for (void*& region : regions) {
    region = VirtualAlloc(nullptr, 100000, MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(region) % 65536, 0u);
  }
  for (void* region : regions) EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
}

TEST(VirtualMemory, CommitDecommitAndQuery) {
  auto* region = static_cast<char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(region, nullptr);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(region + 100, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
  // Memory that is reserved but not committed reports PAGE_NOACCESS.
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_NOACCESS));

  // A commit of 100 bytes at offset 4106 is widened to the whole page that holds it, so the
  // returned address is the page start, region + 4096.
  EXPECT_EQ(VirtualAlloc(region + 4096 + 10, 100, MEM_COMMIT, PAGE_READWRITE), region + 4096);
  region[4096] = 'x';
  ASSERT_EQ(VirtualQuery(region + 4200, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
  EXPECT_EQ(info.BaseAddress, region + 4096);
  EXPECT_EQ(info.RegionSize, 4096u);  // the committed page ends the mapping

  // Decommitted pages come back zero-filled.
  EXPECT_TRUE(VirtualFree(region + 4096, 4096, MEM_DECOMMIT));
  ASSERT_EQ(VirtualQuery(region + 4096, &info, sizeof(info)), sizeof(info));
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
  EXPECT_NE(VirtualAlloc(region + 4096, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
  EXPECT_EQ(region[4096], 0);
  // MEM_RESET on committed memory succeeds and leaves the memory committed and writable.
  EXPECT_NE(VirtualAlloc(region + 4096, 4096, MEM_RESET, PAGE_READWRITE), nullptr);
  region[4096] = 'y';  // still usable after a reset
  EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
}

TEST(VirtualMemory, StrayAddressesAndBadRequestsAreRefused) {
  char local = 0;
  struct Case {
    const char* name;
    bool refused;
  };
  auto* region = static_cast<char*>(VirtualAlloc(nullptr, 65536, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(region, nullptr);
  // Each call runs while the array is built, in order, so GetLastError below sees the error of the
  // last one, the PAGE_NOACCESS reservation.
  const Case cases[] = {
      {"release of an address inside a region", !VirtualFree(region + 4096, 0, MEM_RELEASE)},
      {"release of a stack address", !VirtualFree(&local, 0, MEM_RELEASE)},
      {"commit outside every region", VirtualAlloc(&local, 1, MEM_COMMIT, PAGE_READWRITE) == nullptr},
      {"commit past the region's end", VirtualAlloc(region + 60000, 10000, MEM_COMMIT, PAGE_READWRITE) == nullptr},
      {"decommit outside every region", !VirtualFree(&local, 1, MEM_DECOMMIT)},
      {"zero size", VirtualAlloc(nullptr, 0, MEM_RESERVE, PAGE_READWRITE) == nullptr},
      {"other protection", VirtualAlloc(nullptr, 10, MEM_RESERVE, PAGE_NOACCESS) == nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.refused) << c.name;
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(VirtualFree(region, 0, MEM_RELEASE));
  EXPECT_FALSE(VirtualFree(region, 0, MEM_RELEASE));  // released already
}

}  // namespace
