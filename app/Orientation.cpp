/*
 * Undoes an Orientation value on a packed 24-bit buffer. Values 2 to 4 work in place by mirroring
 * each row, swapping rows top to bottom, or both. Values 5 to 8 transpose into a newly allocated
 * global block, with two flags choosing whether result columns and result rows run backwards.
 */
#include "app/Orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/kernel/GlobalMemory.h"

namespace {

constexpr std::size_t kPixelBytes = 3;
// Square tiles keep both the rows read and the rows written in cache while transposing.
constexpr int kTile = 32;

void SwapPixels(BYTE* a, BYTE* b) {
  for (std::size_t i = 0; i < kPixelBytes; ++i) std::swap(a[i], b[i]);
}

// Swaps pixels from both ends inward; with an odd width the middle pixel stays put.
void MirrorRows(BYTE* pixels, int width, int height) {
  const std::size_t stride = static_cast<std::size_t>(width) * kPixelBytes;
  for (int y = 0; y < height; ++y) {
    BYTE* row = pixels + stride * static_cast<std::size_t>(y);
    for (int left = 0, right = width - 1; left < right; ++left, --right) {
      SwapPixels(row + kPixelBytes * static_cast<std::size_t>(left),
                 row + kPixelBytes * static_cast<std::size_t>(right));
    }
  }
}

void FlipRows(BYTE* pixels, int width, int height) {
  const std::size_t stride = static_cast<std::size_t>(width) * kPixelBytes;
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    std::swap_ranges(pixels + stride * static_cast<std::size_t>(top),
                     pixels + stride * static_cast<std::size_t>(top + 1),
                     pixels + stride * static_cast<std::size_t>(bottom));
  }
}

// Stored (x, y) of a width x height picture goes to (column, row) of the height x width result.
struct QuarterTurn {
  bool mirrorColumn;  // result column counts from the right: height - 1 - y, else y
  bool mirrorRow;     // result row counts from the bottom: width - 1 - x, else x
};

// 5 is a plain transpose, 6 reverses result columns, 8 reverses result rows and 7 reverses both;
// e.g. under 6 a 4x2 picture's stored pixel (0, 0) lands in row 0, column 1. The default only ever
// receives 8, as TurnUpright handles lower values earlier.
QuarterTurn QuarterTurnFor(int orientation) {
  switch (orientation) {
    case 5: return {false, false};
    case 6: return {true, false};
    case 7: return {true, true};
    default: return {false, true};  // 8
  }
}

void WriteTurned(const BYTE* in, BYTE* out, int width, int height, QuarterTurn turn) {
  const std::size_t outStride = static_cast<std::size_t>(height) * kPixelBytes;
  for (int y0 = 0; y0 < height; y0 += kTile) {
    const int y1 = std::min(height, y0 + kTile);
    for (int x0 = 0; x0 < width; x0 += kTile) {
      const int x1 = std::min(width, x0 + kTile);
      for (int y = y0; y < y1; ++y) {
        const BYTE* row = in + static_cast<std::size_t>(y) * width * kPixelBytes;
        const std::size_t column = static_cast<std::size_t>(turn.mirrorColumn ? height - 1 - y : y);
        for (int x = x0; x < x1; ++x) {
          const std::size_t outRow = static_cast<std::size_t>(turn.mirrorRow ? width - 1 - x : x);
          std::memcpy(out + outRow * outStride + column * kPixelBytes,
                      row + static_cast<std::size_t>(x) * kPixelBytes, kPixelBytes);
        }
      }
    }
  }
}

}  // namespace

bool TurnUpright(BYTE** pixels, int* width, int* height, int orientation, int* filledTop,
                 int* filledBottom) {
  if (orientation == 1) return true;
  if (orientation < 2 || orientation > 8 || *pixels == nullptr || *width <= 0 || *height <= 0) {
    return false;
  }
  const int w = *width;
  const int h = *height;
  if (orientation <= 4) {
    // 2 mirrors only, 4 flips only, and 3 does both, which is a half turn.
    if (orientation != 4) MirrorRows(*pixels, w, h);
    if (orientation != 2) {
      FlipRows(*pixels, w, h);
      // Flipping sends row r to h - 1 - r, so filled rows [top, bottom) become [h - bottom, h -
      // top); with h = 10, [0, 4) becomes [6, 10).
      const int top = *filledTop;
      *filledTop = h - *filledBottom;
      *filledBottom = h - top;
    }
    return true;
  }
  // Sized in size_t so the product of width, height and 3 is not computed in int.
  const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * kPixelBytes;
  auto* turned = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes));
  if (turned == nullptr) return false;
  WriteTurned(*pixels, turned, w, h, QuarterTurnFor(orientation));
  GlobalFree(*pixels);
  *pixels = turned;
  *width = h;
  *height = w;
  *filledTop = 0;
  *filledBottom = w;
  return true;
}
