// The run-length encodings of bitmap files (RLE8 and RLE4), decoded into 8-bit indices or
// 24-bit pixels. Every run is cut at the right edge of the picture and nothing is written
// above its top row, whatever the stream says.
#include "imaging/PixelBuffer.h"
#include "imaging/readers/bmp/BmpFormat.h"

#include <algorithm>

namespace zorvex::bmp {
namespace {

enum class State { Count, RunValue, Escape, DeltaX, DeltaY, Absolute };

class RleWriter {
 public:
  RleWriter(BYTE* pixels, std::int64_t width, std::int64_t height, int outputBits,
            const RGBQUAD* table)
      : pixels_(pixels), width_(width), height_(height), filledFrom_(height),
        outputBits_(outputBits), table_(table) {
    background_ = table[0].rgbRed | (table[0].rgbGreen << 8) | (table[0].rgbBlue << 16);
  }

  // Gives rows y and below the background before the stream reaches them. Rows are filled
  // as the runs come down to them, so that a stream that ends early leaves the rows it
  // never reached untouched rather than paying for a whole picture of background.
  void Cover(std::int64_t y) {
    y = std::max<std::int64_t>(y, 0);
    if (y >= filledFrom_) return;
    // Index 0 and black are what the zero-filled buffer holds already.
    if (outputBits_ == 24 && background_ != 0) {
      ZorvexStatus ignored = ZorvexStatusOk;
      FillRectangle(pixels_, static_cast<std::int32_t>(width_), static_cast<std::int32_t>(height_),
                    0, static_cast<std::int32_t>(y), static_cast<std::int32_t>(width_),
                    static_cast<std::int32_t>(filledFrom_ - y), background_, 3, &ignored);
    }
    filledFrom_ = y;
  }

  std::int64_t FilledFrom() const { return filledFrom_; }

  // Emits k pixels from `run` (packed at `bits` per pixel) at (x, y), cut to the row.
  void Emit(std::int64_t& x, std::int64_t y, const BYTE* run, std::int64_t k, int bits) {
    if (y < 0) return;
    Cover(y);
    if (x + k > width_) k = width_ - x;
    if (k <= 0) return;
    const std::size_t at = static_cast<std::size_t>(y * width_ + x);
    if (outputBits_ == 8) {
      UnpackIndices(run, pixels_ + at, static_cast<std::size_t>(k), bits);
    } else {
      RowToRgb(run, pixels_ + at * 3, static_cast<std::size_t>(k), bits, table_, nullptr);
    }
    x += k;
  }

 private:
  BYTE* pixels_;
  std::int64_t width_;
  std::int64_t height_;
  std::int64_t filledFrom_;  // first row given the background; rows below it have it
  std::uint32_t background_;
  int outputBits_;
  const RGBQUAD* table_;
};

// A stream that ends without its end-of-bitmap code: the rows down to the last one it wrote
// into have their background; the rows above, which it never painted, stay zero.
void EndedEarly(Operation& op, const RleWriter& writer, std::int64_t height) {
  op.status = ZorvexStatusReadFailed;
  if (writer.FilledFrom() > 0) {
    op.SetFilledRows(static_cast<std::int32_t>(writer.FilledFrom()), static_cast<std::int32_t>(height));
  }
}

}  // namespace

BYTE* DecodeRle(Operation& op, SourceStream& stream, std::int32_t* widthOut,
                std::int32_t* heightOut, int outputBits) {
  if (outputBits != 8 && outputBits != 24) {
    op.status = ZorvexStatusUnsupportedDepth;
    return nullptr;
  }
  Headers h;
  if (!ReadHeaders(op, stream, &h)) return nullptr;
  const std::uint64_t count = h.ColourCount();
  const bool rle8 = h.compression == kCompressionRle8 && h.bitCount == 8;
  const bool rle4 = h.compression == kCompressionRle4 && h.bitCount == 4;
  if (!rle8 && !rle4) {
    op.status = ZorvexStatusBadRleDepth;
    return nullptr;
  }
  RGBQUAD table[256] = {};
  if (!Skip(stream, h.tableOffset - h.consumed) || !ReadColourTable(stream, h, count, table)) {
    op.status = ZorvexStatusReadFailed;
    return nullptr;
  }
  const std::int64_t gap = static_cast<std::int64_t>(h.pixelOffset) -
                           static_cast<std::int64_t>(h.tableOffset + count * h.entryBytes);
  if (gap < 0 || !Skip(stream, static_cast<std::uint64_t>(gap))) {
    op.status = ZorvexStatusBadBmp;
    return nullptr;
  }
  // Runs are laid out bottom-up; a top-down run-length file is not a layout that exists.
  if (h.height < 0 || h.width < 0) {
    op.status = ZorvexStatusBadBmp;
    return nullptr;
  }
  const std::int64_t width = h.width;
  const std::int64_t height = h.height;
  BYTE* pixels = AllocatePixels(width, height, outputBits / 8, &op.status);
  if (pixels == nullptr) return nullptr;
  *widthOut = h.width;
  *heightOut = h.height;
  RleWriter writer(pixels, width, height, outputBits, table);
  const int bits = rle8 ? 8 : 4;
  std::int64_t x = 0;
  std::int64_t y = height - 1;
  std::int64_t reportedRow = 0;
  std::uint64_t counter = 0;
  State state = State::Count;
  std::int64_t runLength = 0;    // pixels of the current encoded or absolute run
  std::int64_t remaining = 0;    // pixels of an absolute run still to come
  BYTE run[256];

  for (;;) {
    BYTE byte = 0;
    if (!stream.ReadExact(&byte, 1)) {
      // The stream ended without its end-of-bitmap code.
      EndedEarly(op, writer, height);
      return pixels;
    }
    ++counter;
    if (y != reportedRow) {
      reportedRow = y;
      if (op.StopRequested(static_cast<std::int32_t>(height - 1 - y), static_cast<std::int32_t>(height))) {
        writer.Cover(0);
        return pixels;
      }
    }
    switch (state) {
      case State::Count:
        if (byte == 0) {
          // Only a zero at an odd position starts an escape; one at an even position is
          // the pad after an RLE4 absolute run of an odd number of bytes.
          if (counter % 2 == 1) state = State::Escape;
        } else {
          runLength = byte;
          state = State::RunValue;
        }
        break;
      case State::RunValue:
        std::fill_n(run, rle8 ? runLength : (runLength + 1) / 2, byte);
        writer.Emit(x, y, run, runLength, bits);
        state = State::Count;
        break;
      case State::Escape:
        switch (byte) {
          case 0:
            --y;
            x = 0;
            state = State::Count;
            break;
          case 1:
            writer.Cover(0);
            return pixels;
          case 2:
            state = State::DeltaX;
            break;
          default:
            runLength = byte;
            remaining = byte;
            state = State::Absolute;
            break;
        }
        break;
      case State::DeltaX:
        x += byte;
        state = State::DeltaY;
        break;
      case State::DeltaY:
        y -= byte;
        state = State::Count;
        break;
      case State::Absolute:
        run[0] = byte;
        if (rle8) {
          writer.Emit(x, y, run, 1, 8);
          --remaining;
        } else {
          const std::int64_t k = std::min<std::int64_t>(remaining, 2);
          writer.Emit(x, y, run, k, 4);
          remaining -= k;
        }
        if (remaining == 0) {
          if (rle8 && runLength % 2 == 1) {
            BYTE pad = 0;
            if (!stream.ReadExact(&pad, 1)) {
              EndedEarly(op, writer, height);
              return pixels;
            }
            ++counter;
          }
          state = State::Count;
        }
        break;
    }
  }
}

}  // namespace zorvex::bmp
