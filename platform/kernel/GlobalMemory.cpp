#include "platform/kernel/GlobalMemory.h"

#include "platform/kernel/ThreadLocal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

// The registry outlives every static object that might still free a block at exit, so it
// is created on first use and never destroyed.
struct BlockRegistry {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> sizes;
};

BlockRegistry& Registry() {
  static BlockRegistry* registry = new BlockRegistry;
  return *registry;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // One byte at least, so that even an empty block has an address of its own. Without
  // GMEM_ZEROINIT the block is left as the allocator gives it: a caller that writes every
  // byte pays for one pass over the memory instead of two.
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  void* block = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(size, 1) : std::malloc(size);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  BlockRegistry& registry = Registry();
  try {
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.sizes.emplace(block, bytes);
  } catch (const std::bad_alloc&) {
    std::free(block);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return block;
}

HGLOBAL GlobalFree(HGLOBAL block) {
  if (block == nullptr) {
    return nullptr;
  }
  BlockRegistry& registry = Registry();
  {
    std::lock_guard<std::mutex> guard(registry.lock);
    if (registry.sizes.erase(block) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return block;
    }
  }
  std::free(block);
  return nullptr;
}

SIZE_T GlobalSize(HGLOBAL block) {
  if (block == nullptr) {
    return 0;
  }
  BlockRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.sizes.find(block);
  return it == registry.sizes.end() ? 0 : it->second;
}

HGLOBAL GlobalReAlloc(HGLOBAL block, SIZE_T bytes, UINT /*flags*/) {
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  BlockRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  auto it = registry.sizes.find(block);
  if (it == registry.sizes.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  const SIZE_T oldBytes = it->second;
  void* grown = std::realloc(block, bytes == 0 ? 1 : bytes);
  if (grown == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bytes > oldBytes) {
    std::memset(static_cast<BYTE*>(grown) + oldBytes, 0, bytes - oldBytes);
  }
  // The node is reused so that rehashing cannot fail after realloc has succeeded.
  auto node = registry.sizes.extract(it);
  node.key() = grown;
  node.mapped() = bytes;
  registry.sizes.insert(std::move(node));
  return grown;
}

SIZE_T GlobalLiveBlockCount() {
  BlockRegistry& registry = Registry();
  std::lock_guard<std::mutex> guard(registry.lock);
  return registry.sizes.size();
}
