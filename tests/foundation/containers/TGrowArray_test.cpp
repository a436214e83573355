/*
 * Tests TGrowArray, an array of fixed-size slots on TMemoryHeap memory whose third constructor
 * argument sets the step that Reserve rounds growth to. The tests check rounding, exact reserves,
 * keeping contents while growing, clipped removal, the heap that is used, and that a failed
 * allocation leaves the capacity unchanged.
 */
#include "foundation/containers/TGrowArray.h"

#include "foundation/errors/TException.h"
#include "foundation/memory/TMemoryHeap.h"

#include <gtest/gtest.h>

namespace {

TEST(TGrowArray, ReserveRoundsGrowthToTheGranularity) {
  TGrowArray array(sizeof(int), 0, 10);
  // With a step of 10, a request for 3 rounds up to 10.
  array.Reserve(3, true);
  EXPECT_EQ(array.Capacity(), 10);
  // 11 rounds up to 20.
  array.Reserve(11, true);
  EXPECT_EQ(array.Capacity(), 20);
  // A smaller request never shrinks the array.
  array.Reserve(5, true);
  EXPECT_EQ(array.Capacity(), 20);
  // With false the request is taken exactly: 21.
  array.Reserve(21, false);
  EXPECT_EQ(array.Capacity(), 21);
  // The heap block holds exactly 21 ints.
  EXPECT_EQ(TMemoryHeap::BlockSize(array.Data()), 21 * sizeof(int));
}

TEST(TGrowArray, KeepsContentsWhenGrowingAndRemovesRuns) {
  TGrowArray array(sizeof(int), 0, 2);
  // With a step of 2 the array grows several times, and earlier values must survive each move.
  for (int i = 0; i < 10; ++i) *static_cast<int*>(array.AddSlot()) = i;
  EXPECT_EQ(array.Count(), 10);
  // Removes the items at indexes 2, 3 and 4.
  array.RemoveAt(2, 3);
  ASSERT_EQ(array.Count(), 7);
  const int expected[] = {0, 1, 5, 6, 7, 8, 9};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(*static_cast<int*>(array.Element(i)), expected[i]);
  array.RemoveAt(5, 100);  // clipped to the end
  EXPECT_EQ(array.Count(), 5);
  array.RemoveAt(9, 1);  // past the end: nothing
  array.RemoveAt(-1, 1);
  EXPECT_EQ(array.Count(), 5);
  array.FreeBuffer();
  EXPECT_EQ(array.Count(), 0);
  EXPECT_EQ(array.Capacity(), 0);
  EXPECT_EQ(array.Data(), nullptr);
}

TEST(TGrowArray, UsesTheHeapItIsGiven) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "test");
  {
    // The last argument is the heap to allocate from.
    TGrowArray array(8, 0, 4, false, 0, &heap);
    array.Reserve(1, true);
    EXPECT_EQ(TMemoryHeap::Owner(array.Data()), &heap);
    EXPECT_EQ(heap.BlocksInUse(), 1u);
  }
  // Destroying the array returns its block to that heap.
  EXPECT_EQ(heap.BlocksInUse(), 0u);
}

TEST(TGrowArray, AnImpossibleSizeRaisesOutOfMemory) {
  TGrowArray array(1 << 20, 0, 1);
  try {
    // 2^20 elements of 2^20 bytes each is 2^40 bytes.
    array.Reserve(1 << 20, false);  // a terabyte
    FAIL() << "no exception";
  } catch (const TException& e) {
    EXPECT_STREQ(e.Message(), "Out of memory");
  }
  EXPECT_EQ(array.Capacity(), 0);
}

}  // namespace
