// Area-averaging reduction of 24-bit pictures.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::OwnedBlock;

struct Case {
  const char* name;
  int width, height, newWidth, newHeight;
  std::vector<int> in;  // one value per pixel, in all three channels
  std::vector<int> out;
};

// Whole squares average alike; a source pixel cut by a new pixel's edge counts for the part
// inside (3 -> 2: the middle pixel gives half to each side).
TEST(ReducePixels, EveryNewPixelIsTheMeanOfTheAreaItCovers) {
  const Case cases[] = {
      {"same size", 2, 1, 2, 1, {10, 20}, {10, 20}},
      {"halves", 4, 2, 2, 1, {0, 4, 8, 12, 100, 104, 108, 112}, {52, 60}},
      {"three to two across", 3, 1, 2, 1, {0, 90, 180}, {30, 150}},
      {"three to two down", 1, 3, 1, 2, {0, 90, 180}, {30, 150}},
      {"to one pixel", 3, 3, 1, 1, {0, 0, 0, 0, 90, 0, 0, 0, 0}, {10}},
      {"rounded", 2, 1, 1, 1, {0, 1}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> pixels;
    for (int v : c.in) pixels.insert(pixels.end(), {BYTE(v), BYTE(v), BYTE(v)});
    OwnedBlock out(ZorvexReducePixels(pixels.data(), c.width, c.height, c.newWidth, c.newHeight));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
    EXPECT_EQ(GlobalSize(out.get()), c.out.size() * 3);
    for (std::size_t i = 0; i < c.out.size(); ++i) {
      SCOPED_TRACE(i);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(int(out.get()[3 * i + k]), c.out[i]);
    }
  }
}

TEST(ReducePixels, SizesItCannotReduceToAreRefused) {
  const std::vector<BYTE> pixels(4 * 4 * 3, 7);
  struct Bad {
    const BYTE* pixels;
    int width, height, newWidth, newHeight;
  };
  for (const Bad& b : {Bad{nullptr, 4, 4, 2, 2}, Bad{pixels.data(), 4, 4, 5, 2},
                       Bad{pixels.data(), 4, 4, 2, 5}, Bad{pixels.data(), 4, 4, 0, 2},
                       Bad{pixels.data(), 4, 4, 2, -1}, Bad{pixels.data(), -4, 4, -5, 2}}) {
    EXPECT_EQ(ZorvexReducePixels(b.pixels, b.width, b.height, b.newWidth, b.newHeight), nullptr);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  }
}

}  // namespace
