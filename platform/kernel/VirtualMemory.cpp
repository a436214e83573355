/*
 * Emulates reserving, committing, decommitting and releasing address-space regions on top of mmap,
 * mprotect and madvise. Reserve maps each region at a 64 KB boundary and records its base and
 * length in an open-addressing table, which lives in its own mapped memory and is guarded by one
 * mutex. The commit and reset paths of VirtualAlloc, and the decommit path of VirtualFree, check
 * that their range lies inside a recorded region before touching pages. Release removes the entry
 * before unmapping. VirtualQuery does not use the table; it reads the process's map from
 * /proc/self/maps. The fork functions hold the table mutex across a fork.
 */
#include "platform/kernel/VirtualMemory.h"

#include "platform/kernel/ThreadLocal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// Reservation unit and alignment: every base the table holds is a multiple of this, which both the
// hash and the downward search in Holding depend on.
constexpr std::uintptr_t kGranularity = 64 * 1024;

std::size_t PageSize() {
  // Asked of the system once, on first use; later calls only read the static.
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// Rounds up to a multiple of unit, e.g. 70000 with a unit of 65536 gives 131072.
std::uintptr_t RoundUp(std::uintptr_t value, std::uintptr_t unit) { return (value + unit - 1) / unit * unit; }

// Same rounding by page size; for a size near the top of the range the sum wraps, and Reserve
// detects that by seeing the result fall below its input.
std::size_t RoundToPages(std::size_t size) {
  std::size_t page = PageSize();
  return (size + page - 1) / page * page;
}

// Live regions and their lengths, which releasing needs and a stray address must not find.
// An open-addressing table in memory mapped straight from the system (the C library's
// allocator may be the foundation heaps, which stand on these calls). Bases are granule
// aligned, so base / granularity is a good hash.
struct Entry {
  std::uintptr_t base;  // 0 empty, 1 deleted
  std::size_t length;
};
// Tombstone: a deleted slot keeps probe chains intact for Find, and Remember may reuse it without
// raising the used count.
constexpr std::uintptr_t kDeleted = 1;

// Because used counts tombstones as well, the load check in Remember also triggers the rehash that
// drops them.
struct RegionTable {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  Entry* entries = nullptr;
  std::size_t capacity = 0;  // a power of two
  std::size_t used = 0;      // live and deleted entries
};

RegionTable g_regions;

// Dividing by the granule removes the low bits, which are always zero; the multiply spreads the
// granule index across the word; the mask keeps the slot below capacity, which is why capacity
// must be a power of two.
std::size_t Slot(std::uintptr_t base, std::size_t capacity) {
  return static_cast<std::size_t>((base / kGranularity) * 0x9E3779B97F4A7C15ull) & (capacity - 1);
}

// Linear probing from the base's slot, stepping over tombstones until a match or an empty slot.
// The walk ends because Remember keeps at most half the slots used, so an empty one exists.
// Callers hold the table lock.
Entry* Find(std::uintptr_t base) {
  // Before the first reservation there is no table to probe.
  if (g_regions.capacity == 0) return nullptr;
  for (std::size_t i = Slot(base, g_regions.capacity);; i = (i + 1) & (g_regions.capacity - 1)) {
    Entry& e = g_regions.entries[i];
    if (e.base == base) return &e;
    if (e.base == 0) return nullptr;
  }
}

// Doubles the table (4096 entries the first time) into fresh mapped memory and reinserts only live
// entries, so tombstones vanish and used becomes the live count; if mmap fails, the old table
// stays as it was.
bool Grow() {
  std::size_t capacity = g_regions.capacity == 0 ? 4096 : g_regions.capacity * 2;
  void* memory = mmap(nullptr, capacity * sizeof(Entry), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  auto* entries = static_cast<Entry*>(memory);
  std::size_t used = 0;
  for (std::size_t i = 0; i < g_regions.capacity; ++i) {
    const Entry& e = g_regions.entries[i];
    // Skips empty (0) and deleted (1) slots alike.
    if (e.base <= kDeleted) continue;
    std::size_t j = Slot(e.base, capacity);
    while (entries[j].base != 0) j = (j + 1) & (capacity - 1);
    entries[j] = e;
    ++used;
  }
  // The old table is unmapped only after every live entry has been copied out of it.
  if (g_regions.entries != nullptr) munmap(g_regions.entries, g_regions.capacity * sizeof(Entry));
  g_regions.entries = entries;
  g_regions.capacity = capacity;
  g_regions.used = used;
  return true;
}

bool Remember(std::uintptr_t base, std::size_t length) {
  // Keeps live plus deleted slots at no more than half the capacity: with 4096 slots, the insert
  // that makes 2048 used fits, and the next one grows the table first.
  if ((g_regions.used + 1) * 2 > g_regions.capacity && !Grow()) return false;
  std::size_t i = Slot(base, g_regions.capacity);
  while (g_regions.entries[i].base > kDeleted) i = (i + 1) & (g_regions.capacity - 1);
  // Reusing a tombstone leaves used unchanged; only a slot that was empty adds to it.
  if (g_regions.entries[i].base == 0) ++g_regions.used;
  g_regions.entries[i] = Entry{base, length};
  return true;
}

// The live region holding [address, address + size), or null.
const Entry* Holding(std::uintptr_t address, std::size_t size) {
  // Regions are granule aligned: try each granule boundary below the address.
  for (std::uintptr_t base = address & ~(kGranularity - 1);; base -= kGranularity) {
    // The nearest recorded base at or below the address decides alone: the range must end inside
    // that region, and the second test rejects an end that wrapped past zero.
    if (const Entry* e = Find(base)) {
      if (address + size <= base + e->length && address + size >= address) return e;
      return nullptr;
    }
    // The search stops at address 0 or after walking 4 GB below the address, so a stray pointer
    // costs at most 65536 probes.
    if (base == 0 || address - base >= (std::uintptr_t{1} << 32)) return nullptr;
  }
}

// Holds the table mutex for one scope; copying is deleted so the same lock is never unlocked
// twice.
class TableLock {
 public:
  TableLock() { pthread_mutex_lock(&g_regions.lock); }
  ~TableLock() { pthread_mutex_unlock(&g_regions.lock); }
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// Maps the page-rounded size at a granule boundary, either read-write or with no access and no
// swap reservation, then records it. On any failure nothing stays mapped, and the error is
// ERROR_NOT_ENOUGH_MEMORY.
LPVOID Reserve(std::size_t size, bool commit) {
  std::size_t length = RoundToPages(size);
  // The first test catches rounding that wrapped; the second catches a length too large to map
  // together with its spare granule.
  if (length < size || length + kGranularity < length) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  int protection = commit ? PROT_READ | PROT_WRITE : PROT_NONE;
  int flags = MAP_PRIVATE | MAP_ANONYMOUS | (commit ? 0 : MAP_NORESERVE);
  // The system places new mappings downwards, one after the other: asking for the granule
  // below the last region usually lands on a boundary at once, with one call.
  static std::atomic<std::uintptr_t> hint{0};
  // Relaxed ordering is enough here: the hint only steers placement, and a stale value just leads
  // to the fallback path.
  std::uintptr_t wanted = hint.load(std::memory_order_relaxed);
  std::uintptr_t base = 0;
  // The request sits one rounded length below the last base: a last base of 0x7f0000400000 and a
  // length of 0x18000 ask for 0x7f00003e0000.
  if (wanted > length) {
    void* mapped = mmap(reinterpret_cast<void*>(wanted - RoundUp(length, kGranularity)), length,
                        protection, flags, -1, 0);
    if (mapped != MAP_FAILED) {
      // Without MAP_FIXED the address is only a hint, so the system may place the mapping
      // elsewhere; an unaligned result is given back.
      if ((reinterpret_cast<std::uintptr_t>(mapped) & (kGranularity - 1)) == 0) {
        base = reinterpret_cast<std::uintptr_t>(mapped);
      } else {
        munmap(mapped, length);
      }
    }
  }
  if (base == 0) {
    // Map a granule more than needed and trim both ends to land on a granule boundary.
    void* mapped = mmap(nullptr, length + kGranularity, protection, flags, -1, 0);
    if (mapped == MAP_FAILED) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Example: start 0x7f0000005000 gives base 0x7f0000010000, so 0xb000 is trimmed at the head
    // and the remaining 0x5000 of the spare granule at the tail.
    base = (start + kGranularity - 1) & ~(kGranularity - 1);
    // An already aligned start trims nothing at the head; the whole spare granule goes at the
    // tail.
    if (base > start) munmap(mapped, base - start);
    std::uintptr_t end = start + length + kGranularity;
    if (end > base + length) munmap(reinterpret_cast<void*>(base + length), end - base - length);
  }
  // The next reservation aims just below this one.
  hint.store(base, std::memory_order_relaxed);
  // The lock is taken only for the table insert, after the system calls.
  TableLock guard;
  if (!Remember(base, length)) {
    // Unmapped so that no region is handed out which the table cannot find.
    munmap(reinterpret_cast<void*>(base), length);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<LPVOID>(base);
}

}  // namespace

// Reports the granule as the allocation granularity, the alignment Reserve gives every region.
void GetSystemInfo(SYSTEM_INFO* info) {
  info->dwPageSize = static_cast<DWORD>(PageSize());
  info->dwAllocationGranularity = static_cast<DWORD>(kGranularity);
}

// Only read-write protection is accepted. A null address reserves (MEM_RESERVE is required,
// MEM_COMMIT is optional, nothing else is allowed). Any other address commits or resets the pages
// covering the range, which must end inside one recorded region.
LPVOID VirtualAlloc(LPVOID address, std::size_t size, DWORD allocationType, DWORD protect) {
  if (size == 0 || protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (address == nullptr) {
    if ((allocationType & MEM_RESERVE) == 0 || (allocationType & ~(MEM_RESERVE | MEM_COMMIT)) != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    return Reserve(size, (allocationType & MEM_COMMIT) != 0);
  }
  if (allocationType != MEM_COMMIT && allocationType != MEM_RESET) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The range widens to whole pages: address 0x...1234 with size 0x100 and 4 KB pages becomes the
  // one page at 0x...1000, length 0x1000.
  auto first = reinterpret_cast<std::uintptr_t>(address) & ~(PageSize() - 1);
  std::size_t length = RoundToPages(reinterpret_cast<std::uintptr_t>(address) + size - first);
  {
    // The lock covers only the lookup; the mprotect and madvise calls run after it is dropped.
    TableLock guard;
    if (Holding(first, length) == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  if (allocationType == MEM_RESET) {
    // MADV_FREE lets the kernel reclaim the pages lazily while they stay mapped and accessible.
    return madvise(reinterpret_cast<void*>(first), length, MADV_FREE) == 0 ? reinterpret_cast<LPVOID>(first) : nullptr;
  }
  // Committing is only a protection change; anonymous pages get their backing on first touch.
  if (mprotect(reinterpret_cast<void*>(first), length, PROT_READ | PROT_WRITE) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<LPVOID>(first);
}

// Accepts two forms: releasing a whole region by its exact base with size 0, and decommitting a
// nonzero range inside one region. Anything else fails with ERROR_INVALID_PARAMETER.
BOOL VirtualFree(LPVOID address, std::size_t size, DWORD freeType) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (freeType == MEM_RELEASE && size == 0) {
    std::size_t length = 0;
    {
      TableLock guard;
      // Only an exact base matches; an address inside a region but not at its start is not found.
      Entry* e = Find(at);
      if (e == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
      length = e->length;
      // Tombstoned under the lock before unmapping, so no other lookup finds the region while its
      // pages are going away.
      e->base = kDeleted;
    }
    munmap(address, length);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT && size != 0) {
    std::uintptr_t first = at & ~(PageSize() - 1);
    std::size_t length = RoundToPages(at + size - first);
    {
      TableLock guard;
      if (Holding(first, length) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
      }
    }
    // The pages go back to the system now; committing them again finds them zero-filled.
    void* pages = reinterpret_cast<void*>(first);
    // PROT_NONE afterwards makes any touch fault until VirtualAlloc commits the pages again.
    madvise(pages, length, MADV_DONTNEED);
    mprotect(pages, length, PROT_NONE);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

namespace {

// Parses one hexadecimal number; advances `text`.
std::uintptr_t ParseHex(const char*& text, const char* end) {
  std::uintptr_t value = 0;
  for (; text < end; ++text) {
    char c = *text;
    // Accepts lowercase digits only; any other character ends the number and is left at text.
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) break;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
  }
  return value;
}

}  // namespace

// Starts from a MEM_FREE, no-access answer for the page and overwrites it when a line of the map
// covers the address. Once the file has opened, the structure size is returned whether or not a
// line matched.
std::size_t VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* info, std::size_t length) {
  if (info == nullptr || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto at = reinterpret_cast<std::uintptr_t>(address);
  std::uintptr_t page = at & ~(PageSize() - 1);
  *info = MEMORY_BASIC_INFORMATION{reinterpret_cast<LPVOID>(page), nullptr, 0, MEM_FREE,
                                   PAGE_NOACCESS};
  // Read with plain system calls into a stack buffer: no allocation may happen here.
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Lines are parsed in place in this 4 KB buffer; an incomplete trailing line is moved to the
  // front and completed by the next read.
  char buffer[4096];
  std::size_t filled = 0;
  bool found = false;
  for (;;) {
    ssize_t got = read(fd, buffer + filled, sizeof(buffer) - filled);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    // End of file or an error, with nothing left to parse, ends the scan.
    if (got <= 0 && filled == 0) break;
    filled += got > 0 ? static_cast<std::size_t>(got) : 0;
    char* lineEnd = static_cast<char*>(std::memchr(buffer, '\n', filled));
    if (lineEnd == nullptr) {
      // With no newline in the buffer, stop at end of file or when a single line fills the whole
      // buffer; otherwise read more.
      if (got <= 0 || filled == sizeof(buffer)) break;  // a line longer than the buffer
      continue;
    }
    // Every complete line in the buffer: "start-end perms ...".
    char* line = buffer;
    while (lineEnd != nullptr) {
      const char* p = line;
      std::uintptr_t start = ParseHex(p, lineEnd);
      if (p < lineEnd && *p == '-') ++p;
      std::uintptr_t end = ParseHex(p, lineEnd);
      if (p < lineEnd) ++p;
      // Map ranges are half-open, [start, end).
      if (at >= start && at < end) {
        // p sits on the permission field, such as "rw-p": its first character tells readable, its
        // second writable.
        bool readable = p < lineEnd && *p == 'r';
        bool writable = p + 1 < lineEnd && p[1] == 'w';
        info->AllocationBase = reinterpret_cast<LPVOID>(start);
        // Measured from the queried page, not from the mapping start: start 0x1000, end 0x5000 and
        // page 0x3000 give 0x2000.
        info->RegionSize = end - page;
        // Readability stands in for commitment, since reserved regions are mapped PROT_NONE.
        info->State = readable ? MEM_COMMIT : MEM_RESERVE;
        info->Protect = !readable ? PAGE_NOACCESS : writable ? PAGE_READWRITE : PAGE_READONLY;
        found = true;
        break;
      }
      line = lineEnd + 1;
      lineEnd = static_cast<char*>(std::memchr(line, '\n', static_cast<std::size_t>(buffer + filled - line)));
    }
    if (found) break;
    // The bytes after the last newline, not yet parsed.
    std::size_t rest = static_cast<std::size_t>(buffer + filled - line);
    std::memmove(buffer, line, rest);
    filled = rest;
    if (got <= 0) break;
  }
  close(fd);
  return sizeof(MEMORY_BASIC_INFORMATION);
}

// Taken before a fork and released afterwards, so the child does not start with the table mutex
// held by a thread that does not exist there.
void LockVirtualMemoryForFork() { pthread_mutex_lock(&g_regions.lock); }
void UnlockVirtualMemoryAfterFork() { pthread_mutex_unlock(&g_regions.lock); }
