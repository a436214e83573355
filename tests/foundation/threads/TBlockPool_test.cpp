/*
 * Tests a pool that hands out blocks in fixed size classes and keeps returned blocks on a stack
 * per class for reuse. GetBlock rounds a request up to its class and, in allocate mode, takes a
 * free block first or else obtains a new one. PutBlock hands a block back and clears the caller's
 * TBlock. Spare-only mode serves a block only from a class with more than half of its blocks free.
 */
#include "foundation/threads/TBlockPool.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(TBlockPool, RequestsAreRoundedUpToTheirClass) {
  struct Case {
    DWORD request;
    DWORD size;
  };
  // Each request maps to the smallest class that holds it: 5000 gives 8192 and 200000 gives
  // 294912. A request above 294912 gets exactly its own size.
  const Case cases[] = {{1, 4096},          {4096, 4096},        {4097, 8192},
                        {5000, 8192},       {12289, 24576},      {65536, 65536},
                        {200000, 294912},   {294912, 294912},    {294913, 294913}};
  TBlockPool pool;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    TBlock block = pool.GetBlock(c.request, true, TBlockPool::kAllocate);
    ASSERT_NE(block.address, nullptr);
    EXPECT_EQ(block.size, c.size);
    // The whole block is usable.
    std::memset(block.address, 0xAB, block.size);
    pool.PutBlock(block);
    EXPECT_EQ(block.address, nullptr);
    EXPECT_EQ(block.size, 0u);
  }
}

TEST(TBlockPool, ReturnedBlocksAreReusedNewestFirstAndOversizedOnesAreNotKept) {
  TBlockPool pool;
  TBlock a = pool.GetBlock(5000, false, TBlockPool::kAllocate);
  TBlock b = pool.GetBlock(5000, false, TBlockPool::kAllocate);
  void* first = a.address;
  void* second = b.address;
  pool.PutBlock(a);
  pool.PutBlock(b);
  EXPECT_EQ(pool.FreeCount(1), 2);
  // Class 1 is the 8192 class. The block put back last comes out first, and the 8000 request then
  // lands in the same class.
  EXPECT_EQ(pool.GetBlock(8192, false, TBlockPool::kAllocate).address, second);
  EXPECT_EQ(pool.GetBlock(8000, false, TBlockPool::kAllocate).address, first);
  // Taking a block from the free stack does not add to the obtained count.
  EXPECT_EQ(pool.ObtainedCount(1), 2);

  TBlock big = pool.GetBlock(0x48001, false, TBlockPool::kAllocate);
  ASSERT_NE(big.address, nullptr);
  pool.PutBlock(big);
  for (int i = 0; i < TBlockPool::kClassCount; ++i) EXPECT_EQ(pool.FreeCount(i), 0) << i;
}

TEST(TBlockPool, SpareOnlyTakesABlockWhenMoreThanHalfOfTheClassIsFree) {
  TBlockPool pool;
  TBlock blocks[4];
  for (TBlock& b : blocks) b = pool.GetBlock(4096, false, TBlockPool::kAllocate);
  // Nothing free: spare-only never allocates.
  EXPECT_EQ(pool.GetBlock(4096, false, TBlockPool::kSpareOnly).address, nullptr);
  pool.PutBlock(blocks[0]);
  pool.PutBlock(blocks[1]);
  // 2 of 4 free is not more than half.
  EXPECT_EQ(pool.GetBlock(4096, false, TBlockPool::kSpareOnly).address, nullptr);
  pool.PutBlock(blocks[2]);
  // With 3 of 4 free, a 100-byte request rounds into class 0 and is served from its stack.
  TBlock spare = pool.GetBlock(100, false, TBlockPool::kSpareOnly);
  EXPECT_NE(spare.address, nullptr);
  EXPECT_EQ(spare.size, 4096u);
  // An oversized request has no class and so no spare.
  EXPECT_EQ(pool.GetBlock(0x50000, false, TBlockPool::kSpareOnly).address, nullptr);
  pool.PutBlock(spare);
  pool.PutBlock(blocks[3]);
  pool.FreeAll(false);
  EXPECT_EQ(pool.FreeCount(0), 0);
  // The stack grows past its first ten entries.
  TBlock many[25];
  for (TBlock& b : many) b = pool.GetBlock(4096, false, TBlockPool::kAllocate);
  for (TBlock& b : many) pool.PutBlock(b);
  EXPECT_EQ(pool.FreeCount(0), 25);
}

}  // namespace
