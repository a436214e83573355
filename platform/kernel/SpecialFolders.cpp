/*
 * Each query gets its text from the host (getcwd, the /proc/self/exe link, TMPDIR) and passes it
 * to CopyOut, which applies the shared buffer rule.
 */
#include "platform/kernel/SpecialFolders.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Empty text counts as failure, and a null buffer is treated like a small one. For example,
// "/tmp/" with capacity 5 returns 6 and writes nothing; with capacity 6 it is copied and 5 is
// returned.
DWORD CopyOut(const std::string& text, char* buffer, DWORD capacity) {
  if (text.empty()) return 0;
  if (buffer == nullptr || text.size() + 1 > capacity) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

}  // namespace

DWORD GetCurrentDirectoryA(DWORD capacity, char* buffer) {
  char path[PATH_MAX];
  if (getcwd(path, sizeof path) == nullptr) return 0;
  return CopyOut(path, buffer, capacity);
}

DWORD GetModuleFileNameA(HANDLE /*module*/, char* buffer, DWORD capacity) {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte is kept back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = 0;
  return CopyOut(path, buffer, capacity);
}

DWORD GetWindowsDirectoryA(char* buffer, DWORD capacity) { return CopyOut("/etc", buffer, capacity); }

DWORD GetTempPathA(DWORD capacity, char* buffer) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && *dir != 0) ? dir : "/tmp/";
  if (path.back() != '/') path += '/';
  return CopyOut(path, buffer, capacity);
}
