// libjpeg and libpng report errors by calling a handler that must not return; ours jump back
// with longjmp. Every call that can reach such a handler runs through RunGuarded, so the
// setjmp lives in one small frame that holds nothing to destroy, and no C++ object is ever
// skipped by the jump: the steps given to it must not create objects with destructors.
#pragma once

#include <csetjmp>
#include <utility>

namespace zorvex {

// Runs `step`; false when the library's error handler jumped back to `jump`.
template <typename Step>
[[gnu::noinline]] bool RunGuarded(std::jmp_buf& jump, Step&& step) {
  if (setjmp(jump) != 0) {
    return false;
  }
  std::forward<Step>(step)();
  return true;
}

}  // namespace zorvex
