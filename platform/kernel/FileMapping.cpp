#include "platform/kernel/FileMapping.h"

#include "platform/kernel/ThreadLocal.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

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

// A private, read-only copy of `size` bytes of the file from `offset`; bytes the file no
// longer has read as zeros.
void* CopyView(int fd, std::uint64_t offset, std::size_t size) {
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return Fail(errno);
  auto* out = static_cast<char*>(base);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      munmap(base, size);
      return Fail(error);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  mprotect(base, size, PROT_READ);
  return base;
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
  void* base;
  if (map->Writable()) {
    int prot = PROT_READ | (wantsWrite ? PROT_WRITE : 0);
    base = mmap(nullptr, size, prot, MAP_SHARED, map->Descriptor(), static_cast<off_t>(offset));
    if (base == MAP_FAILED) return Fail(errno);
  } else {
    base = CopyView(map->Descriptor(), offset, size);
    if (base == nullptr) return nullptr;
  }
  Views& views = TheViews();
  std::lock_guard<std::mutex> guard(views.lock);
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
  }
  munmap(const_cast<void*>(address), length);
  return TRUE;
}
