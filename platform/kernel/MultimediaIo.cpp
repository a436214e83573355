#include "platform/kernel/MultimediaIo.h"

#include "platform/kernel/FileIo.h"
#include "platform/kernel/ThreadLocal.h"

#include <sys/file.h>

#include <cstdio>

namespace {

class Stream : public KernelObject {
 public:
  explicit Stream(std::FILE* file) : m_file(file) {}
  ~Stream() override { std::fclose(m_file); }
  std::FILE* File() const { return m_file; }

 private:
  std::FILE* m_file;
};

LONG Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return -1;
}

}  // namespace

HMMIO mmioOpenA(const char* path, void* info, DWORD flags) {
  if (path == nullptr || info != nullptr) {
    Fail(EINVAL);
    return nullptr;
  }
  DWORD access = flags & 0x3;
  const char* mode = "rb";
  if (flags & MMIO_CREATE) {
    mode = access == MMIO_READWRITE ? "w+b" : "wb";
  } else if (access == MMIO_WRITE || access == MMIO_READWRITE) {
    mode = "r+b";
  }
  // The sharing check comes first, on a descriptor of its own, so that a refused create
  // does not empty the file of the one who holds it.
  DWORD share = (flags & 0x70) == MMIO_EXCLUSIVE ? 0 : FILE_SHARE_READ;
  DWORD disposition = (flags & MMIO_CREATE) ? OPEN_ALWAYS : OPEN_EXISTING;
  HANDLE probe = CreateFileA(path, GENERIC_READ, share, nullptr, disposition, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return nullptr;
  std::FILE* file = std::fopen(path, mode);
  if (file == nullptr) {
    int error = errno;
    CloseHandle(probe);
    Fail(error);
    return nullptr;
  }
  // The stream takes over the lock: it is held through its own descriptor from now on.
  int lock = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  CloseHandle(probe);
  if (flock(fileno(file), lock) != 0) {
    std::fclose(file);
    Fail(static_cast<int>(kErrorSharingViolation));
    return nullptr;
  }
  if (!(flags & MMIO_ALLOCBUF)) std::setvbuf(file, nullptr, _IONBF, 0);
  return RegisterKernelObject(new Stream(file));
}

LONG mmioRead(HMMIO file, char* buffer, LONG count) {
  auto* stream = KernelObjectAs<Stream>(file);
  if (stream == nullptr || count < 0 || (buffer == nullptr && count > 0)) return Fail(EINVAL);
  std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(count), stream->File());
  if (n < static_cast<std::size_t>(count) && std::ferror(stream->File())) return Fail(EIO);
  return static_cast<LONG>(n);
}

LONG mmioWrite(HMMIO file, const char* buffer, LONG count) {
  auto* stream = KernelObjectAs<Stream>(file);
  if (stream == nullptr || count < 0 || (buffer == nullptr && count > 0)) return Fail(EINVAL);
  std::size_t n = std::fwrite(buffer, 1, static_cast<std::size_t>(count), stream->File());
  if (n < static_cast<std::size_t>(count) && std::fflush(stream->File()) != 0 && n == 0) {
    return Fail(errno);
  }
  return static_cast<LONG>(n);
}

LONG mmioSeek(HMMIO file, LONG offset, int origin) {
  auto* stream = KernelObjectAs<Stream>(file);
  if (stream == nullptr) return Fail(EINVAL);
  int whence = origin == SEEK_SET_ORIGIN ? SEEK_SET : origin == SEEK_CUR_ORIGIN ? SEEK_CUR : SEEK_END;
  if (std::fseek(stream->File(), offset, whence) != 0) return Fail(errno);
  long position = std::ftell(stream->File());
  if (position < 0 || position > 0x7FFFFFFF) return Fail(EOVERFLOW);
  return static_cast<LONG>(position);
}

UINT mmioClose(HMMIO file, UINT /*flags*/) {
  return CloseHandle(file) ? 0 : 1;
}
