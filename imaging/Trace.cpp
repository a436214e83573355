/*
 * In debug builds, formats printf-style trace text and sends it to the debug output when that
 * output is enabled.
 */
#include "imaging/Trace.h"

#include "platform/kernel/DebugOutput.h"

#include <cstdarg>
#include <cstdio>

#if !defined(NDEBUG)
namespace zorvex {

void TraceFormat(const char* format, ...) {
  if (!DebugOutputEnabled()) {
    return;
  }
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer text is cut to 511 characters and still terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  OutputDebugStringA(text);
}

}  // namespace zorvex
#endif
