/*
 * Converts Unix seconds and nanoseconds to 100-nanosecond ticks since 1601, split into two halves,
 * and compares such times by joining the halves again.
 */
#include "platform/kernel/FileTypes.h"

namespace {

std::uint64_t Value(const FILETIME* t) {
  return (std::uint64_t{t->dwHighDateTime} << 32) | t->dwLowDateTime;
}

// Seconds from 1601 to 1970.
constexpr std::int64_t kEpochDifference = 11644473600;

}  // namespace

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  std::uint64_t x = Value(a), y = Value(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

FILETIME FileTimeFromUnix(std::int64_t seconds, long nanoseconds) {
  std::int64_t since1601 = seconds + kEpochDifference;
  std::uint64_t ticks = 0;
  // Times at or before 1601 give zero ticks; otherwise, for example, seconds 0 and nanoseconds 250
  // give 116444736000000000 + 2 ticks, and the leftover 50 nanoseconds are dropped.
  if (since1601 > 0) {
    ticks = static_cast<std::uint64_t>(since1601) * 10000000u +
            static_cast<std::uint64_t>(nanoseconds / 100);
  }
  return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}
