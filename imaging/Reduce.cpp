// Area-averaging reduction of 24-bit pictures: every new pixel is the mean of the part of
// the picture it covers, source pixels cut by its edges counting for the part inside.
#include "imaging/Context.h"
#include "imaging/PixelBuffer.h"

#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace zorvex {
namespace {

// Measured in units where a source pixel is `to` wide and a new one `from`: source pixel
// `i` spans [i * to, (i + 1) * to), which touches at most two new pixels since to <= from.
struct Split {
  std::uint32_t first;   // new pixel the span starts in
  std::uint64_t weight;  // part of the span inside it; the rest lies in first + 1
};

Split SplitOf(std::uint64_t i, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t start = i * to;
  const std::uint64_t first = start / from;
  const std::uint64_t edge = (first + 1) * from;
  return Split{static_cast<std::uint32_t>(first), std::min(to, edge - start)};
}

void Reduce(const BYTE* pixels, std::uint32_t width, std::uint32_t height, BYTE* out,
            std::uint32_t newWidth, std::uint32_t newHeight) {
  const std::size_t newRow = static_cast<std::size_t>(newWidth) * 3;
  std::vector<Split> columns(width);
  for (std::uint32_t x = 0; x < width; ++x) columns[x] = SplitOf(x, width, newWidth);
  std::vector<std::uint64_t> across(newRow);
  std::vector<std::uint64_t> current(newRow, 0);
  std::vector<std::uint64_t> next(newRow, 0);
  const std::uint64_t area = static_cast<std::uint64_t>(width) * height;
  std::uint32_t y = 0;
  auto emit = [&] {
    BYTE* row = out + static_cast<std::size_t>(y) * newRow;
    for (std::size_t k = 0; k < newRow; ++k) {
      row[k] = static_cast<BYTE>((current[k] + area / 2) / area);
    }
    current.swap(next);
    std::fill(next.begin(), next.end(), 0);
    ++y;
  };
  for (std::uint32_t j = 0; j < height; ++j) {
    std::fill(across.begin(), across.end(), 0);
    const BYTE* in = pixels + static_cast<std::size_t>(j) * width * 3;
    for (std::uint32_t x = 0; x < width; ++x, in += 3) {
      const Split s = columns[x];
      const std::uint64_t rest = newWidth - s.weight;
      std::uint64_t* a = &across[static_cast<std::size_t>(s.first) * 3];
      for (int c = 0; c < 3; ++c) a[c] += s.weight * in[c];
      if (rest != 0) {
        for (int c = 0; c < 3; ++c) a[3 + c] += rest * in[c];
      }
    }
    const Split s = SplitOf(j, height, newHeight);
    const std::uint64_t rest = newHeight - s.weight;
    for (std::size_t k = 0; k < newRow; ++k) current[k] += s.weight * across[k];
    if (rest != 0) {
      for (std::size_t k = 0; k < newRow; ++k) next[k] += rest * across[k];
    }
    // The row is complete once this source row reaches its lower edge.
    if (static_cast<std::uint64_t>(j + 1) * newHeight >=
        static_cast<std::uint64_t>(y + 1) * height) {
      emit();
    }
  }
}

}  // namespace
}  // namespace zorvex

extern "C" BYTE* ZorvexReducePixels(const BYTE* pixels, std::int32_t width, std::int32_t height,
                                    std::int32_t newWidth, std::int32_t newHeight) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) return nullptr;
  if (pixels == nullptr || newWidth < 1 || newHeight < 1 || newWidth > width ||
      newHeight > height) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  ZorvexStatus status = ZorvexStatusOk;
  BYTE* out = zorvex::AllocatePixels(newWidth, newHeight, 3, &status);
  if (out != nullptr) {
    try {
      zorvex::Reduce(pixels, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                     out, static_cast<std::uint32_t>(newWidth),
                     static_cast<std::uint32_t>(newHeight));
    } catch (const std::bad_alloc&) {
      GlobalFree(out);
      out = nullptr;
      status = ZorvexStatusNoMemory;
    }
  }
  zorvex::SetLastStatus(context, status);
  return out;
}
