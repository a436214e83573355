// Files: the CreateFile role over open(2), and the calls on open files and on paths.
//
// Failing calls set the last error to the host's error number (errno): ENOENT for a missing
// file, EACCES for a permission refused, ENOSPC or EDQUOT for a full disk, and
// kErrorSharingViolation when another open holds the file in a way this one cannot share.
//
// Sharing is kept with advisory locks, between processes and between opens of one process:
// an open that shares nothing (share mode 0) holds the file alone, so any other open with
// data access fails while it lasts, and it fails itself while any such open lasts. Opens
// that share something coexist with each other.
#pragma once

#include "platform/kernel/FileTypes.h"
#include "platform/kernel/KernelObject.h"

#include <cerrno>

constexpr DWORD kErrorSharingViolation = EBUSY;
// The path names something other than a regular file or a folder (a pipe, a socket, a
// device): such things are never opened as files.
constexpr DWORD kErrorNotAFile = ENODEV;

// Access.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
// Sharing.
constexpr DWORD FILE_SHARE_READ = 0x1;
constexpr DWORD FILE_SHARE_WRITE = 0x2;
// Disposition.
constexpr DWORD CREATE_NEW = 1;         // fails when the file exists (EEXIST)
constexpr DWORD CREATE_ALWAYS = 2;      // creates or empties
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
// Flags. Overlapped and no-buffering opens behave as plain ones here; the access hints go
// to the host as advice.
constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;
constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;  // the file is unlinked at close

// Origins of SetFilePointer.
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFF;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

// Opens regular files only, following links: a folder fails with EISDIR, anything else
// (pipe, socket, device) with kErrorNotAFile, at once and without opening it. Attributes
// given at creation are accepted; the host keeps none of them with the file (a hidden file
// is one whose name begins with ".").
HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* bytesWritten,
               void* overlapped);
// The new position's low half (high half in *distanceHigh when given), or
// INVALID_SET_FILE_POINTER with the last error set.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD origin);
// Cuts or extends the file at the present position.
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh);
// The open file's descriptor, for calls that need it (the file mappings); -1 if none.
int FileDescriptor(HANDLE file);

// INVALID_FILE_ATTRIBUTES when the path cannot be examined.
DWORD GetFileAttributesA(const char* path);
// Only the read-only bit can change here: set, nobody may write the file; cleared, its owner
// may. The other bits are accepted and have no effect.
BOOL SetFileAttributesA(const char* path, DWORD attributes);
// Refuses (EACCES) a read-only file, as a file that nobody may write must not disappear
// silently either; a folder is refused with EISDIR.
BOOL DeleteFileA(const char* path);

// The size of a memory page: unbuffered transfers come in multiples of it.
DWORD GetPageSize();
