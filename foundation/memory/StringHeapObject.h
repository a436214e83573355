// A base for small objects that live in the "StringHeap" heap (string list items, paths made
// on the heap): new takes their memory from it and delete returns it there.
#pragma once

#include <cstddef>

class TStringHeapObject {
 public:
  static void* operator new(std::size_t bytes);
  static void operator delete(void* block) noexcept;
};
