/*
 * Gives mmio-style file streams. mmioOpenA opens the file through CreateFileA, keeps a duplicate
 * of its descriptor wrapped in a stdio FILE, and registers that as a kernel object. Read, write
 * and seek look the handle up as a Stream and work on its FILE, and mmioClose goes through
 * CloseHandle, whose delete closes the stream.
 */
#include "platform/kernel/MultimediaIo.h"

#include "platform/kernel/FileIo.h"
#include "platform/kernel/ThreadLocal.h"

#include <fcntl.h>
#include <unistd.h>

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

// Sets the last error and returns -1, the failure value of the calls that return LONG.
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
  // The low two bits of flags hold the access mode; a create also needs write access, because
  // CREATE_ALWAYS makes or empties the file.
  DWORD access = flags & 0x3;
  bool writes = (flags & MMIO_CREATE) || access == MMIO_WRITE || access == MMIO_READWRITE;
  // The stream is made over the descriptor of a file opened the usual way, so that it is a
  // regular file, opened without waiting, and the sharing check comes before a create
  // empties anything.
  DWORD share = (flags & 0x70) == MMIO_EXCLUSIVE ? 0 : FILE_SHARE_READ;
  DWORD disposition = (flags & MMIO_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
  HANDLE opened = CreateFileA(path, GENERIC_READ | (writes ? GENERIC_WRITE : 0), share, nullptr,
                              disposition, 0, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return nullptr;
  // The duplicate shares the open file and so its lock, which outlives the handle.
  int fd = fcntl(FileDescriptor(opened), F_DUPFD_CLOEXEC, 0);
  // errno is saved before CloseHandle, which may change it, so that a failed duplicate reports its
  // own error.
  int error = errno;
  CloseHandle(opened);
  std::FILE* file = fd >= 0 ? fdopen(fd, writes ? "r+b" : "rb") : nullptr;
  if (file == nullptr) {
    if (fd >= 0) {
      error = errno;
      close(fd);
    }
    Fail(error);
    return nullptr;
  }
  // Without MMIO_ALLOCBUF the stream is unbuffered, so each read and write goes straight to the
  // descriptor.
  if (!(flags & MMIO_ALLOCBUF)) std::setvbuf(file, nullptr, _IONBF, 0);
  return RegisterKernelObject(new Stream(file));
}

LONG mmioRead(HMMIO file, char* buffer, LONG count) {
  auto* stream = KernelObjectAs<Stream>(file);
  if (stream == nullptr || count < 0 || (buffer == nullptr && count > 0)) return Fail(EINVAL);
  std::size_t n = std::fread(buffer, 1, static_cast<std::size_t>(count), stream->File());
  // A short count at end of file is not an error; only a stream error turns it into -1.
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
  // Any origin other than the set and current values is taken as counting from the end.
  int whence = origin == SEEK_SET_ORIGIN ? SEEK_SET : origin == SEEK_CUR_ORIGIN ? SEEK_CUR : SEEK_END;
  if (std::fseek(stream->File(), offset, whence) != 0) return Fail(errno);
  long position = std::ftell(stream->File());
  // A position that a LONG cannot hold fails with EOVERFLOW instead of being cut down.
  if (position < 0 || position > 0x7FFFFFFF) return Fail(EOVERFLOW);
  return static_cast<LONG>(position);
}

UINT mmioClose(HMMIO file, UINT /*flags*/) {
  // 0 on success, 1 when CloseHandle refuses the handle.
  return CloseHandle(file) ? 0 : 1;
}
