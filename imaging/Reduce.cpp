// Area-averaging reduction of 24-bit pictures: every new pixel is the mean of the part of
// the picture it covers, source pixels cut by its edges counting for the part inside.
#include "imaging/Context.h"
#include "imaging/PixelBuffer.h"
#include "imaging/Reduce.h"

#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

namespace zorvex {

// Measured in units where a source pixel is `to` wide and a new one `from`: source pixel
// `i` spans [i * to, (i + 1) * to), which touches at most two new pixels since to <= from.
AreaReducer::Split AreaReducer::SplitOf(std::uint64_t i, std::uint64_t from, std::uint64_t to) {
  const std::uint64_t start = i * to;
  const std::uint64_t first = start / from;
  const std::uint64_t edge = (first + 1) * from;
  return Split{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(std::min(to, edge - start))};
}

AreaReducer::AreaReducer(std::uint32_t width, std::uint32_t height, BYTE* out,
                         std::uint32_t newWidth, std::uint32_t newHeight)
    : width_(width),
      height_(height),
      newWidth_(newWidth),
      newHeight_(newHeight),
      out_(out),
      columns_(width),
      across_(static_cast<std::size_t>(newWidth) * 3),
      wide_(static_cast<std::uint64_t>(height) * 255 > UINT32_MAX) {
  for (std::uint32_t x = 0; x < width; ++x) columns_[x] = SplitOf(x, width, newWidth);
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  if (wide_) {
    current64_.assign(row, 0);
    next64_.assign(row, 0);
  } else {
    current32_.assign(row, 0);
    next32_.assign(row, 0);
  }
}

// Rows are summed down first, a whole row at a time (what compilers vectorise), and across
// only once per new row; the sums are exact integers, so the order changes nothing.
template <typename Sum>
void AreaReducer::Accumulate(std::vector<Sum>& current, std::vector<Sum>& next, const BYTE* row) {
  const Split s = SplitOf(sourceRow_, height_, newHeight_);
  const Sum weight = s.weight;
  const Sum rest = newHeight_ - s.weight;
  const std::size_t n = current.size();
  Sum* c = current.data();
  if (sizeof(Sum) == 4 && newHeight_ <= 257) {
    // Each product fits in 16 bits (255 x 257): narrow products let the loop be vectorised.
    const auto weight16 = static_cast<std::uint16_t>(weight);
    const auto rest16 = static_cast<std::uint16_t>(rest);
    if (rest == 0) {
      for (std::size_t k = 0; k < n; ++k) c[k] += static_cast<std::uint16_t>(weight16 * row[k]);
    } else {
      Sum* d = next.data();
      for (std::size_t k = 0; k < n; ++k) {
        c[k] += static_cast<std::uint16_t>(weight16 * row[k]);
        d[k] += static_cast<std::uint16_t>(rest16 * row[k]);
      }
    }
    return;
  }
  if (rest == 0) {
    for (std::size_t k = 0; k < n; ++k) c[k] += weight * row[k];
  } else {
    Sum* d = next.data();
    for (std::size_t k = 0; k < n; ++k) {
      c[k] += weight * row[k];
      d[k] += rest * row[k];
    }
  }
}

template <typename Sum>
void AreaReducer::Emit(std::vector<Sum>& current, std::vector<Sum>& next) {
  std::fill(across_.begin(), across_.end(), 0);
  const Sum* in = current.data();
  for (std::uint32_t x = 0; x < width_; ++x, in += 3) {
    const Split s = columns_[x];
    const std::uint64_t rest = newWidth_ - s.weight;
    std::uint64_t* a = &across_[static_cast<std::size_t>(s.first) * 3];
    for (int c = 0; c < 3; ++c) a[c] += s.weight * static_cast<std::uint64_t>(in[c]);
    if (rest != 0) {
      for (int c = 0; c < 3; ++c) a[3 + c] += rest * static_cast<std::uint64_t>(in[c]);
    }
  }
  const std::uint64_t area = static_cast<std::uint64_t>(width_) * height_;
  BYTE* row = out_ + static_cast<std::size_t>(newRow_) * newWidth_ * 3;
  for (std::size_t k = 0; k < across_.size(); ++k) {
    row[k] = static_cast<BYTE>((across_[k] + area / 2) / area);
  }
  current.swap(next);
  std::fill(next.begin(), next.end(), 0);
  ++newRow_;
}

void AreaReducer::AddRow(const BYTE* row) {
  if (sourceRow_ >= height_) return;
  if (wide_) {
    Accumulate(current64_, next64_, row);
  } else {
    Accumulate(current32_, next32_, row);
  }
  // The new row is complete once this source row reaches its lower edge.
  const bool complete = static_cast<std::uint64_t>(sourceRow_ + 1) * newHeight_ >=
                        static_cast<std::uint64_t>(newRow_ + 1) * height_;
  ++sourceRow_;
  if (complete) {
    if (wide_) {
      Emit(current64_, next64_);
    } else {
      Emit(current32_, next32_);
    }
  }
}

namespace {

void Reduce(const BYTE* pixels, std::uint32_t width, std::uint32_t height, BYTE* out,
            std::uint32_t newWidth, std::uint32_t newHeight) {
  AreaReducer reducer(width, height, out, newWidth, newHeight);
  for (std::uint32_t j = 0; j < height; ++j) {
    reducer.AddRow(pixels + static_cast<std::size_t>(j) * width * 3);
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
