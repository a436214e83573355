// links: pictavo_foundation
// sources: app/ThumbnailRegistry.cpp
// Any bytes as a thumbnail registry: it is accepted or rejected, and an accepted one gives
// names and thumbnails that lie inside the bytes.
#include "app/ThumbnailRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that the sanitizer sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  CThumbnailRegistry registry;
  if (!registry.Attach(bytes.data(), bytes.size())) return 0;
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const char* end = begin + bytes.size();
  for (LONG i = 0; i < registry.GetCount(); ++i) {
    const char* name = registry.GetEntryName(i);
    std::size_t length = std::strlen(name);
    if (name < begin || name + length >= end) std::abort();
    const BYTE* thumbnail = registry.GetEntryThumbnailData(i);
    DWORD thumbnailSize = registry.GetEntryThumbnailSize(i);
    if (thumbnail != nullptr) {
      const auto* t = reinterpret_cast<const char*>(thumbnail);
      if (t < begin || t + thumbnailSize > end) std::abort();
      volatile BYTE last = thumbnail[thumbnailSize - 1];
      (void)last;
    }
  }
  return 0;
}
