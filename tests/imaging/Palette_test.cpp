#include "imaging/ZorvexTesting.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Bytes = std::vector<BYTE>;

struct Colour {
  BYTE r, g, b;
  std::size_t pixels;
};

Bytes Picture(const std::vector<Colour>& colours) {
  Bytes out;
  for (const Colour& c : colours) {
    for (std::size_t i = 0; i < c.pixels; ++i) {
      out.push_back(c.r);
      out.push_back(c.g);
      out.push_back(c.b);
    }
  }
  return out;
}

struct Result {
  std::int32_t ok;
  ZorvexStatus status;
  std::array<RGBQUAD, 300> palette;
};

Result Make(const Bytes& pixels, std::int32_t count) {
  Result r;
  r.palette.fill(RGBQUAD{0xAA, 0xAA, 0xAA, 0x55});
  r.ok = ZorvexMakePalette(pixels.data(), static_cast<std::int32_t>(pixels.size() / 3), 1, count,
                           r.palette.data());
  r.status = ZorvexGetLastStatus();
  return r;
}

void ExpectEntry(const RGBQUAD& q, BYTE r, BYTE g, BYTE b, const char* what) {
  EXPECT_EQ(q.rgbRed, r) << what;
  EXPECT_EQ(q.rgbGreen, g) << what;
  EXPECT_EQ(q.rgbBlue, b) << what;
  EXPECT_EQ(q.rgbReserved, 0x55) << what << ": the fourth byte is left alone";
}

TEST(MakePalette, OneColourGivesThatColourThenBlack) {
  const Result r = Make(Picture({{200, 100, 50, 7}}), 256);
  ASSERT_EQ(r.ok, 1);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  ExpectEntry(r.palette[0], 200, 100, 50, "entry 0");
  for (int i = 1; i < 256; ++i) ExpectEntry(r.palette[i], 0, 0, 0, "black");
  EXPECT_EQ(r.palette[256].rgbRed, 0xAA) << "nothing past the count";
}

TEST(MakePalette, TwoColoursInOneLeafGiveTheirWeightedRoundedAverage) {
  // Differ only below the top five bits of each component: one level-5 node.
  const Result r = Make(Picture({{64, 64, 64, 3}, {71, 70, 65, 1}}), 256);
  ASSERT_EQ(r.ok, 1);
  // (3 * 64 + 71 + 2) / 4 = 66, (192 + 70 + 2) / 4 = 66, (192 + 65 + 2) / 4 = 64.
  ExpectEntry(r.palette[0], 66, 66, 64, "average");
  ExpectEntry(r.palette[1], 0, 0, 0, "black");
}

TEST(MakePalette, CountZeroActsAsOneAndCollapsesToTheAverage) {
  const Result r = Make(Picture({{0, 0, 0, 1}, {255, 255, 255, 1}, {255, 0, 0, 2}}), 0);
  ASSERT_EQ(r.ok, 1);
  // (0 + 255 + 510 + 2) / 4 = 191, (255 + 2) / 4 = 64, 64.
  ExpectEntry(r.palette[0], 191, 64, 64, "average");
  EXPECT_EQ(r.palette[1].rgbRed, 0xAA) << "only one entry is written";
}

TEST(MakePalette, CountAbove256WritesOnly256) {
  const Result r = Make(Picture({{1, 2, 3, 1}}), 300);
  ASSERT_EQ(r.ok, 1);
  ExpectEntry(r.palette[255], 0, 0, 0, "last written");
  EXPECT_EQ(r.palette[256].rgbRed, 0xAA);
  EXPECT_EQ(r.palette[299].rgbRed, 0xAA);
}

TEST(MakePalette, NoMergeWhenNodesFitAndEntriesFollowTheWalkOrder) {
  // Leaves in descending index order (children 7 to 0 at every level): white, red, then
  // the dark green whose only bit is green's lowest kept bit, then black.
  const Result r = Make(Picture({{0, 0, 0, 5}, {255, 0, 0, 1}, {255, 255, 255, 2}, {0, 8, 0, 3}}), 4);
  ASSERT_EQ(r.ok, 1);
  ExpectEntry(r.palette[0], 255, 255, 255, "white");
  ExpectEntry(r.palette[1], 255, 0, 0, "red");
  ExpectEntry(r.palette[2], 0, 8, 0, "dark green");
  ExpectEntry(r.palette[3], 0, 0, 0, "black");
}

TEST(MakePalette, ReductionMergesTheLightestSubtreesFirst) {
  // A (black, 10 pixels) and B (first component 8, 1 pixel) share a level-4 parent; C (white,
  // 5 pixels) is alone. With two colours: B folds into the parent, C climbs to the root, then
  // A folds into the parent that is already a colour.
  const Result r = Make(Picture({{0, 0, 0, 10}, {8, 0, 0, 1}, {255, 255, 255, 5}}), 2);
  ASSERT_EQ(r.ok, 1);
  // Parent: (8 + 5) / 11 = 1; the root holds white.
  ExpectEntry(r.palette[0], 1, 0, 0, "merged parent");
  ExpectEntry(r.palette[1], 255, 255, 255, "root");
}

TEST(MakePalette, ArgumentsAndEmptyPictures) {
  RGBQUAD palette[4];
  const BYTE pixel[3] = {1, 2, 3};
  EXPECT_EQ(ZorvexMakePalette(nullptr, 1, 1, 4, palette), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexMakePalette(pixel, 1, 1, 4, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexMakePalette(pixel, -1, 1, 4, palette), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  palette[0] = RGBQUAD{9, 9, 9, 9};
  EXPECT_EQ(ZorvexMakePalette(pixel, 0, 0, 4, palette), 1);
  EXPECT_EQ(palette[0].rgbRed, 0) << "an empty picture gives black entries";
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

// The quantiser object, its six level arrays and its heap: any of them missing is status 1,
// never an exception, and nothing is written to the palette.
TEST(MakePalette, EveryQuantiserAllocationThatFailsGivesStatus1) {
  const BYTE pixel[3] = {10, 20, 30};
  for (std::int32_t skipped = 0; skipped < 8; ++skipped) {
    RGBQUAD palette[4];
    palette[0] = RGBQUAD{9, 9, 9, 9};
    ZorvexTestRefuseAllocation(skipped);
    std::int32_t result = -1;
    EXPECT_NO_THROW(result = ZorvexMakePalette(pixel, 1, 1, 4, palette)) << skipped;
    ZorvexTestRefuseAllocation(-1);
    EXPECT_EQ(result, 0) << skipped;
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusNoMemory) << skipped;
    EXPECT_EQ(palette[0].rgbRed, 9) << skipped;
    EXPECT_EQ(ZorvexTestNesting(), 0) << skipped;
  }
  RGBQUAD palette[4];
  EXPECT_EQ(ZorvexMakePalette(pixel, 1, 1, 4, palette), 1) << "refusals do not outlast their call";
  EXPECT_EQ(palette[0].rgbRed, 10);
}

std::vector<int> g_steps;
std::int32_t StopAtStep(std::int32_t done, std::int32_t total, std::uint32_t stopAt) {
  EXPECT_EQ(total, 4);
  g_steps.push_back(done);
  return done == static_cast<std::int32_t>(stopAt) ? 0 : 1;
}

TEST(MakePalette, ReportsFourStepsAndStopsAtAnyOfThem) {
  const Bytes pixels = Picture({{1, 2, 3, 4}});
  RGBQUAD palette[256];
  for (std::uint32_t stopAt = 0; stopAt <= 4; ++stopAt) {
    g_steps.clear();
    ZorvexTestSetProgressHook(StopAtStep, stopAt);
    const std::int32_t ok = ZorvexMakePalette(pixels.data(), 4, 1, 256, palette);
    ZorvexTestSetProgressHook(nullptr, 0);
    if (stopAt == 4) {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(g_steps, (std::vector<int>{0, 1, 2, 3}));
    } else {
      EXPECT_EQ(ok, 0) << stopAt;
      EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusStopped) << stopAt;
      EXPECT_EQ(g_steps.back(), static_cast<int>(stopAt));
    }
    EXPECT_EQ(ZorvexTestNesting(), 0);
  }
}

}  // namespace
