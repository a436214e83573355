/*
 * Wraps a descriptor from open(2) in an OpenFile kernel object. The other calls find handles from
 * CreateFileA through KernelObjectAs, and destroying that object closes the descriptor and
 * optionally unlinks the file. CreateFileA applies its policy in order: refuse anything but a
 * regular file, open without blocking, check what was opened, take the sharing lock, then
 * truncate. Reads and writes loop until the count is done, and failures reach the last error as
 * errno values through Fail.
 */
#include "platform/kernel/FileIo.h"

#include "platform/kernel/ThreadLocal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

class OpenFile : public KernelObject {
 public:
  OpenFile(int fd, std::string path, bool unlinkAtClose)
      : m_fd(fd), m_path(std::move(path)), m_unlinkAtClose(unlinkAtClose) {}
  ~OpenFile() override {
    // The path is stored only for this unlink of a delete-on-close file when its object is
    // destroyed.
    if (m_unlinkAtClose) unlink(m_path.c_str());
    close(m_fd);  // releases the advisory lock with it
  }
  int Descriptor() const { return m_fd; }

 private:
  int m_fd;
  std::string m_path;
  bool m_unlinkAtClose;
};

BOOL Fail(int error) {
  SetLastError(static_cast<DWORD>(error));
  return FALSE;
}

// A null result from here is treated by every caller as a handle that is not an open file, failing
// with EBADF.
OpenFile* Find(HANDLE file) { return KernelObjectAs<OpenFile>(file); }

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

}  // namespace

HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* /*security*/,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
  if (path == nullptr || *path == 0) {
    Fail(ENOENT);
    return INVALID_HANDLE_VALUE;
  }
  bool reads = (access & GENERIC_READ) != 0;
  bool writes = (access & GENERIC_WRITE) != 0;
  // With no access bits, as for an attributes-only open, the file is still opened read-only.
  int mode = reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
  int oflags = mode | O_CLOEXEC;
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  bool mayCreate = false;
  switch (disposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS: mayCreate = true; break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING: break;
    default: Fail(EINVAL); return INVALID_HANDLE_VALUE;
  }
  // Only regular files are opened. Opening a pipe waits for a writer, and opening a device
  // may act on it, so a path that names anything else is refused before it is opened; the
  // open itself does not wait (O_NONBLOCK), and what it opened is checked again, since the
  // path may have changed in between.
  struct stat info {};
  // A failing stat, such as for a missing file, does not stop the call here; the open itself
  // decides.
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    Fail(S_ISDIR(info.st_mode) ? EISDIR : static_cast<int>(kErrorNotAFile));
    return INVALID_HANDLE_VALUE;
  }
  oflags |= O_NONBLOCK;
  // Whether this call made the file, so that a failure further on can take it away again.
  bool created = (oflags & O_CREAT) != 0;
  int fd = -1;
  if (mayCreate) {
    // An exclusive create first tells whether this call made the file. On EEXIST the existing file
    // is opened without creating, so created stays false and a later refusal never deletes a file
    // this call did not make.
    fd = open(path, oflags | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = open(path, oflags, 0666);
  } else {
    fd = open(path, oflags, 0666);
  }
  bool pathOnly = false;
  // An open with no data access that is refused permission retries with O_PATH, which suffices for
  // size and attributes.
  if (fd < 0 && !reads && !writes && errno == EACCES) {
    fd = open(path, O_PATH | O_CLOEXEC);  // attributes and size need no data access
    pathOnly = fd >= 0;
  }
  if (fd < 0) {
    // ENXIO comes from a non-blocking open of a pipe for writing with no reader, so it is reported
    // as kErrorNotAFile.
    Fail(errno == ENXIO ? static_cast<int>(kErrorNotAFile) : errno);
    return INVALID_HANDLE_VALUE;
  }
  // Every failure after the open goes through here: the descriptor is closed, and the file is
  // removed only if this call created it.
  auto refuse = [&](int error) {
    close(fd);
    if (created) unlink(path);
    Fail(error);
    return INVALID_HANDLE_VALUE;
  };
  if (fstat(fd, &info) != 0) return refuse(errno);
  if (S_ISDIR(info.st_mode)) return refuse(EISDIR);
  if (!S_ISREG(info.st_mode)) return refuse(static_cast<int>(kErrorNotAFile));
  // Reads and writes of a regular file wait for the disk as usual.
  if (!pathOnly) {
    int status = fcntl(fd, F_GETFL);
    if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) return refuse(errno);
  }
  // The lock comes before any truncation, so an open refused for sharing changes nothing.
  if (reads || writes) {
    // Example: an open with share 0 takes LOCK_EX, and while it lasts any other open with data
    // access fails with kErrorSharingViolation. Opens that share something take LOCK_SH and
    // coexist. Opens without data access take no lock and never conflict.
    int lock = (share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (flock(fd, lock) != 0) {
      return refuse(errno == EWOULDBLOCK ? static_cast<int>(kErrorSharingViolation) : errno);
    }
  }
  if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && info.st_size > 0) {
    // Emptied even when opened for reading only, as the disposition asks.
    int result = writes ? ftruncate(fd, 0) : truncate(path, 0);
    if (result != 0) return refuse(errno);
  }
  // The access hints are advice only, and their results are ignored.
  if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  bool unlinkAtClose = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
  return RegisterKernelObject(new OpenFile(fd, path, unlinkAtClose));
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* bytesRead, void* /*overlapped*/) {
  if (bytesRead != nullptr) *bytesRead = 0;
  OpenFile* open = Find(file);
  if (open == nullptr) return Fail(EBADF);
  if (buffer == nullptr && count > 0) return Fail(EFAULT);
  DWORD total = 0;
  auto* out = static_cast<char*>(buffer);
  while (total < count) {
    // read may return fewer bytes than asked, so the loop keeps reading until count or end of
    // file, and retries on EINTR.
    ssize_t n = read(open->Descriptor(), out + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On failure *bytesRead still reports the bytes already read.
      if (bytesRead != nullptr) *bytesRead = total;
      return Fail(errno);
    }
    if (n == 0) break;  // end of file: a short read is not a failure
    total += static_cast<DWORD>(n);
  }
  if (bytesRead != nullptr) *bytesRead = total;
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* bytesWritten,
               void* /*overlapped*/) {
  if (bytesWritten != nullptr) *bytesWritten = 0;
  OpenFile* open = Find(file);
  if (open == nullptr) return Fail(EBADF);
  if (buffer == nullptr && count > 0) return Fail(EFAULT);
  DWORD total = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (total < count) {
    ssize_t n = write(open->Descriptor(), in + total, count - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bytesWritten != nullptr) *bytesWritten = total;
      return Fail(errno);
    }
    total += static_cast<DWORD>(n);
  }
  if (bytesWritten != nullptr) *bytesWritten = total;
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD origin) {
  OpenFile* open = Find(file);
  if (open == nullptr) {
    Fail(EBADF);
    return INVALID_SET_FILE_POINTER;
  }
  std::int64_t offset = distance;
  if (distanceHigh != nullptr) {
    // Example: distance 0x10 with *distanceHigh 1 seeks to 0x100000010. Without distanceHigh the
    // distance is sign-extended, so -1 from FILE_END is one byte before the end.
    offset = static_cast<std::int64_t>((std::uint64_t(std::uint32_t(*distanceHigh)) << 32) |
                                       std::uint32_t(distance));
  }
  // Any origin other than FILE_BEGIN or FILE_CURRENT is treated as FILE_END.
  int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t result = lseek(open->Descriptor(), offset, whence);
  if (result < 0) {
    Fail(errno);
    return INVALID_SET_FILE_POINTER;
  }
  auto position = static_cast<std::uint64_t>(result);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(position >> 32);
  // A position whose low half is 0xFFFFFFFF equals INVALID_SET_FILE_POINTER, so the cleared last
  // error tells callers it succeeded.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE file) {
  OpenFile* open = Find(file);
  if (open == nullptr) return Fail(EBADF);
  off_t position = lseek(open->Descriptor(), 0, SEEK_CUR);
  if (position < 0 || ftruncate(open->Descriptor(), position) != 0) return Fail(errno);
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  OpenFile* open = Find(file);
  struct stat info {};
  if (open == nullptr || fstat(open->Descriptor(), &info) != 0) {
    Fail(open == nullptr ? EBADF : errno);
    return INVALID_FILE_SIZE;
  }
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

int FileDescriptor(HANDLE file) {
  OpenFile* open = Find(file);
  return open != nullptr ? open->Descriptor() : -1;
}

DWORD GetFileAttributesA(const char* path) {
  struct stat info {};
  if (path == nullptr || stat(path, &info) != 0) {
    Fail(path == nullptr ? ENOENT : errno);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string text(path);
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string name = text.substr(text.find_last_of('/') == std::string::npos ? 0 : text.find_last_of('/') + 1);
  DWORD attributes = 0;
  if (S_ISDIR(info.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // "." and ".." are excluded so that paths naming the current or parent folder are not reported
  // hidden.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attributes |= FILE_ATTRIBUTE_HIDDEN;
  if ((info.st_mode & kWriteBits) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  struct stat info {};
  if (path == nullptr || stat(path, &info) != 0) return Fail(path == nullptr ? ENOENT : errno);
  mode_t mode = info.st_mode & 07777;
  // Example: mode 0644 with READONLY becomes 0444. Clearing READONLY on 0444 gives 0644, because
  // only the owner's write bit is added back.
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~kWriteBits) : (mode | S_IWUSR);
  // chmod runs only when the mode actually changes.
  if (mode != (info.st_mode & 07777) && chmod(path, mode) != 0) return Fail(errno);
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  struct stat info {};
  // lstat examines a link itself, so a link is removed rather than its target, and the read-only
  // refusal does not apply to it.
  if (path == nullptr || lstat(path, &info) != 0) return Fail(path == nullptr ? ENOENT : errno);
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
  if (S_ISREG(info.st_mode) && (info.st_mode & kWriteBits) == 0) return Fail(EACCES);
  if (unlink(path) != 0) return Fail(errno);
  return TRUE;
}

DWORD GetPageSize() {
  // The page size is asked of the host once, and the static's initialisation is thread-safe in
  // C++.
  static const DWORD size = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
  return size;
}
