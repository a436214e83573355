/*
 * Tests the GlobalAlloc family, which keeps a registry of live blocks. Blocks are zero-filled and
 * report their size. Only the exact address of a live block is accepted by size, free and
 * reallocation, so other addresses are refused and the block stays as it was. GlobalLiveBlockCount
 * reads the registry, and the last test checks it against allocations from several threads.
 */
#include "platform/kernel/GlobalMemory.h"
#include "platform/kernel/ThreadLocal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(GlobalMemory, BlocksAreZeroFilledAndSized) {
  for (SIZE_T bytes : {SIZE_T{1}, SIZE_T{44}, SIZE_T{4096}, SIZE_T{1} << 20}) {
    // GPTR gives a zero-filled block addressed directly by the returned pointer.
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
    ASSERT_NE(block, nullptr) << bytes;
    EXPECT_EQ(GlobalSize(block), bytes);
    std::vector<BYTE> zeros(bytes, 0);
    EXPECT_EQ(std::memcmp(block, zeros.data(), bytes), 0) << bytes;
    // GlobalFree returns nullptr when the free succeeds.
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
}

TEST(GlobalMemory, ZeroByteBlockIsLiveButEmpty) {
  const SIZE_T before = GlobalLiveBlockCount();
  // A request for zero bytes still returns a distinct block that counts as live.
  HGLOBAL block = GlobalAlloc(GPTR, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalLiveBlockCount(), before + 1);
  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

TEST(GlobalMemory, AddressesThatAreNotLiveBlocksAreRefusedWithoutBeingTouched) {
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, 64));
  ASSERT_NE(block, nullptr);
  int onStack = 0;
  // Inside a block, on the stack, and plainly invalid addresses are all unknown.
  EXPECT_EQ(GlobalSize(block + 1), 0u);
  EXPECT_EQ(GlobalSize(&onStack), 0u);
  // These are answered from the registry of live blocks, so none of the addresses is read.
  EXPECT_EQ(GlobalSize(reinterpret_cast<void*>(0x10)), 0u);
  EXPECT_EQ(GlobalSize(nullptr), 0u);

  SetLastError(NO_ERROR);
  // A refused free returns the address it was given and sets ERROR_INVALID_HANDLE.
  EXPECT_EQ(GlobalFree(block + 1), block + 1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(block), 64u) << "a refused free must leave the block alone";

  EXPECT_EQ(GlobalFree(block), nullptr);
  EXPECT_EQ(GlobalSize(block), 0u) << "a freed block is no longer live";
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, ReAllocKeepsContentsAndZeroesGrowth) {
  auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, 16));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 16; ++i) block[i] = static_cast<BYTE>(i + 1);

  // Growing to 65536 with GMEM_ZEROINIT keeps the 16 bytes written and zeroes the rest.
  auto* grown = static_cast<BYTE*>(GlobalReAlloc(block, 1 << 16, GMEM_ZEROINIT));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(GlobalSize(grown), SIZE_T{1} << 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(grown[i], i + 1);
  for (int i = 16; i < (1 << 16); ++i) ASSERT_EQ(grown[i], 0) << i;
  // The block may move; if it does, only the new address is live.
  if (grown != block) {
    EXPECT_EQ(GlobalSize(block), 0u) << "the old address must not stay live after a move";
  }

  auto* shrunk = static_cast<BYTE*>(GlobalReAlloc(grown, 4, 0));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(GlobalSize(shrunk), 4u);
  // Shrinking to 4 keeps the first 4 bytes, and byte 3 holds 3 + 1 = 4.
  EXPECT_EQ(shrunk[3], 4);
  EXPECT_EQ(GlobalFree(shrunk), nullptr);

  int onStack = 0;
  // Addresses that are not live blocks, null included, return nullptr.
  EXPECT_EQ(GlobalReAlloc(&onStack, 8, 0), nullptr);
  EXPECT_EQ(GlobalReAlloc(nullptr, 8, 0), nullptr);
}

TEST(GlobalMemory, RegistryIsSafeAcrossThreads) {
  const SIZE_T before = GlobalLiveBlockCount();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread allocates 500 blocks of sizes 8 + t + i and frees all of them, so the live count
    // returns to where it started.
    threads.emplace_back([t] {
      std::vector<HGLOBAL> blocks;
      for (int i = 0; i < 500; ++i) {
        blocks.push_back(GlobalAlloc(GPTR, static_cast<SIZE_T>(8 + t + i)));
      }
      for (HGLOBAL b : blocks) {
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(GlobalFree(b), nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

}  // namespace
