// Debug output: text meant for a developer watching the program, never for its user.
// Written to standard error only when the environment variable PICTAVO_DEBUG is set;
// silent otherwise.
#pragma once

#include "platform/kernel/Types.h"

using LPCSTR = const char*;

void OutputDebugStringA(LPCSTR text);

// Whether debug output goes anywhere; lets callers skip formatting text nobody will see.
bool DebugOutputEnabled();
