// Change notifications on a folder: a handle that is signalled once something of the kinds
// asked for changes in the folder, and stays signalled until FindNextChangeNotification asks
// for the next change. It says that something changed, not what: the owner lists the folder
// again. Built on inotify; a helper thread sleeps on the inotify descriptor, so nothing polls.
//
// Failures set the last error to the errno value (ENOENT, ENOTDIR, EACCES, ...), as the file
// calls do.
#pragma once

#include "platform/kernel/FileTypes.h"
#include "platform/kernel/Types.h"

// What a notification is for; any combination.
constexpr DWORD FILE_NOTIFY_CHANGE_FILE_NAME = 0x001;   // files created, deleted, renamed
constexpr DWORD FILE_NOTIFY_CHANGE_DIR_NAME = 0x002;    // folders created, deleted, renamed
constexpr DWORD FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004;  // permissions, owners, times set
constexpr DWORD FILE_NOTIFY_CHANGE_SIZE = 0x008;        // files written
constexpr DWORD FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010;  // files written

// A handle on `folder`, waited on like other handles (WaitForSingleObject and
// WaitForMultipleObjects); INVALID_HANDLE_VALUE when the folder cannot be watched. Only the
// folder itself is watched: inotify does not follow a tree, so watchSubtree TRUE is refused
// (EINVAL). The folder being deleted or moved away also signals the handle.
HANDLE FindFirstChangeNotificationA(const char* folder, BOOL watchSubtree, DWORD filter);
inline HANDLE FindFirstChangeNotification(const char* folder, BOOL watchSubtree, DWORD filter) {
  return FindFirstChangeNotificationA(folder, watchSubtree, filter);
}
// Clears the signal; changes from now on signal the handle again. FALSE (ERROR_INVALID_HANDLE)
// for a handle that is not a change notification.
BOOL FindNextChangeNotification(HANDLE handle);
// Closes the handle (as CloseHandle does).
BOOL FindCloseChangeNotification(HANDLE handle);

// For event loops that wait on descriptors: one that is readable while the handle is
// signalled. It belongs to the handle; -1 (ERROR_INVALID_HANDLE) for other handles.
int GetChangeNotificationDescriptor(HANDLE handle);
