#include "foundation/errors/OutOfMemory.h"

#include "foundation/errors/TException.h"

#include <new>

namespace {

// Made once at start-up, so raising the exception needs no memory of its own.
const TNarrowString& OutOfMemoryText() {
  static const TNarrowString* text = new TNarrowString("Out of memory");
  return *text;
}

// Never returns: the allocation that failed surfaces as the exception.
void OnAllocationFailure() { throw TOutOfMemoryException(); }

}  // namespace

void InstallOutOfMemoryHandling() {
  // The C library's allocator reaches this handler through the foundation heaps that replace
  // it; there is no processor-exception translator to install on this host.
  OutOfMemoryText();
  std::set_new_handler(OnAllocationFailure);
}

void RaiseOutOfMemory() { throw TOutOfMemoryException(); }

TOutOfMemoryException::TOutOfMemoryException() : TException(OutOfMemoryText(), 0) {}
