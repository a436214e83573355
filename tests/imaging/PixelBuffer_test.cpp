#include "BmpBuilder.h"
#include "TestSupport.h"
#include "imaging/PixelBuffer.h"
#include "platform/kernel/GlobalMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(PixelBlockBytes, ComputedIn64BitsAndCheckedAgainstTheLimit) {
  struct Case { std::int64_t w, h, bpp; bool ok; std::size_t bytes; };
  const Case cases[] = {
      {1, 1, 3, true, 3},
      {0, 5, 3, true, 0},
      {65536, 32768, 3, false, 0},     // 6 GiB: past 32 bits
      {65536, 65536, 1, false, 0},     // exactly 4 GiB would wrap to 0 in 32 bits
      {715782826, 1, 3, true, 2147348478},
      {715782827, 1, 3, false, 0},     // one pixel past the limit
      {-1, 5, 3, false, 0},
      {5, -1, 3, false, 0},
      {INT64_MAX, INT64_MAX, 3, false, 0},
  };
  for (const Case& c : cases) {
    std::size_t bytes = 12345;
    EXPECT_EQ(zorvex::PixelBlockBytes(c.w, c.h, c.bpp, &bytes), c.ok) << c.w << "x" << c.h;
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(PixelBlockBytes, RowLengths) {
  EXPECT_EQ(zorvex::PaddedRowBytes(1, 24), 4u);
  EXPECT_EQ(zorvex::PaddedRowBytes(3, 24), 12u);
  EXPECT_EQ(zorvex::PaddedRowBytes(33, 1), 8u);
  EXPECT_EQ(zorvex::PaddedRowBytes(0x7FFFFFFF, 32), 0x7FFFFFFFull * 4);
  EXPECT_EQ(zorvex::PaddedRowBytes(-1, 24), 0u);
  EXPECT_EQ(zorvex::PackedRowBytes(9, 1), 2u);
  EXPECT_EQ(zorvex::PackedRowBytes(3, 4), 2u);
}

TEST(AllocatePixels, RefusesOversizeWithoutAllocating) {
  const SIZE_T before = GlobalLiveBlockCount();
  ZorvexStatus status = 0;
  EXPECT_EQ(zorvex::AllocatePixels(100000, 100000, 3, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoMemory);
  status = 0;
  EXPECT_EQ(zorvex::AllocateBlock(ZorvexMaxBlockBytes + 1, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoMemory);
  status = 0;
  EXPECT_EQ(zorvex::AllocatePixels(-3, 2, 3, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoMemory);
  EXPECT_EQ(GlobalLiveBlockCount(), before);

  status = 0;
  BYTE* block = zorvex::AllocatePixels(3, 2, 3, &status);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(GlobalSize(block), 18u);
  EXPECT_EQ(block[17], 0);
  GlobalFree(block);
}

// Blocks handed back with ZorvexRecyclePixels stay with the thread; every case leaves none.
class SparePixels : public testing::Test {
 protected:
  void TearDown() override { ZorvexReleaseSparePixels(); }

  // 640 x 576 x 3: a little over 1 MB, so it is kept.
  static constexpr std::int64_t kWidth = 640;
  static constexpr std::int64_t kHeight = 576;
  static constexpr std::size_t kBytes = kWidth * kHeight * 3;

  static BYTE* Dirty(std::int64_t width, std::int64_t height) {
    ZorvexStatus status = 0;
    BYTE* block = zorvex::AllocateUnclearedPixels(width, height, 3, &status);
    if (block != nullptr) std::memset(block, 0xEE, GlobalSize(block));
    return block;
  }
  static bool AllZero(const BYTE* block, std::size_t bytes) {
    return std::all_of(block, block + bytes, [](BYTE b) { return b == 0; });
  }
};

// The next block of exactly the kept one's size is the kept block, cleared when the request
// asks for a cleared block; any other size frees what was kept before allocating.
TEST_F(SparePixels, TheNextBlockOfTheSameSizeIsTheKeptOneClearedWhereAsked) {
  struct Case {
    const char* name;
    bool cleared;
    std::int64_t width, height;
    bool reused;
  };
  const Case cases[] = {
      {"cleared, same size", true, kWidth, kHeight, true},
      {"uncleared, same size", false, kWidth, kHeight, true},
      {"turned upright: same bytes", true, kHeight, kWidth, true},
      {"one column more", true, kWidth + 1, kHeight, false},
      {"one row less, uncleared", false, kWidth, kHeight - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SIZE_T base = GlobalLiveBlockCount();
    BYTE* kept = Dirty(kWidth, kHeight);
    ASSERT_NE(kept, nullptr);
    ZorvexRecyclePixels(kept);
    EXPECT_EQ(GlobalLiveBlockCount(), base + 1);  // kept, not freed
    ZorvexStatus status = 0;
    BYTE* next = c.cleared ? zorvex::AllocatePixels(c.width, c.height, 3, &status)
                           : zorvex::AllocateUnclearedPixels(c.width, c.height, 3, &status);
    ASSERT_NE(next, nullptr);
    const auto bytes = static_cast<std::size_t>(c.width * c.height * 3);
    EXPECT_EQ(GlobalSize(next), bytes);
    if (c.reused) {
      EXPECT_EQ(next, kept);
    }
    if (c.cleared) {
      EXPECT_TRUE(AllZero(next, bytes));
    }
    // Nothing is kept any more: taken, or freed by the miss.
    EXPECT_EQ(GlobalLiveBlockCount(), base + 1);
    ZorvexReleaseSparePixels();
    EXPECT_EQ(GlobalLiveBlockCount(), base + 1);
    GlobalFree(next);
  }
}

TEST_F(SparePixels, BoundedSmallBlocksFreedAndReleasedOnRequest) {
  const SIZE_T base = GlobalLiveBlockCount();
  // Under 1 MB: freed at once.
  BYTE* small = Dirty(100, 100);
  ASSERT_NE(small, nullptr);
  ZorvexRecyclePixels(small);
  EXPECT_EQ(GlobalLiveBlockCount(), base);
  ZorvexRecyclePixels(nullptr);
  // Three of one size: two are kept.
  BYTE* blocks[] = {Dirty(kWidth, kHeight), Dirty(kWidth, kHeight), Dirty(kWidth, kHeight)};
  for (BYTE* block : blocks) {
    ASSERT_NE(block, nullptr);
    ZorvexRecyclePixels(block);
  }
  EXPECT_EQ(GlobalLiveBlockCount(), base + 2);
  ZorvexReleaseSparePixels();
  EXPECT_EQ(GlobalLiveBlockCount(), base);
}

// Each thread has its own context: a block kept by one thread never serves another.
TEST_F(SparePixels, AKeptBlockServesOnlyItsOwnThread) {
  BYTE* kept = Dirty(kWidth, kHeight);
  ASSERT_NE(kept, nullptr);
  ZorvexRecyclePixels(kept);
  BYTE* other = nullptr;
  std::thread worker([&other] {
    ZorvexStatus status = 0;
    other = zorvex::AllocatePixels(kWidth, kHeight, 3, &status);
  });
  worker.join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, kept);
  EXPECT_TRUE(AllZero(other, kBytes));
  GlobalFree(other);
  ZorvexStatus status = 0;
  BYTE* mine = zorvex::AllocateUnclearedPixels(kWidth, kHeight, 3, &status);
  EXPECT_EQ(mine, kept);
  GlobalFree(mine);
}

// A picture read after another of the same size gets the earlier one's block, and a reader
// that leaves pixels unwritten (a run-length stream that ends at once) still shows zero
// there, never the earlier picture.
TEST_F(SparePixels, APictureOfTheSameSizeReusesTheBlockWithoutShowingTheEarlierOne) {
  testsupport::BmpSpec plain;
  plain.width = static_cast<std::int32_t>(kWidth);
  plain.height = static_cast<std::int32_t>(kHeight);
  plain.rows.assign(kHeight, std::vector<BYTE>(kWidth * 3, 0xEE));
  const auto first = testsupport::BuildBmp(plain);
  testsupport::BmpSpec empty;
  empty.width = plain.width;
  empty.height = plain.height;
  empty.bitCount = 8;
  empty.compression = 1;
  empty.table = {0x000000, 0xFFFFFF};  // a black background: nothing is painted
  empty.coloursUsed = 2;
  empty.rawPixels = {0, 1};  // end of the picture
  const auto second = testsupport::BuildBmp(empty);

  std::int32_t w = 0, h = 0;
  auto source = testsupport::MemorySource(first);
  BYTE* earlier = ZorvexReadBmp(source.get(), &w, &h, 24, nullptr);
  ASSERT_NE(earlier, nullptr);
  ASSERT_EQ(earlier[kBytes / 2], 0xEE);
  ZorvexRecyclePixels(earlier);

  source = testsupport::MemorySource(second);
  testsupport::OwnedBlock later(ZorvexReadBmp(source.get(), &w, &h, 24, nullptr));
  ASSERT_NE(later, nullptr);
  ASSERT_EQ(w, kWidth);
  ASSERT_EQ(h, kHeight);
  EXPECT_EQ(later.get(), earlier);
  EXPECT_TRUE(AllZero(later.get(), kBytes));
}

}  // namespace
