// The platform's answers about where things are: the current directory, the program file,
// the system folder and the folder for temporary files. Each call writes a zero-terminated
// 8-bit text into the caller's buffer and returns its length; when the buffer is too small it
// writes nothing and returns the size needed (terminator included); 0 means failure.
#pragma once

#include "platform/kernel/Types.h"

DWORD GetCurrentDirectoryA(DWORD capacity, char* buffer);
// The full name of the running program file. `module` names the module; the program has one.
DWORD GetModuleFileNameA(HANDLE module, char* buffer, DWORD capacity);
// The folder in the role of the system directory. This host has none; its nearest equivalent
// is /etc, where the system keeps its own settings.
DWORD GetWindowsDirectoryA(char* buffer, DWORD capacity);
// TMPDIR when it is set and not empty, else "/tmp/"; always ends with a "/".
DWORD GetTempPathA(DWORD capacity, char* buffer);
