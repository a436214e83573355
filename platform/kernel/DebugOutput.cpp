#include "platform/kernel/DebugOutput.h"

#include <cstdio>
#include <cstdlib>

bool DebugOutputEnabled() {
  // Asked on every call so that a test can switch it with setenv.
  return std::getenv("PICTAVO_DEBUG") != nullptr;
}

void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr || !DebugOutputEnabled()) {
    return;
  }
  std::fputs(text, stderr);
  std::fflush(stderr);
}
