// Area-averaging reduction of 24-bit rows as they arrive, so a reader can hand over each row
// and never hold the whole picture.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <vector>

namespace zorvex {

class AreaReducer {
 public:
  // Every new pixel of `out` (newWidth x newHeight, 3 bytes a pixel, no row padding) becomes
  // the mean of the area it covers of a width x height picture; 1 <= newWidth <= width and
  // 1 <= newHeight <= height. Throws std::bad_alloc.
  AreaReducer(std::uint32_t width, std::uint32_t height, BYTE* out, std::uint32_t newWidth,
              std::uint32_t newHeight);

  // The next source row, top to bottom, width x 3 bytes.
  void AddRow(const BYTE* row);

 private:
  struct Split {
    std::uint32_t first;   // new pixel (or row) the span starts in
    std::uint32_t weight;  // part of the span inside it; the rest lies in first + 1
  };
  static Split SplitOf(std::uint64_t i, std::uint64_t from, std::uint64_t to);
  template <typename Sum>
  void Accumulate(std::vector<Sum>& current, std::vector<Sum>& next, const BYTE* row);
  template <typename Sum>
  void Emit(std::vector<Sum>& current, std::vector<Sum>& next);

  std::uint32_t width_, height_, newWidth_, newHeight_;
  BYTE* out_;
  std::uint32_t sourceRow_ = 0;
  std::uint32_t newRow_ = 0;
  std::vector<Split> columns_;
  std::vector<std::uint64_t> across_;
  // Columns summed down a band of rows: 32 bits hold 255 times the height of any picture
  // below 16 million rows; taller ones sum in 64.
  bool wide_;
  std::vector<std::uint32_t> current32_, next32_;
  std::vector<std::uint64_t> current64_, next64_;
};

}  // namespace zorvex
