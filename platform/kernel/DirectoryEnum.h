// Directory enumeration: the find-first / find-next role over opendir, readdir and stat.
//
// The search text is a folder followed by a name pattern ("/pics/*.*", "/pics/a.jpg"): "*" and
// "*.*" list every entry ("." and ".." included, as they come); any other pattern is matched
// against the names with '*' and '?', case-sensitively as the host's names are. Entries that
// vanish or cannot be examined between listing and examination are passed over.
#pragma once

#include "platform/kernel/FileTypes.h"

#include <cstdint>

constexpr int MAX_PATH = 260;

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;  // FILE_ATTRIBUTE_DIRECTORY, _HIDDEN, _READONLY, or _NORMAL alone
  FILETIME ftCreationTime;  // the last status change: the host keeps no creation time
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  char cFileName[MAX_PATH];  // the host's names are at most 255 bytes
};

// How much of each entry an enumeration fills in.
enum FINDEX_INFO_LEVELS {
  FindExInfoStandard = 0,
  // Only the name and the directory and hidden attributes; size, times and the read-only
  // bit stay 0. Much faster where the folder listing tells the kind of each entry, as only
  // links and entries of unknown kind must then be examined one by one.
  FindExInfoNamesOnly = 2,
};

HANDLE FindFirstFileExA(const char* search, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAA* data);

// Starts an enumeration and fills `data` with its first entry. INVALID_HANDLE_VALUE when the
// folder cannot be read or nothing matches.
HANDLE FindFirstFileA(const char* search, WIN32_FIND_DATAA* data);
// The next entry; FALSE when there are no more.
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

// Fills find data for one path (what an enumeration would give for it); FALSE when the path
// cannot be examined.
BOOL GetFindDataForPath(const char* path, WIN32_FIND_DATAA* data);

// What a path names, links followed: two paths name the same file or folder exactly when
// their identities are equal (the device and the inode).
struct FILE_IDENTITY {
  std::uint64_t volume;
  std::uint64_t index;
  friend bool operator==(const FILE_IDENTITY&, const FILE_IDENTITY&) = default;
};
// FALSE when the path cannot be examined.
BOOL GetFileIdentityA(const char* path, FILE_IDENTITY* identity);
