// The start folder's "ThumbnailRegistry.dat", mapped whole for reading. The document reads
// it through the mapping's base address and size.
#pragma once

#include <cstdint>

class TPath;
class TMappedFile;

// The mapping of the registry in `folder`; null when there is no such regular file (a
// folder, pipe, socket or device of that name does not count) or it cannot be mapped.
TMappedFile* MapRegistryFile(const TPath& folder);
const void* RegistryBase(const TMappedFile* mapping);
std::uint64_t RegistrySize(const TMappedFile* mapping);
void UnmapRegistryFile(TMappedFile* mapping);
