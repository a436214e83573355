/*
 * Enumerates a folder with opendir and readdir behind a handle that is a heap-allocated FindState.
 * FindFirstFileExA creates it, FindNextFileA advances it, and FindClose frees it together with its
 * DIR. Advance is the one place that filters names by pattern, skips names too long for cFileName
 * and fills the caller's record, either from stat or, in names-only mode, from the kind the
 * listing reports. GetFindDataForPath and GetFileIdentityA stat a single path with no handle.
 */
#include "platform/kernel/DirectoryEnum.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

struct FindState {
  DIR* dir;
  std::string pattern;
  // Set for "*" and "*.*", which skip NameMatches entirely, so "*.*" also lists names without a
  // dot.
  bool everything;
  bool namesOnly;
};

void FillNameAndKind(const char* name, bool directory, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof *data);
  DWORD attributes = 0;
  if (directory) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
  // FILE_ATTRIBUTE_NORMAL appears only alone, when no other bit applies.
  data->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  // The memset leaves the last byte zero, and Advance has already skipped longer names, so
  // cFileName is always terminated.
  std::strncpy(data->cFileName, name, MAX_PATH - 1);
}

void Fill(const struct stat& info, const char* name, WIN32_FIND_DATAA* data) {
  std::memset(data, 0, sizeof *data);
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if (name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  data->dwFileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
  data->ftCreationTime = FileTimeFromUnix(info.st_ctim.tv_sec, info.st_ctim.tv_nsec);
  data->ftLastAccessTime = FileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
  data->ftLastWriteTime = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  auto size = static_cast<std::uint64_t>(info.st_size);
  // Example: a size of 0x140000000 (5 GiB) gives high 1 and low 0x40000000.
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
  std::strncpy(data->cFileName, name, MAX_PATH - 1);
}

// Whether `name` matches `pattern`, where only '*' (any run) and '?' (one character) are
// wildcards; every other character, '[' and '\\' included, stands for itself.
bool NameMatches(const char* pattern, const char* name) {
  // Trace of "*.jpg" against "a.jpg": the star records resume at "a.jpg", and '.' fails on 'a'.
  // The star then takes one more character, and matching goes on from ".jpg" to the end.
  const char* star = nullptr;  // just after the last '*' met
  const char* resume = nullptr;  // where the name goes on when that '*' takes one more
  while (*name != 0) {
    if (*pattern == '*') {
      star = ++pattern;
      resume = name;
    } else if (*pattern != 0 && (*pattern == '?' || *pattern == *name)) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star;
      // Backtracking retries only from the last star met, widening its span by one character each
      // time a later character fails.
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// The next entry that matches and can be examined.
bool Advance(FindState* state, WIN32_FIND_DATAA* data) {
  int folder = dirfd(state->dir);
  while (dirent* entry = readdir(state->dir)) {
    const char* name = entry->d_name;
    if (std::strlen(name) >= MAX_PATH) continue;
    if (!state->everything && !NameMatches(state->pattern.c_str(), name)) continue;
    // For a regular file or a folder the listing already gives the kind, so no stat is needed.
    // Links and entries of unknown kind go through fstatat, which follows links, so a link to a
    // folder is reported as a folder.
    if (state->namesOnly && (entry->d_type == DT_REG || entry->d_type == DT_DIR)) {
      FillNameAndKind(name, entry->d_type == DT_DIR, data);
      return true;
    }
    struct stat info {};
    if (fstatat(folder, name, &info, 0) != 0) continue;  // gone, or a link to nowhere
    if (state->namesOnly) {
      FillNameAndKind(name, S_ISDIR(info.st_mode), data);
    } else {
      Fill(info, name, data);
    }
    return true;
  }
  return false;
}

}  // namespace

HANDLE FindFirstFileA(const char* search, WIN32_FIND_DATAA* data) {
  return FindFirstFileExA(search, FindExInfoStandard, data);
}

HANDLE FindFirstFileExA(const char* search, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAA* data) {
  if (search == nullptr || data == nullptr) return INVALID_HANDLE_VALUE;
  std::string text(search);
  std::size_t slash = text.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? text : text.substr(slash + 1);
  // A search ending in '/' has no pattern and is refused.
  if (pattern.empty()) return INVALID_HANDLE_VALUE;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return INVALID_HANDLE_VALUE;
  auto* state = new FindState{dir, pattern, pattern == "*" || pattern == "*.*",
                              level == FindExInfoNamesOnly};
  // The first entry is fetched before returning, so a folder with no match yields no handle and
  // its state is freed at once.
  if (!Advance(state, data)) {
    closedir(dir);
    delete state;
    return INVALID_HANDLE_VALUE;
  }
  return state;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE || data == nullptr) return FALSE;
  return Advance(static_cast<FindState*>(find), data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE find) {
  if (find == nullptr || find == INVALID_HANDLE_VALUE) return FALSE;
  auto* state = static_cast<FindState*>(find);
  closedir(state->dir);
  delete state;
  return TRUE;
}

BOOL GetFindDataForPath(const char* path, WIN32_FIND_DATAA* data) {
  if (path == nullptr || data == nullptr) return FALSE;
  struct stat info {};
  if (stat(path, &info) != 0) return FALSE;
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::size_t slash = text.find_last_of('/');
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  Fill(info, name.c_str(), data);
  return TRUE;
}

BOOL GetFileIdentityA(const char* path, FILE_IDENTITY* identity) {
  struct stat info {};
  // stat follows links, so a link and its target have the same identity.
  if (path == nullptr || identity == nullptr || stat(path, &info) != 0) return FALSE;
  identity->volume = static_cast<std::uint64_t>(info.st_dev);
  identity->index = static_cast<std::uint64_t>(info.st_ino);
  return TRUE;
}
