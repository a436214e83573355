#include "imaging/Source.h"

#include "imaging/Context.h"
#include "platform/kernel/GlobalMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zorvex {

bool IsRegularFile(const char* fileName) {
  struct stat info {};
  return fileName != nullptr && stat(fileName, &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// A pipe without a writer would hold a plain open for good, and a device or a folder is no
// picture. The name is asked first, so devices are not even opened; the open itself does
// not wait, and the open file is asked again in case the name changed in between.
std::FILE* OpenRegularFile(const char* fileName) {
  if (!IsRegularFile(fileName)) {
    return nullptr;
  }
  const int fd = open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return nullptr;
  }
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) {
    close(fd);
  }
  return file;
}

}  // namespace

bool OpenFileRecord(SourceRecord& record, const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    return false;
  }
  std::FILE* file = OpenRegularFile(fileName);
  if (file == nullptr) {
    return false;
  }
  record.file = file;
  record.kind = kSourceFile;
  record.writable = 0;
  std::strncpy(record.fileName, fileName, kSourceNameChars);
  record.fileName[kSourceNameChars] = '\0';
  // The name field may be cut short; the extension rule of identification needs the real one.
  const char* dot = std::strrchr(fileName, '.');
  if (dot != nullptr && std::strlen(dot) <= kSourceExtensionChars) {
    std::strcpy(record.extension, dot);
  }
  record.firstMarker = kSourceFirstMarker;
  record.lastMarker = kSourceLastMarker;
  return true;
}

bool OpenMemoryRecord(SourceRecord& record, const void* block, std::uint32_t size) {
  if (block == nullptr || size == 0) {
    return false;
  }
  record.kind = kSourceMemory;
  record.memoryBase = static_cast<const BYTE*>(block);
  record.memorySize = size;
  record.position = 0;
  record.writtenEnd = 0;
  record.writable = 0;
  record.firstMarker = kSourceFirstMarker;
  record.lastMarker = kSourceLastMarker;
  return true;
}

SourceRecord* ValidateSource(ZorvexSource handle) {
  // The live-block registry answers for the handle before a single byte of it is read.
  if (handle == nullptr || GlobalSize(handle) < sizeof(SourceRecord)) {
    return nullptr;
  }
  auto* record = static_cast<SourceRecord*>(handle);
  if (record->firstMarker != kSourceFirstMarker || record->lastMarker != kSourceLastMarker) {
    return nullptr;
  }
  switch (record->kind) {
    case kSourceFile:
      return record->file != nullptr ? record : nullptr;
    case kSourceMemory:
      return record->memoryBase != nullptr && record->memorySize != 0 ? record : nullptr;
    default:
      return nullptr;
  }
}

bool BeginSourceEntry(ZorvexSource handle, ZorvexContext** context, SourceRecord** record) {
  *context = FetchContext();
  *record = nullptr;
  if (*context == nullptr) {
    return false;
  }
  if (handle == nullptr) {
    SetLastStatus(*context, ZorvexStatusBadArgument);
    return false;
  }
  *record = ValidateSource(handle);
  if (*record == nullptr) {
    SetLastStatus(*context, ZorvexStatusBadSource);
    return false;
  }
  return true;
}

std::size_t SourceStream::ReadSome(void* buffer, std::size_t n) {
  if (n == 0) {
    return 0;
  }
  if (record_.kind == kSourceFile) {
    return record_.file == nullptr ? 0 : std::fread(buffer, 1, n, record_.file);
  }
  if (record_.kind != kSourceMemory || record_.position >= record_.memorySize) {
    return 0;
  }
  const std::size_t available = record_.memorySize - record_.position;
  const std::size_t count = std::min(n, available);
  std::memcpy(buffer, record_.memoryBase + record_.position, count);
  record_.position += static_cast<std::uint32_t>(count);
  return count;
}

bool SourceStream::ReadExact(void* buffer, std::size_t n) { return ReadSome(buffer, n) == n; }

bool SourceStream::Seek(std::int32_t offset, std::int32_t origin) {
  if (record_.kind == kSourceFile) {
    return record_.file != nullptr && std::fseek(record_.file, offset, origin) == 0;
  }
  if (record_.kind != kSourceMemory) {
    return false;
  }
  const std::uint32_t size = record_.memorySize;
  switch (origin) {
    case ZorvexSeekSet:
    case ZorvexSeekCurrent: {
      // Compared unsigned: a negative target wraps and fails like one past the end.
      const std::uint32_t base = origin == ZorvexSeekSet ? 0u : record_.position;
      const std::uint32_t target = base + static_cast<std::uint32_t>(offset);
      if (target >= size) {
        return false;
      }
      record_.position = target;
      return true;
    }
    case ZorvexSeekEnd: {
      const std::int64_t back = -static_cast<std::int64_t>(offset);
      if (offset > 0 || back > size) {
        return false;
      }
      record_.position = static_cast<std::uint32_t>(size - back);
      return true;
    }
    default:
      return false;
  }
}

std::uint32_t SourceStream::Tell() const {
  if (record_.kind == kSourceFile) {
    if (record_.file == nullptr) return 0;
    const long position = std::ftell(record_.file);
    return position < 0 ? 0u : static_cast<std::uint32_t>(position);
  }
  return record_.kind == kSourceMemory ? record_.position : 0u;
}

std::uint32_t SourceStream::GetSize() const {
  if (record_.kind == kSourceFile) {
    struct stat info {};
    if (record_.file == nullptr || fstat(fileno(record_.file), &info) != 0 || info.st_size < 0) {
      return 0;
    }
    // Sizes are 32-bit here; a larger file reports the largest size rather than a wrapped one.
    return info.st_size > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(info.st_size);
  }
  return record_.kind == kSourceMemory ? record_.memorySize : 0u;
}

std::size_t SourceStream::Write(const void* /*buffer*/, std::size_t /*n*/) { return 0; }

bool SourceStream::Close() {
  if (record_.kind == kSourceFile) {
    if (record_.file == nullptr) return true;
    const bool closed = std::fclose(record_.file) == 0;
    record_.file = nullptr;
    return closed;
  }
  return true;
}

bool SourceStream::ReadBigEndian16(std::uint16_t* value) {
  BYTE bytes[2];
  if (!ReadExact(bytes, sizeof bytes)) return false;
  *value = static_cast<std::uint16_t>(bytes[0] * 256 + bytes[1]);
  return true;
}

bool SourceStream::ReadBigEndian16(std::int16_t* value) {
  std::uint16_t raw = 0;
  if (!ReadBigEndian16(&raw)) return false;
  *value = static_cast<std::int16_t>(raw);
  return true;
}

bool SourceStream::ReadBigEndian32(std::uint32_t* value) {
  BYTE bytes[4];
  if (!ReadExact(bytes, sizeof bytes)) return false;
  *value = (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
  return true;
}

bool SourceStream::ReadBigEndian32(std::int32_t* value) {
  std::uint32_t raw = 0;
  if (!ReadBigEndian32(&raw)) return false;
  *value = static_cast<std::int32_t>(raw);
  return true;
}

}  // namespace zorvex

using zorvex::SourceRecord;

extern "C" ZorvexSource ZorvexOpenFileSource(const char* fileName) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return nullptr;
  auto* record = static_cast<SourceRecord*>(GlobalAlloc(GPTR, sizeof(SourceRecord)));
  if (record == nullptr) {
    zorvex::SetLastStatus(context, ZorvexStatusNoMemory);
    return nullptr;
  }
  if (!zorvex::OpenFileRecord(*record, fileName)) {
    GlobalFree(record);
    zorvex::SetLastStatus(context, ZorvexStatusCannotOpen);
    return nullptr;
  }
  return record;
}

extern "C" ZorvexSource ZorvexOpenMemorySource(const void* block, std::uint32_t size) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return nullptr;
  auto* record = static_cast<SourceRecord*>(GlobalAlloc(GPTR, sizeof(SourceRecord)));
  if (record == nullptr) {
    zorvex::SetLastStatus(context, ZorvexStatusNoMemory);
    return nullptr;
  }
  if (!zorvex::OpenMemoryRecord(*record, block, size)) {
    GlobalFree(record);
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  return record;
}

// Seeking and closing check the handle like every reader does: a stray pointer is refused
// with status 38 instead of being written through or freed.
extern "C" std::int32_t ZorvexSeekSource(ZorvexSource source, std::int32_t offset,
                                         std::int32_t origin) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  if (!zorvex::BeginSourceEntry(source, &context, &record)) return 0;
  return zorvex::SourceStream(*record).Seek(offset, origin) ? 1 : 0;
}

extern "C" std::uint32_t ZorvexCloseSource(ZorvexSource source) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  if (!zorvex::BeginSourceEntry(source, &context, &record)) return 0;
  zorvex::SourceStream stream(*record);
  const std::uint32_t position = stream.Tell();
  stream.Close();
  // Clear the markers so that a copy of the handle kept by mistake can never validate again,
  // even if the allocator hands the same address to a new block.
  record->firstMarker = 0;
  record->lastMarker = 0;
  GlobalFree(record);
  return position;
}
