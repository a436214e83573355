// links: pictavo_foundation
// sources: app/ThumbnailRegistry.cpp
// Any bytes as a thumbnail registry: it is accepted or rejected, and an accepted one gives
// names and thumbnails that lie inside the bytes.
#include "app/ThumbnailRegistry.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that the sanitizer sees any read past the end.
  std::vector<std::uint8_t> bytes(data, data + size);
  CThumbnailRegistry registry;
  if (!registry.Open(bytes.data(), bytes.size())) return 0;
  const auto* begin = reinterpret_cast<const char*>(bytes.data());
  const char* end = begin + bytes.size();
  for (std::int32_t i = 0; i < registry.GetCount(); ++i) {
    CThumbnailRegistry::Entry entry = registry.GetEntry(i);
    if (entry.name.data() < begin || entry.name.data() + entry.name.size() >= end) std::abort();
    if (entry.name.data()[entry.name.size()] != 0) std::abort();
    if (entry.thumbnail != nullptr) {
      const auto* t = reinterpret_cast<const char*>(entry.thumbnail);
      if (t < begin || t + entry.thumbnailSize > end) std::abort();
      volatile std::uint8_t last = entry.thumbnail[entry.thumbnailSize - 1];
      (void)last;
    }
  }
  return 0;
}
