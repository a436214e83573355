// TGrowArray: a growable array of fixed-size elements in one heap block. The array moves
// its elements with the block when it grows, so elements must be movable as plain bytes.
#pragma once

#include "foundation/containers/TContainer.h"

#include <cstddef>

class TMemoryHeap;

class TGrowArray : public TContainer {
 public:
  // `heap` null means the default heap. A granularity below 1 counts as 1.
  TGrowArray(int elementSize, int secondSize, int granularity, bool ownsItems = false,
             std::intptr_t userValue = 0, TMemoryHeap* heap = nullptr);
  ~TGrowArray() override;

  int Capacity() const { return m_capacity; }
  int Granularity() const { return m_granularity; }
  int ElementSize() const { return m_elementSize; }
  int SecondSize() const { return m_secondSize; }
  void* Data() const { return m_block; }
  void* Element(int index) const {
    return static_cast<char*>(m_block) + std::size_t(index) * std::size_t(m_elementSize);
  }

  // Makes the capacity at least n elements; with round the growth is a multiple of the
  // granularity. Raises "Out of memory" when the heap cannot serve it.
  void Reserve(int n, bool round);
  // Drops `count` elements from `index`; later elements move down. Nothing is destroyed.
  void RemoveAt(int index, int count);
  void FreeBuffer();
  // Room for one more element at the end, counted; the caller writes it.
  void* AddSlot();

 protected:
  void SetCount(int count) { m_count = count; }

 private:
  void* m_block = nullptr;
  int m_capacity = 0;
  int m_granularity;
  int m_secondSize;
  int m_elementSize;
  TMemoryHeap* m_heap;
};
