/*
 * Keeps a locked set of live object pointers. Registering adds a pointer, lookups and
 * UseKernelObject succeed only for members, and CloseHandle removes the pointer under the lock and
 * then deletes the object outside it.
 */
#include "platform/kernel/KernelObject.h"

#include "platform/kernel/ThreadLocal.h"

#include <mutex>
#include <unordered_set>

namespace {

struct Registry {
  std::mutex lock;
  std::unordered_set<KernelObject*> live;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // handles may be closed during exit
  return *registry;
}

}  // namespace

HANDLE RegisterKernelObject(KernelObject* object) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.live.insert(object);
  return object;
}

KernelObject* FindKernelObject(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  // A handle that is not in the set gives null, so a stale pointer is never followed.
  return registry.live.count(object) != 0 ? object : nullptr;
}

BOOL UseKernelObject(HANDLE handle, const std::function<void(KernelObject*)>& use) {
  auto* object = static_cast<KernelObject*>(handle);
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  if (registry.live.count(object) == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // use runs while the lock is held, so it must not call back into these functions, which take the
  // same non-recursive mutex.
  use(object);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  auto* object = static_cast<KernelObject*>(handle);
  {
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Erasing first makes a second close of the same handle fail rather than delete the object
    // twice.
    if (registry.live.erase(object) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  delete object;
  return TRUE;
}
