/*
 * Finds the mount point that holds a path. It makes the path absolute, resolves the deepest
 * existing prefix with realpath, then climbs parent directories for as long as stat reports the
 * same device as that prefix.
 */
#include "platform/kernel/VolumePath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// "/a/b" gives "/a"; "/a" and a name with no slash give "/".
std::string ParentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

BOOL GetVolumePathNameA(const char* path, char* buffer, DWORD capacity) {
  if (path == nullptr || buffer == nullptr || capacity == 0) return FALSE;
  std::string full(path);
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return FALSE;
    full = std::string(cwd) + "/" + full;
  }
  // The deepest part of the path that exists, with links resolved.
  std::string existing;
  // Walks upward until realpath succeeds; reaching "/" still unresolved means nothing of the path
  // can be examined.
  for (std::string probe = full;; probe = ParentOf(probe)) {
    char* resolved = realpath(probe.c_str(), nullptr);
    if (resolved != nullptr) {
      existing = resolved;
      std::free(resolved);
      break;
    }
    if (probe == "/") return FALSE;
  }
  struct stat info {};
  if (stat(existing.c_str(), &info) != 0) return FALSE;
  // Climb while the parent lies on the same device.
  std::string mount = existing;
  while (mount != "/") {
    std::string parent = ParentOf(mount);
    struct stat parentInfo {};
    // A change of device marks the mount boundary; a parent that cannot be stat'ed also stops the
    // climb.
    if (stat(parent.c_str(), &parentInfo) != 0 || parentInfo.st_dev != info.st_dev) break;
    mount = parent;
  }
  // Room is needed for the terminator too; on failure the buffer is left untouched.
  if (mount.size() + 1 > capacity) return FALSE;
  std::memcpy(buffer, mount.c_str(), mount.size() + 1);
  return TRUE;
}
