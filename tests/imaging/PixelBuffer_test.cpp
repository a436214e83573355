#include "imaging/PixelBuffer.h"
#include "platform/kernel/GlobalMemory.h"

#include <gtest/gtest.h>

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

}  // namespace
