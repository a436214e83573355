#include "app/RegistryFile.h"

#include "foundation/files/TPath.h"

#if __has_include("foundation/files/TMappedFile.h")
#include "foundation/errors/TException.h"
#include "foundation/files/TFile.h"
#include "foundation/files/TMappedFile.h"

namespace {
constexpr DWORD kRegistryOpenFlags = 0x10000002;  // OpenRead | RandomAccess
}

TMappedFile* MapRegistryFile(const TPath& folder) {
  TPath registry(folder.Chars(), "ThumbnailRegistry.dat");
  if (!Exists(registry, 0)) {
    return nullptr;
  }
  // A registry that cannot be mapped (an empty file, say) is treated as absent.
  try {
    return new TMappedFile(registry, kRegistryOpenFlags, true, 0);
  } catch (const TException&) {
    return nullptr;
  }
}

const void* RegistryBase(const TMappedFile* mapping) {
  return mapping != nullptr ? mapping->BaseAddress() : nullptr;
}

std::uint64_t RegistrySize(const TMappedFile* mapping) {
  return mapping != nullptr ? mapping->ViewSize() : 0;
}

void UnmapRegistryFile(TMappedFile* mapping) {
  delete mapping;
}

#else
// Until the foundation's mapped files are in the build, the registry is read into memory
// with the C library; the mapping class stands for that copy.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "foundation/text/TNarrowString.h"

class TMappedFile {
 public:
  std::vector<unsigned char> bytes;
};

TMappedFile* MapRegistryFile(const TPath& folder) {
  TPath registry(folder.Chars(), "ThumbnailRegistry.dat");
  const TNarrowString name(registry.Text());
  struct stat info {};
  if (stat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return nullptr;
  }
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    return nullptr;
  }
  auto* mapping = new TMappedFile;
  mapping->bytes.resize(static_cast<std::size_t>(info.st_size));
  const std::size_t read = std::fread(mapping->bytes.data(), 1, mapping->bytes.size(), file);
  std::fclose(file);
  if (read != mapping->bytes.size()) {
    delete mapping;
    return nullptr;
  }
  return mapping;
}

const void* RegistryBase(const TMappedFile* mapping) {
  return mapping != nullptr ? mapping->bytes.data() : nullptr;
}

std::uint64_t RegistrySize(const TMappedFile* mapping) {
  return mapping != nullptr ? mapping->bytes.size() : 0;
}

void UnmapRegistryFile(TMappedFile* mapping) {
  delete mapping;
}
#endif
