#include "platform/kernel/FileMapping.h"

#include "platform/kernel/ThreadLocal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <new>

namespace {

class Mapping : public KernelObject {
 public:
  Mapping(int fd, std::uint64_t size, bool writable) : m_fd(fd), m_size(size), m_writable(writable) {}
  ~Mapping() override { close(m_fd); }
  int Descriptor() const { return m_fd; }
  std::uint64_t Size() const { return m_size; }
  bool Writable() const { return m_writable; }

 private:
  int m_fd;  // a duplicate: the mapping outlives the file handle it was made from
  std::uint64_t m_size;
  bool m_writable;
};

struct Views {
  std::mutex lock;
  std::map<const void*, std::size_t> lengths;
};

Views& TheViews() {
  static Views* views = new Views;
  return *views;
}

void* Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return nullptr;
}

// --- read-only views and files that shrink ----------------------------------------------
//
// A read-only view maps the file itself, so it costs what is read of it: the pages come
// from the file as they are touched, and a large file of which only a header and a trailer
// are looked at costs a few pages. (Copying the view when it is made cost the whole file,
// however little of it was read.)
//
// The danger of mapping a file in place is another program shortening it while the view
// lasts: reading a page that the file no longer has raises SIGBUS. A SIGBUS handler guards
// the read-only views: a fault inside one of them puts a page of zeros over the missing
// page (a fixed anonymous mapping) and the read goes on, seeing zeros where the file has
// ended, as the copy did for bytes that had gone. Faults anywhere else go to the handler that
// was installed before, or end the process as they would have without this one.
//
// The handler looks the views up without locks or allocation: each guarded view is one
// 64-bit slot (first page number and page count) in blocks of slots that are only ever
// added, never freed, and a slot changes in one atomic store.

constexpr int kSlotsPerBlock = 64;
constexpr int kPageCountBits = 28;  // views of up to 2^28 pages

struct GuardBlock {
  std::atomic<std::uint64_t> slots[kSlotsPerBlock];
  std::atomic<GuardBlock*> next;
};

std::atomic<GuardBlock*> g_guardBlocks{nullptr};
std::uintptr_t g_pageSize = 0;
struct sigaction g_previousBusHandler;

std::uint64_t SlotValue(const void* base, std::size_t size) {
  std::uint64_t first = reinterpret_cast<std::uintptr_t>(base) / g_pageSize;
  std::uint64_t pages = (size + g_pageSize - 1) / g_pageSize;
  if (pages == 0 || pages >= (std::uint64_t{1} << kPageCountBits) ||
      first >= (std::uint64_t{1} << (64 - kPageCountBits))) {
    return 0;
  }
  return (first << kPageCountBits) | pages;
}

bool IsGuarded(std::uintptr_t address) {
  std::uint64_t page = address / g_pageSize;
  for (GuardBlock* block = g_guardBlocks.load(std::memory_order_acquire); block != nullptr;
       block = block->next.load(std::memory_order_acquire)) {
    for (auto& slot : block->slots) {
      std::uint64_t value = slot.load(std::memory_order_acquire);
      if (value == 0) continue;
      std::uint64_t first = value >> kPageCountBits;
      std::uint64_t pages = value & ((std::uint64_t{1} << kPageCountBits) - 1);
      if (page >= first && page - first < pages) return true;
    }
  }
  return false;
}

void ForwardBusSignal(int signal, siginfo_t* info, void* context) {
  const struct sigaction& previous = g_previousBusHandler;
  if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    // The default action, as if no handler had been there: the signal stays pending while
    // this handler runs and is delivered when it returns.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
  }
}

void OnBusSignal(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  if (info->si_code == BUS_ADRERR && IsGuarded(address)) {
    // The raw call: the handler must not go through anything that intercepts mmap.
    auto page = address & ~(g_pageSize - 1);
    long result = syscall(SYS_mmap, page, g_pageSize, PROT_READ,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (result != -1) {
      errno = savedErrno;
      return;
    }
  }
  errno = savedErrno;
  ForwardBusSignal(signal, info, context);
}

// Called with the views' lock held.
bool InstallBusHandler() {
  static bool installed = false;
  if (installed) return true;
  g_pageSize = GetPageSize();
  struct sigaction action {};
  action.sa_sigaction = OnBusSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGBUS, &action, &g_previousBusHandler) != 0) return false;
  installed = true;
  return true;
}

// Called with the views' lock held. False when the view cannot be guarded.
bool Guard(const void* base, std::size_t size) {
  if (!InstallBusHandler()) return false;
  std::uint64_t value = SlotValue(base, size);
  if (value == 0) return false;
  GuardBlock* last = nullptr;
  for (GuardBlock* block = g_guardBlocks.load(std::memory_order_acquire); block != nullptr;
       block = block->next.load(std::memory_order_acquire)) {
    for (auto& slot : block->slots) {
      if (slot.load(std::memory_order_relaxed) == 0) {
        slot.store(value, std::memory_order_release);
        return true;
      }
    }
    last = block;
  }
  auto* block = new (std::nothrow) GuardBlock{};
  if (block == nullptr) return false;
  block->slots[0].store(value, std::memory_order_relaxed);
  if (last != nullptr) {
    last->next.store(block, std::memory_order_release);
  } else {
    g_guardBlocks.store(block, std::memory_order_release);
  }
  return true;
}

// Called with the views' lock held.
void Unguard(const void* base, std::size_t size) {
  if (g_pageSize == 0) return;  // nothing was ever guarded
  std::uint64_t value = SlotValue(base, size);
  for (GuardBlock* block = g_guardBlocks.load(std::memory_order_acquire); block != nullptr;
       block = block->next.load(std::memory_order_acquire)) {
    for (auto& slot : block->slots) {
      if (value != 0 && slot.load(std::memory_order_relaxed) == value) {
        slot.store(0, std::memory_order_release);
        return;
      }
    }
  }
}

}  // namespace

HANDLE CreateFileMappingA(HANDLE file, void* /*security*/, DWORD protection, DWORD maximumHigh,
                          DWORD maximumLow, const char* name) {
  int fd = FileDescriptor(file);
  if (fd < 0) {
    Fail(EBADF);
    return nullptr;
  }
  if (name != nullptr || (protection != PAGE_READONLY && protection != PAGE_READWRITE)) {
    Fail(EINVAL);
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    Fail(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    Fail(static_cast<int>(kErrorNotAFile));
    return nullptr;
  }
  auto fileSize = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t size = (std::uint64_t{maximumHigh} << 32) | maximumLow;
  if (size == 0) size = fileSize;
  bool writable = protection == PAGE_READWRITE;
  if (size == 0 || (!writable && size > fileSize)) {
    Fail(EINVAL);
    return nullptr;
  }
  if (writable && size > fileSize && ftruncate(fd, static_cast<off_t>(size)) != 0) {
    Fail(errno);
    return nullptr;
  }
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    Fail(errno);
    return nullptr;
  }
  return RegisterKernelObject(new Mapping(copy, size, writable));
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T size) {
  auto* map = KernelObjectAs<Mapping>(mapping);
  if (map == nullptr) return Fail(EBADF);
  std::uint64_t offset = (std::uint64_t{offsetHigh} << 32) | offsetLow;
  if (offset % GetPageSize() != 0 || offset >= map->Size()) return Fail(EINVAL);
  if (size == 0) size = static_cast<SIZE_T>(map->Size() - offset);
  if (size > map->Size() - offset) return Fail(EINVAL);
  bool wantsWrite = (access & FILE_MAP_WRITE) != 0;
  if (wantsWrite && !map->Writable()) return Fail(EACCES);
  int prot = PROT_READ | (wantsWrite ? PROT_WRITE : 0);
  void* base = mmap(nullptr, size, prot, MAP_SHARED, map->Descriptor(), static_cast<off_t>(offset));
  if (base == MAP_FAILED) return Fail(errno);
  Views& views = TheViews();
  std::lock_guard<std::mutex> guard(views.lock);
  if (!map->Writable() && !Guard(base, size)) {
    munmap(base, size);
    return Fail(ENOMEM);
  }
  views.lengths[base] = size;
  return base;
}

BOOL UnmapViewOfFile(const void* address) {
  std::size_t length = 0;
  {
    Views& views = TheViews();
    std::lock_guard<std::mutex> guard(views.lock);
    auto it = views.lengths.find(address);
    if (it == views.lengths.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = it->second;
    views.lengths.erase(it);
    Unguard(address, length);
  }
  munmap(const_cast<void*>(address), length);
  return TRUE;
}
