/*
 * Manages one heap block of fixed-size elements, tracking capacity beside the count held in
 * TContainer. Growth goes through Reserve, which allocates on first use and otherwise asks the
 * heap to grow the block; AddSlot and RemoveAt only adjust the count and shift bytes.
 */
#include "foundation/containers/TGrowArray.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/memory/TMemoryHeap.h"

#include <cstring>

TGrowArray::TGrowArray(int elementSize, int secondSize, int granularity, bool ownsItems,
                       std::intptr_t userValue, TMemoryHeap* heap)
    : TContainer(ownsItems, userValue),
      m_granularity(granularity < 1 ? 1 : granularity),
      m_secondSize(secondSize),
      m_elementSize(elementSize < 1 ? 1 : elementSize),
      m_heap(heap != nullptr ? heap : &DefaultHeap()) {}

TGrowArray::~TGrowArray() { FreeBuffer(); }

void TGrowArray::Reserve(int n, bool round) {
  if (n <= m_capacity) return;
  std::int64_t growth = std::int64_t{n} - m_capacity;
  // The growth, not the capacity, is rounded up: capacity 8, granularity 16 and n = 9 give growth
  // 16 and capacity 24.
  if (round) growth = (growth + m_granularity - 1) / m_granularity * m_granularity;
  std::int64_t capacity = m_capacity + growth;
  std::int64_t bytes = capacity * m_elementSize;
  // Element and byte counts are checked in 64 bits before being narrowed.
  if (capacity > 0x7FFFFFFF || bytes > static_cast<std::int64_t>(TMemoryHeap::kMaxBlockSize)) {
    RaiseOutOfMemory();
  }
  void* block;
  if (m_block == nullptr) {
    block = m_heap->Allocate(static_cast<DWORD>(bytes));
  } else {
    block = m_heap->Grow(m_block, static_cast<LONG>(growth * m_elementSize), false);
  }
  if (block == nullptr) RaiseOutOfMemory();
  m_block = block;
  m_capacity = static_cast<int>(capacity);
}

void TGrowArray::RemoveAt(int index, int count) {
  if (index < 0 || index >= m_count || count <= 0) return;
  // A count past the end is cut to the elements that remain.
  if (count > m_count - index) count = m_count - index;
  char* base = static_cast<char*>(m_block);
  std::memmove(base + std::size_t(index) * m_elementSize,
               base + (std::size_t(index) + count) * m_elementSize,
               std::size_t(m_count - index - count) * m_elementSize);
  m_count -= count;
}

void TGrowArray::FreeBuffer() {
  TMemoryHeap::Free(m_block);
  m_block = nullptr;
  m_capacity = 0;
  m_count = 0;
}

void* TGrowArray::AddSlot() {
  if (m_count == m_capacity) Reserve(m_count + 1, true);
  return Element(m_count++);
}
