#include "platform/kernel/TickCount.h"

#include <atomic>
#include <ctime>

namespace {

std::atomic<DWORD> g_bias{0};

}  // namespace

DWORD GetTickCount() {
  // Boot time counts time spent suspended too, as the count is meant to.
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const auto milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                            static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(milliseconds) + g_bias.load(std::memory_order_relaxed);
}

void SetTickCountBias(DWORD bias) { g_bias.store(bias, std::memory_order_relaxed); }
