#include "app/RegistryFile.h"

#include "foundation/errors/TException.h"
#include "foundation/files/TFile.h"
#include "foundation/files/TMappedFile.h"
#include "foundation/files/TPath.h"

TMappedFile* MapRegistryFile(const TPath& folder) {
  TPath registry(folder.Chars(), "ThumbnailRegistry.dat");
  if (!Exists(registry, ExistsFile)) {
    return nullptr;
  }
  // A registry that cannot be mapped (an empty file, a file locked away, a pipe, a device or
  // a socket, which are refused at once without being read) is treated as absent, as when
  // there is none.
  try {
    return new TMappedFile(registry, OpenRead | RandomAccess, true, 0);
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
