#include "platform/kernel/ThreadLocal.h"

#include <array>
#include <atomic>
#include <mutex>

namespace {

// Each index carries a generation that changes whenever it is allocated. A thread's stored
// value counts only while its generation matches, which is how TlsFree forgets the values
// of threads it cannot reach.
struct SlotTable {
  std::mutex lock;
  std::array<bool, TLS_SLOT_COUNT> used{};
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
  SlotTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  if (!table.used[index]) {
    return false;
  }
  *generation = table.generation[index].load(std::memory_order_relaxed);
  return true;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD code) { t_lastError = code; }

DWORD TlsAlloc() {
  SlotTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  for (DWORD i = 0; i < TLS_SLOT_COUNT; ++i) {
    if (!table.used[i]) {
      table.used[i] = true;
      table.generation[i].fetch_add(1, std::memory_order_relaxed);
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
  if (!table.used[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  table.used[index] = false;
  table.generation[index].fetch_add(1, std::memory_order_relaxed);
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
