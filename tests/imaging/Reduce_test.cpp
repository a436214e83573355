// Area-averaging reduction of 24-bit pictures.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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


// Every new pixel worked out on its own from the overlap of its area with each source pixel,
// in exact integers, against the reduction on noise of sizes that cut pixels every way.
TEST(ReducePixels, MatchesTheOverlapOfEveryPixelWorkedOutAlone) {
  auto overlap = [](long long i, long long sourceUnit, long long n, long long newUnit) {
    // Source pixel i spans [i, i + 1) * sourceUnit, new pixel n spans [n, n + 1) * newUnit.
    const long long lo = std::max(i * sourceUnit, n * newUnit);
    const long long hi = std::min((i + 1) * sourceUnit, (n + 1) * newUnit);
    return std::max(0LL, hi - lo);
  };
  unsigned seed = 3;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
  const int sizes[][4] = {{7, 5, 3, 2}, {10, 10, 10, 3}, {31, 17, 4, 17}, {97, 3, 96, 1},
                          {1, 40, 1, 9}, {64, 48, 16, 12}, {255, 2, 7, 1}, {13, 29, 12, 28}};
  for (const auto& s : sizes) {
    const int w = s[0], h = s[1], nw = s[2], nh = s[3];
    SCOPED_TRACE(testing::Message() << w << "x" << h << " to " << nw << "x" << nh);
    std::vector<BYTE> pixels(static_cast<std::size_t>(w) * h * 3);
    for (BYTE& b : pixels) b = static_cast<BYTE>(next() % 4 == 0 ? 255 : next());
    OwnedBlock out(ZorvexReducePixels(pixels.data(), w, h, nw, nh));
    ASSERT_NE(out, nullptr);
    const long long area = static_cast<long long>(w) * h;
    for (int ny = 0; ny < nh; ++ny) {
      for (int nx = 0; nx < nw; ++nx) {
        for (int c = 0; c < 3; ++c) {
          long long sum = 0;
          for (int y = 0; y < h; ++y) {
            const long long wy = overlap(y, nh, ny, h);
            if (wy == 0) continue;
            for (int x = 0; x < w; ++x) {
              sum += wy * overlap(x, nw, nx, w) * pixels[(static_cast<std::size_t>(y) * w + x) * 3 + c];
            }
          }
          ASSERT_EQ(int(out.get()[(static_cast<std::size_t>(ny) * nw + nx) * 3 + c]),
                    (sum + area / 2) / area)
              << "pixel " << nx << "," << ny << " channel " << c;
        }
      }
    }
  }
}

}  // namespace
