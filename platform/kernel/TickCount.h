// The millisecond tick count: time since the system started, in a 32-bit count that wraps
// to 0 after 2^32 - 1 (about 49.7 days). Differences of two readings taken less than that
// apart are right in unsigned 32-bit arithmetic across the wrap: later - earlier.
#pragma once

#include "platform/kernel/Types.h"

DWORD GetTickCount();

// Whether `now` has passed `deadline` (a reading plus a span under 2^31 ms), also when one of
// them lies past the wrap and the other before it, where a plain `deadline < now` is wrong.
inline bool TickCountPassed(DWORD now, DWORD deadline) {
  return static_cast<LONG>(now - deadline) > 0;
}

// Moves this process's tick count on by `bias` milliseconds (mod 2^32). Tests use it to run
// code across the wrap without waiting for it.
void SetTickCountBias(DWORD bias);
