#include "foundation/memory/TMemoryHeap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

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

}  // namespace
