#include "platform/kernel/ThreadLocal.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

// Each index carries a generation that moves on whenever it is allocated or freed: odd
// while the index is in use, even while it is free. A thread's stored value counts only while
// its generation matches, which is how TlsFree forgets the values of threads it cannot reach,
// and reading a value needs no lock.
struct SlotTable {
  std::mutex lock;  // serialises allocation and release
  std::array<std::atomic<std::uint64_t>, TLS_SLOT_COUNT> generation{};
};

SlotTable& Table() {
  static SlotTable* table = new SlotTable;
  return *table;
}

struct ThreadValue {
  LPVOID value = nullptr;
  std::uint64_t generation = 0;
};

thread_local std::array<ThreadValue, TLS_SLOT_COUNT> t_values{};
thread_local DWORD t_lastError = NO_ERROR;

bool InUse(DWORD index, std::uint64_t* generation) {
  if (index >= TLS_SLOT_COUNT) {
    return false;
  }
  *generation = Table().generation[index].load(std::memory_order_acquire);
  return (*generation & 1) != 0;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

DWORD TlsAlloc() {
  SlotTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (DWORD i = 0; i < TLS_SLOT_COUNT; ++i) {
    if ((table.generation[i].load(std::memory_order_relaxed) & 1) == 0) {
      table.generation[i].fetch_add(1, std::memory_order_release);
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index) {
  if (index >= TLS_SLOT_COUNT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SlotTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  if ((table.generation[index].load(std::memory_order_relaxed) & 1) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  table.generation[index].fetch_add(1, std::memory_order_release);
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  std::uint64_t generation = 0;
  if (!InUse(index, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(NO_ERROR);
  const ThreadValue& slot = t_values[index];
  return slot.generation == generation ? slot.value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  std::uint64_t generation = 0;
  if (!InUse(index, &generation)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_values[index] = ThreadValue{value, generation};
  return TRUE;
}
