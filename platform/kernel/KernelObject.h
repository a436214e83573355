// Handles on kernel objects (open files, file mappings, ...). Every such handle is a
// KernelObject made by its opening call; CloseHandle destroys it. Live handles are
// recorded, so a stray or stale handle is refused instead of being followed.
#pragma once

#include "platform/kernel/Types.h"

#include <functional>

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;
};

// Records a new object and returns its handle.
HANDLE RegisterKernelObject(KernelObject* object);

// The live object of a handle when it is of type T, else null.
KernelObject* FindKernelObject(HANDLE handle);
template <typename T>
T* KernelObjectAs(HANDLE handle) {
  return dynamic_cast<T*>(FindKernelObject(handle));
}

// Calls `use` with the live object of `handle` while no CloseHandle can destroy it, so that
// `use` can take a share of the object's state that outlives the handle (a wait in progress
// when another thread closes the handle). FALSE when the handle is not live.
BOOL UseKernelObject(HANDLE handle, const std::function<void(KernelObject*)>& use);

// Destroys the object. FALSE (ERROR_INVALID_HANDLE) for anything that is not a live handle.
BOOL CloseHandle(HANDLE handle);
