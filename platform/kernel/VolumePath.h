// The mount point of the file system that holds a path: the role a drive root plays on
// systems with drive letters, used to name "the partition" in messages.
#pragma once

#include "platform/kernel/Types.h"

// Writes the mount point holding `path` (relative paths are taken from the current
// directory; parts that do not exist yet are ignored) into `buffer`. FALSE when it does not
// fit or nothing of the path can be examined.
BOOL GetVolumePathNameA(const char* path, char* buffer, DWORD capacity);
