/*
 * Serves blocks of memory from regions reserved through the foundation's region calls. Requests
 * whose size plus an 8-byte header fits in 1,024 bytes come from 64 KB small regions: they are
 * carved upward from the current region's top and recycled through one free list per size class.
 * Larger requests are chunks in large regions, found first-fit on a single free list and merged
 * with free neighbours through size tags at both ends of each chunk. The byte just before a block
 * names its kind, so Free, BlockSize and Owner find the header, and through it the owning heap,
 * without being told the heap. Allocation runs under this heap's lock; freeing and in-place
 * resizing take the owner's lock, and the out-of-memory handler is always called with no lock
 * held.
 */
#include "foundation/memory/TMemoryHeap.h"

#include "foundation/memory/HeapPoison.h"
#include "foundation/memory/HeapRegions.h"
#include "foundation/memory/RegionMap.h"
#include "platform/kernel/VirtualMemory.h"

#include <algorithm>
#include <array>
#include <cstring>

// Block layouts, on a 64-bit host. The byte just before a caller's block says what it is:
// 0 a small block in use, 2 a small block that is free, 1 a large block, 3 an aligned block
// inside a larger one (its 8-byte header holds the distance back to that block).
//
// Small-block region (one 64 KB granule), 64-byte header: next region, previous region, bytes
// free at the top, end of committed memory, end of the region, blocks in use, (unused), owner.
// Small block: 8-byte header (4 bytes unused, requested size 16-bit, size class 8-bit, state),
// then the caller's bytes. A free block links to the next free block of its class through its
// first 8 caller bytes and to the previous one through the header's first 6 bytes (a user
// address fits in 47 bits), so the 16-byte class can still hold both links.
//
// Large-block region: 64-byte header of the same shape, then chunks. Chunk: size word (bit 0
// = free), owning region, payload, and a copy of the size word in its last 8 bytes; 16-byte
// multiples, so every large block is 16-byte aligned. A free chunk keeps its list links in
// its first two payload words; a chunk in use starts its payload with a 48-byte block header:
// (unused), owner heap, requested size, next and previous block in use, huge flag (0),
// three zero bytes and the kind byte 1.

namespace {

// Sizes include the 8-byte small header, so class 0 holds 8 caller bytes and the last class holds
// 1,016.
constexpr std::array<WORD, TMemoryHeap::kClassCount> kClassSizes = {
    16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  96,  104, 112, 120, 128, 136, 144, 152,
    160, 168, 176, 184, 200, 216, 232, 248, 264, 280, 296, 312, 328, 344, 368, 392, 416, 440,
    464, 488, 512, 544, 576, 608, 640, 672, 712, 752, 792, 832, 880, 928, 976, 1024};

// From 184 on, each size is the previous plus a twentieth of it rounded up to 8 bytes.
constexpr bool ClassSizesFollowTheRule() {
  // Checks each size against the one before it, so a wrong entry fails the build at the
  // static_assert below.
  for (int i = 1; i < TMemoryHeap::kClassCount; ++i) {
    int previous = kClassSizes[i - 1];
    // Worked step: after 344, 344 / 20 = 17 and (17 + 7) / 8 * 8 = 24, which gives 368, the next
    // entry.
    int step = previous < 184 ? 8 : (previous / 20 + 7) / 8 * 8;
    // The cap makes the last class exactly 1,024 rather than overshooting it.
    if (kClassSizes[i] != std::min(previous + step, 1024)) return false;
  }
  return true;
}
static_assert(ClassSizesFollowTheRule());

// For every byte count up to 1,024, the smallest class not below it.
constexpr std::array<BYTE, 1025> kClassOf = [] {
  // One pass suffices because the sizes ascend: c only moves forward. For example, bytes 0 to 16
  // map to class 0, 17 maps to class 1 (24), and 1,024 maps to the last class, so c never runs
  // past the array.
  std::array<BYTE, 1025> table{};
  int c = 0;
  for (int bytes = 0; bytes <= 1024; ++bytes) {
    while (kClassSizes[c] < bytes) ++c;
    table[bytes] = static_cast<BYTE>(c);
  }
  return table;
}();

// Header sizes: small block, region, chunk (size word and owning region), large block, and the
// trailing size copy of a chunk.
constexpr std::size_t kSmallHeader = 8;
constexpr std::size_t kRegionHeader = 64;
constexpr std::size_t kChunkHeader = 16;
constexpr std::size_t kLargeHeader = 48;
constexpr std::size_t kChunkTag = 8;
// For example, the smallest large request, 1,017 bytes, gives 1,017 + 72 = 1,089, which rounds up
// to 1,104 and is then raised to this minimum.
constexpr std::size_t kMinChunk = 1120;
// A piece left over after a split becomes a free chunk only if it is more than this.
constexpr std::size_t kSplitThreshold = 1111;
// Large regions are reserved in whole multiples of this.
constexpr std::size_t kLargeRegionUnit = 1024 * 1024;
// The newest large region is kept when it empties with no more than this committed.
constexpr std::size_t kKeptLargeRegion = 65536;

// These values are what KindOf reads: the state byte of a small header, and the last byte of a
// large or aligned header, each sits just before the caller's bytes.
constexpr BYTE kInUse = 0;
constexpr BYTE kLargeKind = 1;
constexpr BYTE kFree = 2;
constexpr BYTE kAlignedKind = 3;

using Word __attribute__((may_alias)) = std::uintptr_t;

// For example, RoundUp(1089, 16) is 1,104.
std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

// Whole chunk size for a large request. For example, 2,000 bytes plus 72 header and tag bytes
// gives 2,072, which rounds up to 2,080.
std::size_t ChunkSizeFor(std::uint64_t bytes) {
  return std::max<std::size_t>(RoundUp(bytes + kChunkHeader + kLargeHeader + kChunkTag, 16), kMinChunk);
}

NO_HEAP_POISON_CHECK BYTE KindOf(const void* block) { return static_cast<const BYTE*>(block)[-1]; }

// Sits in the 8 bytes before an aligned block; offset is the distance back to the block actually
// allocated.
struct AlignedHeader {
  DWORD offset;
  BYTE zero[3];
  BYTE kind;
};
static_assert(sizeof(AlignedHeader) == 8);

NO_HEAP_POISON_CHECK const AlignedHeader* AlignedHeaderOf(const void* block) {
  return reinterpret_cast<const AlignedHeader*>(static_cast<const char*>(block) - 8);
}

// The block that Allocate returned, and the one that Free and BlockSize work on.
NO_HEAP_POISON_CHECK void* BaseOfAligned(const void* block) {
  return const_cast<char*>(static_cast<const char*>(block)) - AlignedHeaderOf(block)->offset;
}

}  // namespace

// When the block is free, unused (low 32 bits) and size (high 16 bits) together hold the previous
// free block's address, and the first caller word holds the next one.
struct TMemoryHeap::SmallHeader {
  DWORD unused;
  WORD size;
  BYTE sizeClass;
  BYTE state;
};
static_assert(sizeof(TMemoryHeap::SmallHeader) == kSmallHeader);

// Blocks are carved upward from Start; topFree is the gap between Top and committedEnd. Committing
// a page raises both committedEnd and topFree, so Top does not move.
struct TMemoryHeap::SmallRegion {
  SmallRegion* next;
  SmallRegion* previous;
  std::size_t topFree;
  char* committedEnd;
  char* regionEnd;
  DWORD inUse;
  DWORD unused;
  TMemoryHeap* owner;
  std::uint64_t reserved;
  NO_HEAP_POISON_CHECK char* Start() { return reinterpret_cast<char*>(this) + kRegionHeader; }
  NO_HEAP_POISON_CHECK char* Top() { return committedEnd - topFree; }
};
static_assert(sizeof(TMemoryHeap::SmallRegion) == kRegionHeader);

// Keeps the small region's field offsets. The chunk list begins right after this header.
struct TMemoryHeap::LargeRegion {
  LargeRegion* next;
  LargeRegion* previous;
  void* zero;
  char* committedEnd;
  char* regionEnd;
  DWORD inUse;
  DWORD unused;
  void* zero2;
  std::uint64_t reserved;
  NO_HEAP_POISON_CHECK Chunk* First() { return reinterpret_cast<Chunk*>(reinterpret_cast<char*>(this) + kRegionHeader); }
};
static_assert(sizeof(TMemoryHeap::LargeRegion) == kRegionHeader);

// nextFree and previousFree overlay the first two payload words and mean something only while the
// chunk is free; a chunk in use has its LargeHeader there.
struct TMemoryHeap::Chunk {
  std::size_t sizeWord;
  LargeRegion* region;
  Chunk* nextFree;
  Chunk* previousFree;
  NO_HEAP_POISON_CHECK std::size_t Size() const { return sizeWord & ~std::size_t{1}; }
  NO_HEAP_POISON_CHECK bool IsFree() const { return (sizeWord & 1) != 0; }
  NO_HEAP_POISON_CHECK char* End() { return reinterpret_cast<char*>(this) + Size(); }
  // Writes the size word at both ends, so a chunk's following neighbour can find its start and its
  // free bit through the tag just before it.
  NO_HEAP_POISON_CHECK void SetSize(std::size_t size, bool free) {
    sizeWord = size | (free ? 1 : 0);
    *reinterpret_cast<Word*>(End() - kChunkTag) = sizeWord;
  }
};

// Lies right after the chunk header, so the caller's bytes start 64 bytes into the chunk and stay
// 16-byte aligned.
struct TMemoryHeap::LargeHeader {
  void* unused;
  TMemoryHeap* owner;
  std::size_t size;
  LargeHeader* next;
  LargeHeader* previous;
  DWORD huge;
  BYTE zero[3];
  BYTE kind;
};
static_assert(sizeof(TMemoryHeap::LargeHeader) == kLargeHeader);

namespace {

// Masks the low 16 bits, for example 0x7f0000012345 becomes 0x7f0000010000. This finds a small
// block's region only because regions start on a granule boundary.
template <typename Region>
Region* RegionOf(const void* address) {
  return reinterpret_cast<Region*>(reinterpret_cast<std::uintptr_t>(address) & ~(kHeapGranule - 1));
}

bool Commit(void* address, std::size_t size) {
  return VirtualAlloc(address, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

}  // namespace

// --- construction -------------------------------------------------------------------------

TMemoryHeap::TMemoryHeap(DWORD flags, const char* name) { Construct(flags, name); }

// A static heap that was never used holds only zeros and has nothing to release.
TMemoryHeap::~TMemoryHeap() {
  if (m_initialised.load(std::memory_order_relaxed) && (m_flags & kKeepMemory) == 0) ReleaseMemory();
}

// Every block of this heap becomes invalid. The lists are emptied and the counters are brought to
// zero by subtracting their current values, since CountBlock only adds.
NO_HEAP_POISON_CHECK void TMemoryHeap::ReleaseMemory() {
  THeapLockGuard guard(m_lock, Locking());
  while (m_regions != nullptr) {
    auto* region = static_cast<SmallRegion*>(m_regions);
    m_regions = region->next;
    // Committed bytes are counted from the region's start, header included.
    CountRegion(-1, -(region->committedEnd - reinterpret_cast<char*>(region)));
    ReleaseHeapGranule(region);
  }
  while (m_largeRegions != nullptr) {
    LargeRegion* region = m_largeRegions;
    m_largeRegions = region->next;
    CountRegion(-1, -(region->committedEnd - reinterpret_cast<char*>(region)));
    ReleaseHeapRegion(region, static_cast<std::size_t>(region->regionEnd - reinterpret_cast<char*>(region)));
  }
  std::fill(std::begin(m_freeLists), std::end(m_freeLists), nullptr);
  m_freeChunks = nullptr;
  m_inUseLarge = nullptr;
  CountBlock(-static_cast<std::int64_t>(BlocksInUse()), -static_cast<std::int64_t>(BytesInUse()));
}

// Returns the class size, header included, or 0 when the request goes to the large path. For
// example, 20 bytes plus 8 gives 28, which falls in class 32.
DWORD TMemoryHeap::ClassSizeFor(DWORD bytes) {
  // The 64-bit sum keeps a byte count near 2^32 from wrapping into a small class.
  if (std::uint64_t{bytes} + kSmallHeader > 1024) return 0;
  return kClassSizes[kClassOf[std::max<std::size_t>(bytes + kSmallHeader, 16)]];
}

// --- small blocks -------------------------------------------------------------------------

NO_HEAP_POISON_CHECK void TMemoryHeap::PushFree(SmallHeader* header, int sizeClass) {
  // Pushes at the head. The new head's previous link is cleared by zeroing unused and size, its
  // next link is written into its first caller word, and the old head gets this header as its
  // previous link.
  SmallHeader* head = m_freeLists[sizeClass];
  header->state = kFree;
  header->unused = 0;
  header->size = 0;
  *reinterpret_cast<Word*>(header + 1) = reinterpret_cast<Word>(head);
  if (head != nullptr) {
    // Split storage: for example, address 0x7f0012345678 stores 0x12345678 in unused and 0x7f00 in
    // size.
    auto previous = reinterpret_cast<std::uintptr_t>(header);
    head->unused = static_cast<DWORD>(previous);
    head->size = static_cast<WORD>(previous >> 32);
  }
  m_freeLists[sizeClass] = header;
}

NO_HEAP_POISON_CHECK void TMemoryHeap::UnlinkFree(SmallHeader* header) {
  // Rebuilds both links; a zero previous link means the header is the head of its class list.
  auto* next = reinterpret_cast<SmallHeader*>(*reinterpret_cast<Word*>(header + 1));
  auto* previous = reinterpret_cast<SmallHeader*>((std::uintptr_t{header->size} << 32) | header->unused);
  if (previous != nullptr) {
    *reinterpret_cast<Word*>(previous + 1) = reinterpret_cast<Word>(next);
  } else {
    // The header's sizeClass must still be valid here, because it picks the list head to update.
    m_freeLists[header->sizeClass] = next;
  }
  // The next block inherits this block's previous link, still in its split form.
  if (next != nullptr) {
    next->unused = header->unused;
    next->size = header->size;
  }
}

// Becomes the current region at the head of the list. Only its first page is counted as committed,
// which leaves 4,096 - 64 = 4,032 bytes of top.
NO_HEAP_POISON_CHECK TMemoryHeap::SmallRegion* TMemoryHeap::NewSmallRegion() {
  auto* region = static_cast<SmallRegion*>(ReserveHeapGranule());
  if (region == nullptr) return nullptr;
  region->previous = nullptr;
  region->next = static_cast<SmallRegion*>(m_regions);
  if (region->next != nullptr) region->next->previous = region;
  region->committedEnd = reinterpret_cast<char*>(region) + kHeapPage;
  region->regionEnd = reinterpret_cast<char*>(region) + kHeapGranule;
  region->topFree = kHeapPage - kRegionHeader;
  region->inUse = 0;
  region->owner = this;
  m_regions = region;
  CountRegion(1, kHeapPage);
  return region;
}

// The rest of a full region's top becomes free blocks, largest classes first.
NO_HEAP_POISON_CHECK void TMemoryHeap::CutTop(SmallRegion* region) {
  // Greedy, so sizeClass only ever falls. For example, a top of 30 bytes yields one 24-byte block,
  // and the remaining 6 bytes, below the smallest class, stay unused.
  int sizeClass = kClassCount - 1;
  while (region->topFree >= kClassSizes[0]) {
    while (kClassSizes[sizeClass] > region->topFree) --sizeClass;
    auto* header = reinterpret_cast<SmallHeader*>(region->Top());
    header->sizeClass = static_cast<BYTE>(sizeClass);
    PushFree(header, sizeClass);
    HeapPoison(header + 1, kClassSizes[sizeClass] - kSmallHeader);
    region->topFree -= kClassSizes[sizeClass];
  }
}

// Steps from block to block using each header's sizeClass, so every carved header must hold a
// valid class. Free blocks are taken off their lists before the region is released or carved
// again.
NO_HEAP_POISON_CHECK void TMemoryHeap::UnlinkRegionBlocks(SmallRegion* region) {
  char* top = region->Top();
  for (char* at = region->Start(); at < top;) {
    auto* header = reinterpret_cast<SmallHeader*>(at);
    at += kClassSizes[header->sizeClass];
    if (header->state == kFree) UnlinkFree(header);
  }
}

// Called only for a region with no blocks in use; its free blocks must leave the lists first, or
// the lists would point into released memory.
NO_HEAP_POISON_CHECK void TMemoryHeap::ReleaseSmallRegion(SmallRegion* region) {
  UnlinkRegionBlocks(region);
  if (region->previous != nullptr) region->previous->next = region->next;
  else m_regions = region->next;
  if (region->next != nullptr) region->next->previous = region->previous;
  CountRegion(-1, -(region->committedEnd - reinterpret_cast<char*>(region)));
  ReleaseHeapGranule(region);
}

// Makes the current region's top hold at least classSize bytes. False when memory is exhausted.
NO_HEAP_POISON_CHECK bool TMemoryHeap::CarveRoom(std::size_t classSize) {
  // Tries, in order: a first region, another page of the current one, a new region after cutting
  // up the old top, or reuse of a wholly free full region. A fresh region's 4,032 bytes cover any
  // class, so the loop ends.
  auto* region = static_cast<SmallRegion*>(m_regions);
  while (region == nullptr || region->topFree < classSize) {
    if (region == nullptr) {
      region = NewSmallRegion();
      if (region == nullptr) return false;
    } else if (region->committedEnd < region->regionEnd) {
      region->committedEnd += kHeapPage;
      region->topFree += kHeapPage;
      CountRegion(0, kHeapPage);
    } else if (region->inUse > 0) {
      // Cutting the top into free blocks keeps its bytes usable once the current region moves on.
      // For example, a top of 500 bytes gives one 488-byte block, and the 12 bytes left over stay
      // unused.
      CutTop(region);
      region = NewSmallRegion();
      if (region == nullptr) return false;
    } else {
      // Full and wholly free: carve it again from the bottom.
      UnlinkRegionBlocks(region);
      // Only the current region can reach this point with nothing in use, because FreeSmall
      // releases any other region once its count drops to zero.
      region->topFree = static_cast<std::size_t>(region->committedEnd - region->Start());
    }
  }
  return true;
}

NO_HEAP_POISON_CHECK void* TMemoryHeap::AllocateSmall(DWORD bytes) {
  // For example, 100 bytes plus 8 gives 108, which falls in class 112 (index 14).
  int sizeClass = kClassOf[std::max<std::size_t>(bytes + kSmallHeader, 16)];
  std::size_t classSize = kClassSizes[sizeClass];
  SmallHeader* header = m_freeLists[sizeClass];
  if (header != nullptr) {
    UnlinkFree(header);
  } else {
    if (!CarveRoom(classSize)) return nullptr;
    auto* region = static_cast<SmallRegion*>(m_regions);
    header = reinterpret_cast<SmallHeader*>(region->Top());
    region->topFree -= classSize;
    header->sizeClass = static_cast<BYTE>(sizeClass);
    // The whole payload is poisoned, and only the requested bytes are unpoisoned below.
    HeapPoison(header + 1, classSize - kSmallHeader);
  }
  header->unused = 0;
  header->size = static_cast<WORD>(bytes);
  header->state = kInUse;
  // A block from a free list can lie in any region, so its owning region is found from its
  // address.
  RegionOf<SmallRegion>(header)->inUse++;
  CountBlock(1, bytes);
  HeapUnpoison(header + 1, bytes);
  return header + 1;
}

NO_HEAP_POISON_CHECK void TMemoryHeap::FreeSmall(SmallHeader* header) {
  auto* region = RegionOf<SmallRegion>(header);
  // Subtracts the size currently recorded, which Reallocate keeps up to date.
  CountBlock(-1, -static_cast<std::int64_t>(header->size));
  PushFree(header, header->sizeClass);
  HeapPoison(header + 1, kClassSizes[header->sizeClass] - kSmallHeader);
  // The current region is kept even when empty, so CarveRoom can reuse it from the bottom.
  if (--region->inUse == 0 && region != m_regions) ReleaseSmallRegion(region);
}

// --- large blocks -------------------------------------------------------------------------

NO_HEAP_POISON_CHECK void TMemoryHeap::PushChunk(Chunk* chunk) {
  // A LIFO push, so FindChunk tries recently freed chunks first.
  chunk->previousFree = nullptr;
  chunk->nextFree = m_freeChunks;
  if (m_freeChunks != nullptr) m_freeChunks->previousFree = chunk;
  m_freeChunks = chunk;
}

NO_HEAP_POISON_CHECK void TMemoryHeap::UnlinkChunk(Chunk* chunk) {
  if (chunk->previousFree != nullptr) chunk->previousFree->nextFree = chunk->nextFree;
  else m_freeChunks = chunk->nextFree;
  if (chunk->nextFree != nullptr) chunk->nextFree->previousFree = chunk->previousFree;
}

// First fit by linear scan: the result may be much larger than size, and AllocateLarge splits off
// the excess.
NO_HEAP_POISON_CHECK TMemoryHeap::Chunk* TMemoryHeap::FindChunk(std::size_t size) {
  for (Chunk* chunk = m_freeChunks; chunk != nullptr; chunk = chunk->nextFree) {
    if (chunk->Size() >= size) return chunk;
  }
  return nullptr;
}

// Frees a chunk, merged with free neighbours, onto the free list; returns the merged chunk.
NO_HEAP_POISON_CHECK TMemoryHeap::Chunk* TMemoryHeap::FreeChunkMerged(Chunk* chunk) {
  // The tag just before the chunk is the previous chunk's size word; the first chunk has none,
  // because the region header lies before it. The scan forward stops at committedEnd, beyond which
  // nothing is a chunk. One neighbour on each side is checked.
  LargeRegion* region = chunk->region;
  std::size_t size = chunk->Size();
  if (chunk != region->First()) {
    std::size_t previousWord = *reinterpret_cast<Word*>(reinterpret_cast<char*>(chunk) - kChunkTag);
    if ((previousWord & 1) != 0) {
      auto* previous = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(chunk) - (previousWord & ~std::size_t{1}));
      UnlinkChunk(previous);
      size += previous->Size();
      chunk = previous;
    }
  }
  auto* next = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(chunk) + size);
  if (reinterpret_cast<char*>(next) != region->committedEnd && next->IsFree()) {
    UnlinkChunk(next);
    size += next->Size();
  }
  // The merged chunk may start at the previous neighbour, so its fields and both tags are
  // rewritten from there.
  chunk->region = region;
  chunk->SetSize(size, true);
  PushChunk(chunk);
  HeapPoison(reinterpret_cast<char*>(chunk) + kChunkHeader, size - kChunkHeader - kChunkTag);
  return chunk;
}

// Commits more of some large region so that a free chunk of `size` bytes ends its memory.
NO_HEAP_POISON_CHECK bool TMemoryHeap::GrowSomeRegion(std::size_t size) {
  // tail is the size of the free chunk that ends the region's committed memory, if there is one.
  // For example, a request of 2,080 bytes with a tail of 1,200 commits RoundUp(880, 4096) = 4,096
  // bytes, and merging gives a 5,296-byte free chunk.
  for (LargeRegion* region = m_largeRegions; region != nullptr; region = region->next) {
    std::size_t tail = 0;
    if (region->committedEnd > reinterpret_cast<char*>(region->First())) {
      std::size_t lastWord = *reinterpret_cast<Word*>(region->committedEnd - kChunkTag);
      if ((lastWord & 1) != 0) tail = lastWord & ~std::size_t{1};
    }
    std::size_t extra = RoundUp(size - std::min(size, tail), kHeapPage);
    // A region whose reserved space cannot take the extra pages is skipped.
    if (extra == 0 || static_cast<std::size_t>(region->regionEnd - region->committedEnd) < extra) continue;
    // A failed commit returns false, so AllocateLarge then tries a new region.
    if (!Commit(region->committedEnd, extra)) return false;
    auto* chunk = reinterpret_cast<Chunk*>(region->committedEnd);
    chunk->region = region;
    chunk->SetSize(extra, false);
    // Advanced before merging, so FreeChunkMerged's forward check stops at the new end instead of
    // reading beyond it.
    region->committedEnd += extra;
    CountRegion(0, static_cast<std::int64_t>(extra));
    FreeChunkMerged(chunk);
    return true;
  }
  return false;
}

NO_HEAP_POISON_CHECK bool TMemoryHeap::NewLargeRegion(std::size_t size, bool* zeroed) {
  // For example, a size of 2,080 reserves 1 MB and commits RoundUp(2,144, 4096) = 4,096 bytes,
  // leaving a first free chunk of 4,032 bytes; a size of 3 MB reserves 4 MB.
  std::size_t reserved = RoundUp(std::max(size + kRegionHeader, kLargeRegionUnit), kLargeRegionUnit);
  std::size_t committed = RoundUp(size + kRegionHeader, kHeapPage);
  // ReserveHeapRegion writes back the size it actually reserved, and regionEnd is set from that
  // value.
  auto* region = static_cast<LargeRegion*>(ReserveHeapRegion(reserved, committed, zeroed, &reserved));
  if (region == nullptr) return false;
  region->previous = nullptr;
  region->next = m_largeRegions;
  if (region->next != nullptr) region->next->previous = region;
  region->zero = nullptr;
  region->committedEnd = reinterpret_cast<char*>(region) + committed;
  region->regionEnd = reinterpret_cast<char*>(region) + reserved;
  region->inUse = 0;
  region->zero2 = nullptr;
  m_largeRegions = region;
  CountRegion(1, static_cast<std::int64_t>(committed));
  Chunk* chunk = region->First();
  chunk->region = region;
  chunk->SetSize(committed - kRegionHeader, true);
  PushChunk(chunk);
  HeapPoison(reinterpret_cast<char*>(chunk) + kChunkHeader, chunk->Size() - kChunkHeader - kChunkTag);
  return true;
}

// Cuts a chunk in use down to `size`, the rest freed (and merged with what follows it).
NO_HEAP_POISON_CHECK void TMemoryHeap::SplitChunk(Chunk* chunk, std::size_t size) {
  // The caller ensures that rest exceeds kSplitThreshold. The tail is marked in use first so that
  // FreeChunkMerged will merge it with a free chunk that follows.
  std::size_t rest = chunk->Size() - size;
  chunk->SetSize(size, false);
  auto* tail = reinterpret_cast<Chunk*>(chunk->End());
  tail->region = chunk->region;
  tail->SetSize(rest, false);
  FreeChunkMerged(tail);
}

NO_HEAP_POISON_CHECK void* TMemoryHeap::AllocateLarge(DWORD bytes) {
  // Loops until a free chunk fits: first it grows an existing region, then it reserves a new one,
  // and each success adds a free chunk for FindChunk to find.
  std::size_t size = ChunkSizeFor(bytes);
  Chunk* chunk = nullptr;
  bool newRegion = false;
  while ((chunk = FindChunk(size)) == nullptr) {
    if (GrowSomeRegion(size)) continue;
    if (!NewLargeRegion(size, &newRegion)) return nullptr;
  }
  // The block counts as fresh only when the newest region was just made and reported as zeroed,
  // and this chunk is that region's first.
  m_freshBlock = newRegion && chunk == m_largeRegions->First();
  UnlinkChunk(chunk);
  std::size_t rest = chunk->Size() - size;
  // rest is a multiple of 16, so rest > 1,111 means at least 1,120, a full minimum chunk. For
  // example, 4,032 - 2,080 = 1,952 splits off. A smaller remainder stays inside the block.
  if (rest > kSplitThreshold) {
    chunk->SetSize(size, false);
    auto* tail = reinterpret_cast<Chunk*>(chunk->End());
    tail->region = chunk->region;
    tail->SetSize(rest, true);
    PushChunk(tail);
  } else {
    // Rewrites both tags with the free bit cleared.
    chunk->SetSize(chunk->Size(), false);
  }
  chunk->region->inUse++;
  auto* header = reinterpret_cast<LargeHeader*>(reinterpret_cast<char*>(chunk) + kChunkHeader);
  HeapUnpoison(header, kLargeHeader);
  // Zeroing sets huge to 0 and the three bytes before kind to 0.
  std::memset(header, 0, kLargeHeader);
  header->owner = this;
  header->size = bytes;
  header->kind = kLargeKind;
  // Blocks in use form their own list through their headers, apart from the free-chunk list.
  header->next = m_inUseLarge;
  if (m_inUseLarge != nullptr) m_inUseLarge->previous = header;
  m_inUseLarge = header;
  CountBlock(1, bytes);
  HeapUnpoison(header + 1, bytes);
  return header + 1;
}

// Expects the region's only remaining chunk to be the free one at First, merged when its last
// block was freed.
NO_HEAP_POISON_CHECK void TMemoryHeap::ReleaseLargeRegion(LargeRegion* region) {
  UnlinkChunk(region->First());
  if (region->previous != nullptr) region->previous->next = region->next;
  else m_largeRegions = region->next;
  if (region->next != nullptr) region->next->previous = region->previous;
  CountRegion(-1, -(region->committedEnd - reinterpret_cast<char*>(region)));
  ReleaseHeapRegion(region, static_cast<std::size_t>(region->regionEnd - reinterpret_cast<char*>(region)));
}

NO_HEAP_POISON_CHECK void TMemoryHeap::FreeLarge(LargeHeader* header) {
  if (header->previous != nullptr) header->previous->next = header->next;
  else m_inUseLarge = header->next;
  if (header->next != nullptr) header->next->previous = header->previous;
  CountBlock(-1, -static_cast<std::int64_t>(header->size));
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(header) - kChunkHeader);
  LargeRegion* region = chunk->region;
  FreeChunkMerged(chunk);
  // The newest region is kept if it has 64 KB or less committed. For example, a region with 8 KB
  // committed stays for the next request, and one with 1 MB committed is released.
  if (--region->inUse == 0 &&
      !(region == m_largeRegions &&
        static_cast<std::size_t>(region->committedEnd - reinterpret_cast<char*>(region)) <= kKeptLargeRegion)) {
    ReleaseLargeRegion(region);
  }
}

// Makes a chunk in use at least `size` bytes without moving it: it takes in a free chunk
// that follows, and commits more of its region when it ends the committed memory.
NO_HEAP_POISON_CHECK bool TMemoryHeap::ExtendChunk(Chunk* chunk, std::size_t size) {
  // Absorbs a following free chunk whole, even past size; the caller splits off any excess. Pages
  // are committed only when the chunk ends the committed memory and the reserve has room.
  LargeRegion* region = chunk->region;
  auto* next = reinterpret_cast<Chunk*>(chunk->End());
  if (reinterpret_cast<char*>(next) != region->committedEnd && next->IsFree()) {
    UnlinkChunk(next);
    chunk->SetSize(chunk->Size() + next->Size(), false);
  }
  if (chunk->Size() < size && chunk->End() == region->committedEnd) {
    std::size_t extra = RoundUp(size - chunk->Size(), kHeapPage);
    if (static_cast<std::size_t>(region->regionEnd - region->committedEnd) >= extra &&
        Commit(region->committedEnd, extra)) {
      region->committedEnd += extra;
      CountRegion(0, static_cast<std::int64_t>(extra));
      chunk->SetSize(chunk->Size() + extra, false);
    }
  }
  return chunk->Size() >= size;
}

// --- the interface ------------------------------------------------------------------------

void* TMemoryHeap::AllocateBlock(DWORD bytes, bool* fresh) {
  // A static heap used before its constructor ran is set up here.
  EnsureSetUp();
  if (bytes > kMaxBlockSize) {
    // Can never succeed: give the handler one chance to raise, then fail.
    CallOutOfMemoryHandler();
    return nullptr;
  }
  for (;;) {
    void* block = nullptr;
    {
      THeapLockGuard guard(m_lock, Locking());
      m_freshBlock = false;
      // Requests of 1,016 bytes or less are small. m_freshBlock is reset and read under the lock,
      // because it is heap-wide state.
      block = std::uint64_t{bytes} + kSmallHeader <= 1024 ? AllocateSmall(bytes) : AllocateLarge(bytes);
      *fresh = m_freshBlock;
    }
    if (block != nullptr) return block;
    // The handler runs outside the lock; a true result retries the whole allocation.
    if (!CallOutOfMemoryHandler()) return nullptr;
  }
}

void* TMemoryHeap::Allocate(DWORD bytes) { return AllocateZeroed(bytes, false); }

void* TMemoryHeap::AllocateZeroed(DWORD bytes, bool zero) {
  bool fresh = false;
  void* block = AllocateBlock(bytes, &fresh);
  // A block that has a new region to itself lies on pages the system has just zeroed; not
  // writing them keeps a large zeroed block from being made resident before it is used.
  if (block != nullptr && (zero || (m_flags & kZeroFill) != 0) && !fresh) std::memset(block, 0, bytes);
  return block;
}

NO_HEAP_POISON_CHECK void* TMemoryHeap::AllocateAligned(std::size_t bytes, std::size_t alignment) {
  // Small blocks are 8-byte aligned and large ones 16-byte aligned, so alignments of 8 or less
  // need no adjustment. An oversized request passes the largest DWORD rather than a truncated
  // count.
  if (alignment <= 8) return bytes > kMaxBlockSize ? Allocate(0xFFFFFFFFu) : Allocate(static_cast<DWORD>(bytes));
  // The padding gives room for the 8-byte header and for any shift up to alignment - 1.
  std::uint64_t padded = std::uint64_t{bytes} + alignment + 8;
  if (bytes > kMaxBlockSize || padded > kMaxBlockSize) return Allocate(0xFFFFFFFFu);
  char* base = static_cast<char*>(Allocate(static_cast<DWORD>(padded)));
  if (base == nullptr) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(base) % alignment == 0) {
    // Shrinking never moves a block.
    return Reallocate(base, static_cast<DWORD>(bytes), false);
  }
  // For example, base 0x1010 and alignment 64: 0x1010 + 8 + 63 = 0x1057, masked to 0x1040, giving
  // an offset of 48 with the header at 0x1038, still inside the block.
  auto at = (reinterpret_cast<std::uintptr_t>(base) + 8 + alignment - 1) & ~(alignment - 1);
  auto* block = reinterpret_cast<char*>(at);
  auto* header = reinterpret_cast<AlignedHeader*>(block - 8);
  header->offset = static_cast<DWORD>(block - base);
  header->zero[0] = header->zero[1] = header->zero[2] = 0;
  header->kind = kAlignedKind;
  return block;
}

// The block's owner is the heap that is locked and changed, whatever heap Free is called on. A
// heap that never frees ignores the call.
NO_HEAP_POISON_CHECK void TMemoryHeap::Free(void* block) {
  if (block == nullptr) return;
  if (KindOf(block) == kAlignedKind) block = BaseOfAligned(block);
  if (KindOf(block) == kLargeKind) {
    auto* header = static_cast<LargeHeader*>(block) - 1;
    TMemoryHeap* owner = header->owner;
    if (owner->m_neverFree) return;
    THeapLockGuard guard(owner->m_lock, owner->Locking());
    owner->FreeLarge(header);
    return;
  }
  TMemoryHeap* owner = RegionOf<SmallRegion>(block)->owner;
  if (owner->m_neverFree) return;
  THeapLockGuard guard(owner->m_lock, owner->Locking());
  owner->FreeSmall(static_cast<SmallHeader*>(block) - 1);
}

NO_HEAP_POISON_CHECK DWORD TMemoryHeap::BlockSize(const void* block) {
  if (block == nullptr) return 0;
  if (KindOf(block) == kAlignedKind) {
    // The base's requested size minus the offset. For example, 64 bytes at 64 alignment pad to
    // 136, and an offset of 48 gives 88.
    return BlockSize(BaseOfAligned(block)) - AlignedHeaderOf(block)->offset;
  }
  if (KindOf(block) == kLargeKind) return static_cast<DWORD>((static_cast<const LargeHeader*>(block) - 1)->size);
  return (static_cast<const SmallHeader*>(block) - 1)->size;
}

NO_HEAP_POISON_CHECK TMemoryHeap* TMemoryHeap::Owner(const void* block) {
  if (block == nullptr) return nullptr;
  if (KindOf(block) == kAlignedKind) block = BaseOfAligned(block);
  if (KindOf(block) == kLargeKind) return (static_cast<const LargeHeader*>(block) - 1)->owner;
  return RegionOf<SmallRegion>(block)->owner;
}

// Allocates from this heap, while Free returns the old block to its owner. If the allocation
// fails, the old block stays valid.
void* TMemoryHeap::Move(void* block, DWORD oldSize, DWORD bytes, bool zeroTail) {
  void* moved = Allocate(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, std::min(oldSize, bytes));
  if (zeroTail && bytes > oldSize) std::memset(static_cast<char*>(moved) + oldSize, 0, bytes - oldSize);
  Free(block);
  return moved;
}

NO_HEAP_POISON_CHECK void* TMemoryHeap::ReallocateSmall(SmallHeader* header, DWORD bytes, bool zeroTail) {
  // The new size must still fit the block's class. For example, class 112 holds up to 104 bytes; a
  // null result tells Reallocate to move the block.
  if (std::uint64_t{bytes} + kSmallHeader > kClassSizes[header->sizeClass]) return nullptr;
  DWORD oldSize = header->size;
  header->size = static_cast<WORD>(bytes);
  CountBlock(0, std::int64_t{bytes} - oldSize);
  char* block = reinterpret_cast<char*>(header + 1);
  HeapPoison(block, kClassSizes[header->sizeClass] - kSmallHeader);
  HeapUnpoison(block, bytes);
  if (zeroTail && bytes > oldSize) std::memset(block + oldSize, 0, bytes - oldSize);
  return block;
}

NO_HEAP_POISON_CHECK void* TMemoryHeap::ReallocateLarge(LargeHeader* header, DWORD bytes, bool zeroTail) {
  auto* chunk = reinterpret_cast<Chunk*>(reinterpret_cast<char*>(header) - kChunkHeader);
  std::size_t size = ChunkSizeFor(bytes);
  // Grows in place when possible; shrinking or growing, any excess above kSplitThreshold is freed
  // back.
  if (chunk->Size() < size && !ExtendChunk(chunk, size)) return nullptr;
  if (chunk->Size() - size > kSplitThreshold) SplitChunk(chunk, size);
  std::size_t oldSize = header->size;
  header->size = bytes;
  CountBlock(0, static_cast<std::int64_t>(bytes) - static_cast<std::int64_t>(oldSize));
  char* block = reinterpret_cast<char*>(header + 1);
  HeapPoison(block, chunk->Size() - kChunkHeader - kLargeHeader - kChunkTag);
  HeapUnpoison(block, bytes);
  if (zeroTail && bytes > oldSize) std::memset(block + oldSize, 0, bytes - oldSize);
  return block;
}

NO_HEAP_POISON_CHECK void* TMemoryHeap::Reallocate(void* block, DWORD bytes, bool zeroTail) {
  EnsureSetUp();
  // A null block gets a new one, zeroed when zeroTail or the heap's zero-fill asks for it.
  if (block == nullptr) return AllocateZeroed(bytes, zeroTail);
  if ((m_flags & kZeroFill) != 0) zeroTail = true;
  if (bytes > kMaxBlockSize) {
    CallOutOfMemoryHandler();
    return nullptr;
  }
  DWORD oldSize = BlockSize(block);
  // Aligned blocks are never resized in place: they always go through Move.
  if (KindOf(block) != kAlignedKind) {
    TMemoryHeap* owner = Owner(block);
    void* same = nullptr;
    {
      // Takes the owner's lock, as Free does; Move runs after the guard has been released.
      THeapLockGuard guard(owner->m_lock, owner->Locking());
      same = KindOf(block) == kLargeKind
                 ? owner->ReallocateLarge(static_cast<LargeHeader*>(block) - 1, bytes, zeroTail)
                 : owner->ReallocateSmall(static_cast<SmallHeader*>(block) - 1, bytes, zeroTail);
    }
    if (same != nullptr) return same;
  }
  return Move(block, oldSize, bytes, zeroTail);
}

void* TMemoryHeap::Grow(void* block, LONG delta, bool zeroTail) {
  if (delta == 0) return block;
  std::int64_t size = static_cast<std::int64_t>(BlockSize(block)) + delta;
  // Shrinking below zero gives an empty block. For example, a 100-byte block with delta -150
  // becomes 0 bytes.
  if (size < 0) size = 0;
  if (size > static_cast<std::int64_t>(kMaxBlockSize)) {
    CallOutOfMemoryHandler();
    return nullptr;
  }
  return Reallocate(block, static_cast<DWORD>(size), zeroTail);
}
