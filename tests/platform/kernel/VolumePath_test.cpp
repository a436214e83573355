/*
 * Tests GetVolumePathNameA against mount points identified through stat device numbers.
 */
#include "platform/kernel/VolumePath.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace {

// Returns the device number of path; a failed stat records a test failure and yields 0.
dev_t DeviceOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
  return info.st_dev;
}

TEST(VolumePath, FindsTheMountPointHoldingAPath) {
  char mount[4096];
  ASSERT_TRUE(GetVolumePathNameA("/", mount, sizeof mount));
  EXPECT_STREQ(mount, "/");
  ASSERT_TRUE(GetVolumePathNameA("/proc/self/status", mount, sizeof mount));
  // /proc/self/status lies on the procfs mounted at /proc.
  EXPECT_STREQ(mount, "/proc");

  // A part that does not exist yet is taken from the folder that does.
  ASSERT_TRUE(GetVolumePathNameA("/tmp/no/such/file", mount, sizeof mount));
  std::string found = mount;
  EXPECT_EQ(DeviceOf(found), DeviceOf("/tmp"));
  // The result is a mount point when its parent lies on another device; for "/mnt" the parent text
  // is empty and becomes "/".
  if (found != "/") {
    std::string parent = found.substr(0, found.find_last_of('/'));
    EXPECT_NE(DeviceOf(parent.empty() ? "/" : parent), DeviceOf(found));
  }
  // Three bytes cannot hold "/proc" and its terminator.
  EXPECT_FALSE(GetVolumePathNameA("/proc/self", mount, 3));
  EXPECT_FALSE(GetVolumePathNameA(nullptr, mount, sizeof mount));
}

}  // namespace
