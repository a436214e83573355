// The library's debug trace: printf-style text to the debug output in debug builds, nothing
// at all (not even the formatting) in release builds.
#pragma once

#if defined(NDEBUG)
#define ZorvexTrace(...) ((void)0)
#else
namespace zorvex {
void TraceFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
}
#define ZorvexTrace(...) ::zorvex::TraceFormat(__VA_ARGS__)
#endif
