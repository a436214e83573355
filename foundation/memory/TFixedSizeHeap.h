// A heap of elements of one size: 64 KB pages carved upwards, committed a page at a time, and
// a free list of elements per page. Elements carry no header; the page they lie in names the
// heap, so they are freed without naming it.
#pragma once

#include "foundation/memory/THeap.h"

class TFixedSizeHeap : public THeap {
 public:
  // The element size is rounded up to a multiple of 8 (elements hold pointers), at least 8.
  // The name is accepted and not kept.
  TFixedSizeHeap(DWORD elementSize, DWORD flags, const char* name);
  ~TFixedSizeHeap() override;

  // An element, or null when memory is exhausted and no out-of-memory handler recovers it.
  void* Allocate();
  // As Allocate when n fits an element; null otherwise.
  void* Allocate(DWORD bytes);
  // Null is accepted and ignored.
  static void Free(void* element);

  DWORD BlockSize() const { return m_elementSize; }

  void ReleaseMemory() override;

  struct Page;

 private:
  static Page* PageOf(const void* element);
  Page* NewPage();
  void ReleasePage(Page* page);
  void FreeElement(Page* page, char* element);

  DWORD m_elementSize = 8;
  Page* m_freePages = nullptr;
};
