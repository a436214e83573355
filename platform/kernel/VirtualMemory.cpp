#include "platform/kernel/VirtualMemory.h"

#include "platform/kernel/ThreadLocal.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace {

// Releasing takes no size, as the caller only knows the address; the live regions and
// their lengths are kept here, which also lets a stray address be refused.
struct Regions {
  std::mutex lock;
  std::map<void*, std::size_t> sizes;
};

Regions& LiveRegions() {
  static Regions* regions = new Regions;
  return *regions;
}

std::size_t RoundToPages(std::size_t size) {
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (size + page - 1) / page * page;
}

}  // namespace

LPVOID VirtualAlloc(LPVOID address, std::size_t size, DWORD allocationType, DWORD protect) {
  if (address != nullptr || size == 0 || allocationType != (MEM_RESERVE | MEM_COMMIT) ||
      protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::size_t length = RoundToPages(size);
  if (length < size) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* region = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (region == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  Regions& regions = LiveRegions();
  std::lock_guard<std::mutex> guard(regions.lock);
  regions.sizes[region] = length;
  return region;
}

BOOL VirtualFree(LPVOID address, std::size_t size, DWORD freeType) {
  if (address == nullptr || size != 0 || freeType != MEM_RELEASE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::size_t length = 0;
  {
    Regions& regions = LiveRegions();
    std::lock_guard<std::mutex> guard(regions.lock);
    auto found = regions.sizes.find(address);
    if (found == regions.sizes.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = found->second;
    regions.sizes.erase(found);
  }
  munmap(address, length);
  return TRUE;
}
