/*
 * Tests thread-local slots: per-thread values, telling an empty slot from a failure through the
 * last error, reuse and exhaustion of indices, and that the last error itself is kept per thread.
 */
#include "platform/kernel/ThreadLocal.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(ThreadLocal, EachThreadSeesOnlyItsOwnValue) {
  const DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 1;
  ASSERT_TRUE(TlsSetValue(index, &mine));

  // Preset to a non-null value, so a null result shows the other thread really read an empty slot.
  LPVOID seenByOther = &mine;
  LPVOID otherAfterSet = nullptr;
  int theirs = 2;
  std::thread other([&] {
    seenByOther = TlsGetValue(index);
    TlsSetValue(index, &theirs);
    otherAfterSet = TlsGetValue(index);
  });
  other.join();

  EXPECT_EQ(seenByOther, nullptr) << "a new thread starts empty";
  EXPECT_EQ(otherAfterSet, &theirs);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_TRUE(TlsFree(index));
}

TEST(ThreadLocal, EmptySlotIsToldApartFromFailureByLastError) {
  const DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  // A stale error is set first, so the check below shows that a successful read of an empty slot
  // clears it to NO_ERROR.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_TRUE(TlsFree(index));

  // Once freed, the index reads as null with ERROR_INVALID_PARAMETER, and setting or freeing it
  // again fails.
  EXPECT_EQ(TlsGetValue(index), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  int any = 0;
  EXPECT_FALSE(TlsSetValue(index, &any));
  EXPECT_FALSE(TlsFree(index)) << "freeing twice fails";
  EXPECT_FALSE(TlsSetValue(TLS_SLOT_COUNT, &any));
  EXPECT_FALSE(TlsFree(TLS_OUT_OF_INDEXES));
}

TEST(ThreadLocal, ReusedIndexStartsEmptyOnEveryThread) {
  const DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int value = 7;
  ASSERT_TRUE(TlsSetValue(index, &value));
  ASSERT_TRUE(TlsFree(index));
  // The lowest free index comes back first, so this is the same one.
  const DWORD again = TlsAlloc();
  ASSERT_EQ(again, index);
  EXPECT_EQ(TlsGetValue(again), nullptr);
  EXPECT_TRUE(TlsFree(again));
}

TEST(ThreadLocal, IndicesRunOutAndComeBack) {
  std::vector<DWORD> taken;
  for (;;) {
    const DWORD index = TlsAlloc();
    if (index == TLS_OUT_OF_INDEXES) break;
    taken.push_back(index);
    // Bounds the loop, so an allocator that never ran out cannot make it spin forever.
    ASSERT_LE(taken.size(), TLS_SLOT_COUNT);
  }
  EXPECT_FALSE(taken.empty());
  // Once every index is taken, further calls keep failing until an index is freed.
  EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
  for (DWORD index : taken) EXPECT_TRUE(TlsFree(index));
  const DWORD index = TlsAlloc();
  EXPECT_NE(index, TLS_OUT_OF_INDEXES);
  TlsFree(index);
}

TEST(ThreadLocal, LastErrorIsPerThread) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  // Preset to 1, so the NO_ERROR check proves the new thread read its own fresh last error.
  DWORD seen = 1;
  std::thread other([&] { seen = GetLastError(); SetLastError(ERROR_INVALID_PARAMETER); });
  other.join();
  EXPECT_EQ(seen, NO_ERROR);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
}

}  // namespace
