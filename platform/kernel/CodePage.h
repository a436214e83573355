// Code-page conversion between the host's 8-bit text (UTF-8, the "ANSI code page" here) and
// 16-bit text (UTF-16).
//
// The conversion is lossless for any byte string, so every file name the system can list can
// also be opened again: a byte that does not belong to a valid UTF-8 sequence becomes the lone
// surrogate U+DC80..U+DCFF carrying that byte, and such a surrogate turns back into the byte.
// Other lone surrogates (never produced from bytes) are written in the 3-byte form that UTF-8
// would give them, so nothing is silently dropped.
#pragma once

#include "platform/kernel/Types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x00000001;

// Longest byte sequence of one character in a code page.
struct CPINFO {
  UINT MaxCharSize;
};

// The host's 8-bit code page: always CP_UTF8.
UINT GetACP();

// FALSE for a code page other than CP_ACP or CP_UTF8.
BOOL GetCPInfo(UINT codePage, CPINFO* info);

// Converts `byteCount` bytes (-1: up to and including the terminating zero) into 16-bit units.
// With `capacity` 0, returns the number of units needed and writes nothing. Otherwise writes
// at most `capacity` units and returns how many; returns 0 when they do not fit or the code
// page is unknown (nothing useful is written then).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* bytes, int byteCount,
                        char16_t* units, int capacity);

// Converts `unitCount` 16-bit units (-1: up to and including the terminating zero) into bytes,
// with the same capacity rules. `defaultChar` and `usedDefault` are accepted for the callers'
// sake: no character ever needs a default here, so *usedDefault is set to FALSE.
int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t* units, int unitCount,
                        char* bytes, int capacity, const char* defaultChar, BOOL* usedDefault);
