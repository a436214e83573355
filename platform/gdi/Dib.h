// Reading the rows of a device-independent bitmap held in memory. Internal to platform/gdi.
#pragma once

#include "platform/gdi/Gdi.h"

#include <QColor>

#include <cstddef>

namespace gdi {

struct DibView {
  int width = 0;
  int height = 0;         // rows, always positive
  bool bottomUp = true;   // first stored row is the bottom one
  int bits = 0;
  const RGBQUAD* colours = nullptr;
  int colourCount = 0;
  DWORD masks[3] = {0, 0, 0};  // red, green, blue for 16 and 32 bits
  std::size_t stride = 0;
  const BYTE* rows = nullptr;

  // Row y counted from the top of the picture.
  const BYTE* Row(int y) const {
    const int stored = bottomUp ? height - 1 - y : y;
    return rows + static_cast<std::size_t>(stored) * stride;
  }
  // The colour of pixel (x, y), y counted from the top; indices past the colour table are
  // black.
  QRgb Pixel(int x, int y) const;
};

// Describes `bits` as `info` lays them out. False for layouts not drawn here: compressed
// rows, bit counts other than 1, 4, 8, 16, 24 and 32, sizes out of range, or missing bits.
bool ViewDib(const BITMAPINFO* info, const void* bits, DibView* view);

}  // namespace gdi
