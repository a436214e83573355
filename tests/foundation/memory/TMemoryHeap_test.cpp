#include "foundation/memory/TMemoryHeap.h"

#include "foundation/memory/RegionMap.h"
#include "foundation/memory/TFixedSizeHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

namespace {

std::ptrdiff_t Distance(const void* from, const void* to) {
  return static_cast<const char*>(to) - static_cast<const char*>(from);
}

TEST(TMemoryHeap, BlocksKnowTheirSizeAndTheirHeap) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "one");
  void* zero = heap.Allocate(0);
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(TMemoryHeap::BlockSize(zero), 0u);
  void* block = heap.AllocateZeroed(100, true);
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(static_cast<char*>(block)[i], 0);
  EXPECT_EQ(TMemoryHeap::BlockSize(block), 100u);
  EXPECT_EQ(TMemoryHeap::Owner(block), &heap);
  EXPECT_EQ(heap.BlocksInUse(), 2u);
  EXPECT_EQ(heap.BytesInUse(), 100u);
  TMemoryHeap::Free(zero);
  TMemoryHeap::Free(block);
  TMemoryHeap::Free(nullptr);
  EXPECT_EQ(heap.BlocksInUse(), 0u);
  EXPECT_EQ(heap.BytesInUse(), 0u);
}

TEST(TMemoryHeap, ReallocateAndGrowKeepContentsAndZeroTheTail) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "two");
  auto* block = static_cast<char*>(heap.Allocate(4));
  std::memcpy(block, "abcd", 4);
  block = static_cast<char*>(heap.Reallocate(block, 64, true));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "abcd", 4), 0);
  for (int i = 4; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(heap.Grow(block, 0, false), block);
  block = static_cast<char*>(heap.Grow(block, 16, true));
  EXPECT_EQ(TMemoryHeap::BlockSize(block), 80u);
  EXPECT_EQ(heap.BytesInUse(), 80u);
  TMemoryHeap::Free(block);
}

TEST(TMemoryHeap, WithoutAHandlerExhaustionIsANullResult) {
  std::new_handler saved = std::set_new_handler(nullptr);
  TMemoryHeap heap(TMemoryHeap::kLocking, "three");
  EXPECT_EQ(heap.Allocate(0xFFFFFFFFu), nullptr);
  void* block = heap.Allocate(8);
  EXPECT_EQ(heap.Reallocate(block, 0xFFFFFFFFu, false), nullptr);
  EXPECT_EQ(TMemoryHeap::BlockSize(block), 8u);  // the old block is untouched
  TMemoryHeap::Free(block);
  std::set_new_handler(saved);
}

// Two blocks carved one after the other from a fresh heap lie one block size apart: the size
// class with its header for small requests, the chunk for large ones.
struct SizeCase {
  DWORD request;
  std::ptrdiff_t blockSize;
};

class HeapSizeClasses : public testing::TestWithParam<SizeCase> {};

TEST_P(HeapSizeClasses, RequestLandsInItsClass) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "classes");
  void* first = heap.Allocate(GetParam().request);
  void* second = heap.Allocate(GetParam().request);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Distance(first, second), GetParam().blockSize);
  EXPECT_EQ(TMemoryHeap::BlockSize(first), GetParam().request);
  TMemoryHeap::Free(first);
  TMemoryHeap::Free(second);
}

INSTANTIATE_TEST_SUITE_P(Boundaries, HeapSizeClasses,
                         testing::Values(SizeCase{0, 16}, SizeCase{8, 16}, SizeCase{9, 24},
                                         SizeCase{16, 24}, SizeCase{176, 184}, SizeCase{177, 200},
                                         SizeCase{1016, 1024},
                                         // large: a chunk of at least 1,120 bytes
                                         SizeCase{1017, 1120}, SizeCase{4000, 4080}));

TEST(TMemoryHeap, LargeBlocksAreSixteenByteAligned) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "aligned");
  for (DWORD size : {1017u, 1500u, 70000u, 3000000u}) {
    void* block = heap.Allocate(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
    TMemoryHeap::Free(block);
  }
  for (std::size_t alignment : {16u, 64u, 4096u}) {
    void* block = heap.AllocateAligned(100, alignment);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u) << alignment;
    EXPECT_GE(TMemoryHeap::BlockSize(block), 100u);
    EXPECT_EQ(TMemoryHeap::Owner(block), &heap);
    TMemoryHeap::Free(block);
  }
  EXPECT_EQ(heap.BlocksInUse(), 0u);
}

TEST(TMemoryHeap, AnEmptiedRegionIsReleasedUnlessItIsTheCurrentOne) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "regions");
  // 1,016-byte requests fill a 64 KB region in 63 blocks; the 64th starts a new region.
  std::vector<void*> first;
  std::vector<void*> second;
  void* block = heap.Allocate(1016);
  auto granule = [](void* p) { return reinterpret_cast<std::uintptr_t>(p) >> 16; };
  std::uintptr_t firstRegion = granule(block);
  while (granule(block) == firstRegion) {
    first.push_back(block);
    block = heap.Allocate(1016);
  }
  second.push_back(block);
  EXPECT_EQ(heap.Statistics().regions, 2u);
  for (void* p : first) ASSERT_TRUE(IsHeapAddress(p));
  for (void* p : first) TMemoryHeap::Free(p);
  EXPECT_FALSE(IsHeapAddress(first.front()));
  EXPECT_EQ(heap.Statistics().regions, 1u);
  // The current region stays, empty, for the next request.
  TMemoryHeap::Free(second.front());
  EXPECT_TRUE(IsHeapAddress(second.front()));
  EXPECT_EQ(heap.Statistics().regions, 1u);
  EXPECT_EQ(heap.Allocate(1016), second.front());
}

// Every live small block, with its class size, must lie apart from every other one.
void ExpectApart(std::vector<std::pair<char*, DWORD>> blocks) {
  std::sort(blocks.begin(), blocks.end());
  for (std::size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first - 8) << "block " << i;
  }
}

// Blocks freed into a region that empties must leave the free lists with it: a region released
// (its granule then serving the next region), and the current region carved again from the
// bottom once it is full and wholly free. Blocks of a dozen classes are freed in each, then
// every class is asked for more blocks than the region held; a block left on a list would be
// handed out twice.
TEST(TMemoryHeap, BlocksOfAnEmptiedRegionAreNeverHandedOutTwice) {
  const DWORD sizes[] = {8, 16, 40, 100, 176, 177, 300, 500, 700, 900, 1000, 1016};
  auto granule = [](void* p) { return reinterpret_cast<std::uintptr_t>(p) >> 16; };
  for (bool released : {true, false}) {
    SCOPED_TRACE(released ? "region released" : "current region carved again");
    TMemoryHeap heap(TMemoryHeap::kLocking, "emptied");
    std::vector<void*> freed;
    void* kept = nullptr;
    if (released) {
      // Blocks of every class fill a region; the first one past it, in the next region, stays.
      void* block = heap.Allocate(sizes[0]);
      const std::uintptr_t first = granule(block);
      for (std::size_t i = 1; granule(block) == first; ++i) {
        freed.push_back(block);
        block = heap.Allocate(sizes[i % std::size(sizes)]);
      }
      kept = block;
    } else {
      // 63 blocks of 1,016 bytes fill the current region but for less than 512 bytes, so once
      // they are freed a 500-byte request finds it full and wholly free.
      for (int i = 0; i < 63; ++i) freed.push_back(heap.Allocate(1016));
    }
    for (void* p : freed) TMemoryHeap::Free(p);
    EXPECT_EQ(IsHeapAddress(freed.front()), !released);
    EXPECT_EQ(heap.Statistics().regions, 1u);
    std::vector<std::pair<char*, DWORD>> live;
    live.emplace_back(static_cast<char*>(heap.Allocate(500)), 504);
    for (int round = 0; round < 70; ++round) {
      for (DWORD size : sizes) {
        auto* p = static_cast<char*>(heap.Allocate(size));
        std::memset(p, round, size);
        live.emplace_back(p, TMemoryHeap::ClassSizeFor(size) - 8);
      }
    }
    ExpectApart(live);
    for (auto& [p, size] : live) TMemoryHeap::Free(p);
    TMemoryHeap::Free(kept);
  }
}

TEST(TMemoryHeap, ReallocateStaysInPlaceWhileTheClassHoldsIt) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "realloc");
  auto* block = static_cast<char*>(heap.Allocate(20));
  std::memcpy(block, "0123456789abcdefghij", 20);
  EXPECT_EQ(heap.Reallocate(block, 12, false), block);
  EXPECT_EQ(TMemoryHeap::BlockSize(block), 12u);
  auto* moved = static_cast<char*>(heap.Reallocate(block, 30, false));
  ASSERT_NE(moved, block);
  EXPECT_EQ(std::memcmp(moved, "0123456789ab", 12), 0);
  // Class 40: the next 30-byte block is carved 40 bytes further on.
  void* next = heap.Allocate(30);
  EXPECT_EQ(Distance(moved, next), 40);
  TMemoryHeap::Free(moved);
  TMemoryHeap::Free(next);
}

TEST(TMemoryHeap, LargeBlocksGrowInPlaceAtTheEndOfTheirRegion) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "grow");
  auto* block = static_cast<char*>(heap.Allocate(5000));
  std::memset(block, 7, 5000);
  auto* grown = static_cast<char*>(heap.Reallocate(block, 200000, true));
  EXPECT_EQ(grown, block);
  EXPECT_EQ(grown[4999], 7);
  EXPECT_EQ(grown[199999], 0);
  EXPECT_EQ(heap.Reallocate(grown, 2000, false), block);
  TMemoryHeap::Free(block);
}

TEST(TMemoryHeap, ZeroedBlocksAreZeroAlsoWhereMemoryIsReused) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "zeroed");
  for (DWORD size : {100u, 300000u}) {
    auto* dirty = static_cast<unsigned char*>(heap.Allocate(size));
    void* keep = heap.Allocate(size);  // keeps the region and its memory
    std::memset(dirty, 0xFF, size);
    TMemoryHeap::Free(dirty);
    auto* zeroed = static_cast<unsigned char*>(heap.AllocateZeroed(size, true));
    ASSERT_EQ(zeroed, dirty) << size;
    std::size_t nonZero = 0;
    for (DWORD i = 0; i < size; ++i) nonZero += zeroed[i] != 0;
    EXPECT_EQ(nonZero, 0u) << size;
    TMemoryHeap::Free(zeroed);
    TMemoryHeap::Free(keep);
  }
}

// A released large region's address range may serve the next large region: its old contents
// must not show through a zeroed block.
TEST(TMemoryHeap, AReleasedLargeRegionTakenAgainGivesZeroedBlocks) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "large regions");
  constexpr DWORD kSize = 3u << 20;  // a region of its own
  auto* dirty = static_cast<unsigned char*>(heap.Allocate(kSize));
  ASSERT_NE(dirty, nullptr);
  std::memset(dirty, 0xFF, kSize);
  TMemoryHeap::Free(dirty);
  EXPECT_FALSE(IsHeapAddress(dirty));
  EXPECT_EQ(heap.Statistics().regions, 0u);
  auto* zeroed = static_cast<unsigned char*>(heap.AllocateZeroed(kSize, true));
  ASSERT_EQ(zeroed, dirty);
  EXPECT_TRUE(IsHeapAddress(zeroed));
  std::size_t nonZero = 0;
  for (DWORD i = 0; i < kSize; ++i) nonZero += zeroed[i] != 0;
  EXPECT_EQ(nonZero, 0u);
  TMemoryHeap::Free(zeroed);
}

TEST(TMemoryHeap, FreedNeighbouringLargeBlocksMergeIntoOneChunk) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "merge");
  void* a = heap.Allocate(2000);
  void* b = heap.Allocate(2000);
  void* c = heap.Allocate(2000);  // keeps the region in use
  ASSERT_EQ(Distance(a, b), 2080);
  TMemoryHeap::Free(a);
  TMemoryHeap::Free(b);
  // Only the two chunks together hold 3,000 bytes, and first fit finds them first.
  void* merged = heap.Allocate(3000);
  EXPECT_EQ(merged, a);
  TMemoryHeap::Free(merged);
  TMemoryHeap::Free(c);
}

TEST(TMemoryHeap, AHeapConstructedAfterItsFirstUseKeepsItsBlocks) {
  // As the named heaps are: static storage used before its constructor runs.
  alignas(TMemoryHeap) static unsigned char storage[sizeof(TMemoryHeap)];
  auto* heap = new (storage) TMemoryHeap(THeap::kUnconstructed);
  auto* early = static_cast<char*>(heap->Allocate(40));
  ASSERT_NE(early, nullptr);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(early[i], 0);  // set up with zero-fill
  std::memset(early, 'e', 40);
  auto* dirty = static_cast<char*>(heap->Allocate(40));
  std::memset(dirty, 'd', 40);
  TMemoryHeap::Free(dirty);

  heap->Construct(THeap::kLocking, "late");
  EXPECT_EQ(TMemoryHeap::BlockSize(early), 40u);
  EXPECT_EQ(early[39], 'e');
  EXPECT_EQ(heap->BlocksInUse(), 1u);
  // The constructor's flags hold from now on: no zero-fill.
  auto* reused = static_cast<char*>(heap->Allocate(40));
  EXPECT_EQ(reused, dirty);
  EXPECT_EQ(reused[39], 'd');
  TMemoryHeap::Free(reused);
  TMemoryHeap::Free(early);
  heap->ReleaseMemory();
  EXPECT_FALSE(IsHeapAddress(early));
}

TEST(TMemoryHeap, NamedHeapsAreDistinctAndServeBlocks) {
  TMemoryHeap* heaps[] = {&HeapForHeaps(), &DefaultHeap(), &StringHeap(), &HeapAh1(), &HeapAh2()};
  for (TMemoryHeap* heap : heaps) {
    void* block = heap->Allocate(24);
    EXPECT_EQ(TMemoryHeap::Owner(block), heap);
    EXPECT_TRUE(IsHeapAddress(block));
    TMemoryHeap::Free(block);
  }
  EXPECT_NE(&DefaultHeap(), &StringHeap());
  EXPECT_NE(&HeapAh1(), &HeapAh2());
}

TEST(TFixedSizeHeap, ElementsAreReusedAndEmptyPagesGoBack) {
  TFixedSizeHeap heap(52, THeap::kLocking, "fixed");
  EXPECT_EQ(heap.BlockSize(), 56u);
  EXPECT_EQ(heap.Allocate(57), nullptr);
  std::vector<void*> elements;
  auto page = [](void* p) { return reinterpret_cast<std::uintptr_t>(p) >> 16; };
  // Fill the first page and one element of a second.
  do {
    elements.push_back(heap.Allocate());
  } while (page(elements.back()) == page(elements.front()));
  EXPECT_EQ(heap.Statistics().regions, 2u);
  void* last = elements.back();
  elements.pop_back();
  // A freed element is handed out again before anything new is carved.
  TFixedSizeHeap::Free(elements[3]);
  EXPECT_EQ(heap.Allocate(), elements[3]);
  // Emptying the first page while the second holds a free element releases it.
  TFixedSizeHeap::Free(last);
  for (void* element : elements) TFixedSizeHeap::Free(element);
  EXPECT_FALSE(IsHeapAddress(elements.front()));
  EXPECT_EQ(heap.Statistics().regions, 1u);
  EXPECT_EQ(heap.BlocksInUse(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(TMemoryHeapDeathTest, UseOfAFreedBlockIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (DWORD size : {24u, 5000u}) {
    EXPECT_DEATH(
        {
          TMemoryHeap heap(TMemoryHeap::kLocking, "poisoned");
          auto* block = static_cast<volatile char*>(heap.Allocate(size));
          heap.Allocate(size);  // keeps the region
          TMemoryHeap::Free(const_cast<char*>(block));
          block[size / 2] = 1;
        },
        "use-after-poison")
        << size;
  }
}

TEST(TMemoryHeapDeathTest, WritingPastTheRequestedSizeIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        TMemoryHeap heap(TMemoryHeap::kLocking, "overflow");
        auto* block = static_cast<volatile char*>(heap.Allocate(20));
        block[21] = 1;
      },
      "AddressSanitizer");
}
#endif

}  // namespace
