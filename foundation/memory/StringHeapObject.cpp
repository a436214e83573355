/*
 * Gives these objects their memory from StringHeap and returns it through TMemoryHeap::Free.
 */
#include "foundation/memory/StringHeapObject.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/memory/TMemoryHeap.h"

void* TStringHeapObject::operator new(std::size_t bytes) {
  // Checked before narrowing to DWORD, so a huge size cannot wrap.
  if (bytes > TMemoryHeap::kMaxBlockSize) RaiseOutOfMemory();
  void* block = StringHeap().Allocate(static_cast<DWORD>(bytes));
  if (block == nullptr) RaiseOutOfMemory();
  return block;
}

void TStringHeapObject::operator delete(void* block) noexcept { TMemoryHeap::Free(block); }
