#include "foundation/memory/NewHeap.h"

#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/UserMessage.h"

#include <atomic>

namespace {

constexpr UINT kIconError = 0x10;
constexpr UINT kTaskModal = 0x2000;
constexpr UINT kSetForeground = 0x10000;

std::atomic<bool> g_replaced{false};
std::atomic<bool> g_declared{false};
std::atomic<int> g_multiThreaded{1};

// The current-heap slot. Nothing stores another heap in it, so an empty slot means
// "DefaultHeap"; a C++ thread-local needs no allocation, unlike a kernel slot index.
thread_local TMemoryHeap* t_currentHeap = nullptr;

}  // namespace

void INIT_NEWHEAP(int multiThreaded) {
  if (g_declared.exchange(true)) {
    MessageBoxA(nullptr, "Error! You have INIT_NEWHEAP() defined twice in your application!",
                "NewHeap", kIconError | kTaskModal | kSetForeground);
  }
  g_multiThreaded.store(multiThreaded);
  if (multiThreaded == 0) DefaultHeap().SwitchLockingOff();
}

TMemoryHeap& CurrentHeap() {
  TMemoryHeap* heap = t_currentHeap;
  if (heap == nullptr) t_currentHeap = heap = &DefaultHeap();
  return *heap;
}

bool AllocatorReplaced() { return g_replaced.load(std::memory_order_relaxed); }
void MarkAllocatorReplaced() { g_replaced.store(true, std::memory_order_relaxed); }

bool DefaultHeapRunsUnlocked() {
  return g_declared.load(std::memory_order_relaxed) && g_multiThreaded.load(std::memory_order_relaxed) == 0;
}
