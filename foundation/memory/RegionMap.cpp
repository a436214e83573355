/*
 * Keeps the region map as an array of span pointers, each span's bitmap mapped the first time
 * MarkHeapRegion meets it, with Update setting or clearing one bit per granule. Writers run under
 * the process-wide heap lock; lookups take no lock and pair acquire loads with the release stores
 * of pointers and bits. Update assumes the span's bitmap exists, so a range may be cleared only
 * after it was marked.
 */
#include "foundation/memory/RegionMap.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr unsigned kGranuleShift = 16;
constexpr unsigned kSpanShift = 32;
constexpr std::uintptr_t kAddressLimit = std::uintptr_t{1} << 47;
constexpr std::size_t kSpans = kAddressLimit >> kSpanShift;
// 1,024 words: 65,536 granules per 4 GB span, one bit each.
constexpr std::size_t kWordsPerSpan = (std::size_t{1} << (kSpanShift - kGranuleShift)) / 64;

using Bitmap = std::atomic<std::uint64_t>;

std::atomic<Bitmap*> g_spans[kSpans];

void Update(const void* base, std::size_t size, bool set) {
  // Example: base 0x100030000 is granule 0x10003, in span 1 at bit 3, which is word 0 with mask 1
  // << 3.
  auto first = reinterpret_cast<std::uintptr_t>(base) >> kGranuleShift;
  auto last = (reinterpret_cast<std::uintptr_t>(base) + size - 1) >> kGranuleShift;
  for (std::uintptr_t granule = first; granule <= last; ++granule) {
    Bitmap* span = g_spans[granule >> (kSpanShift - kGranuleShift)].load(std::memory_order_relaxed);
    std::size_t bit = granule & ((std::size_t{1} << (kSpanShift - kGranuleShift)) - 1);
    std::uint64_t mask = std::uint64_t{1} << (bit & 63);
    if (set) {
      span[bit >> 6].fetch_or(mask, std::memory_order_release);
    } else {
      span[bit >> 6].fetch_and(~mask, std::memory_order_release);
    }
  }
}

}  // namespace

bool IsHeapAddress(const void* address) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  if (at >= kAddressLimit) return false;
  Bitmap* span = g_spans[at >> kSpanShift].load(std::memory_order_acquire);
  if (span == nullptr) return false;
  std::size_t bit = (at >> kGranuleShift) & ((std::size_t{1} << (kSpanShift - kGranuleShift)) - 1);
  return (span[bit >> 6].load(std::memory_order_acquire) >> (bit & 63)) & 1;
}

bool MarkHeapRegion(const void* base, std::size_t size) {
  auto first = reinterpret_cast<std::uintptr_t>(base);
  auto last = first + size - 1;
  if (last >= kAddressLimit) return false;
  for (std::uintptr_t span = first >> kSpanShift; span <= last >> kSpanShift; ++span) {
    // Checked and stored under the process lock, so a span never gets two bitmaps; the new
    // anonymous mapping reads as zero, so every granule starts unmarked.
    if (g_spans[span].load(std::memory_order_relaxed) != nullptr) continue;
    // Straight from the system: this runs inside the allocator.
    void* bitmap = mmap(nullptr, kWordsPerSpan * sizeof(Bitmap), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bitmap == MAP_FAILED) return false;
    g_spans[span].store(static_cast<Bitmap*>(bitmap), std::memory_order_release);
  }
  Update(base, size, true);
  return true;
}

void ClearHeapRegion(const void* base, std::size_t size) { Update(base, size, false); }
