// The PNG reader's link to libpng: the read structures of one call with their callbacks over
// a ZorvexSource, and the palette and text steps shared by the information and read calls.
#pragma once

#include "imaging/Context.h"
#include "imaging/Source.h"

#include <csetjmp>

#include <png.h>

namespace zorvex {

// libpng's read and info structures for one call, destroyed with the object.
class PngReadStructs {
 public:
  PngReadStructs() = default;
  ~PngReadStructs();
  PngReadStructs(const PngReadStructs&) = delete;
  PngReadStructs& operator=(const PngReadStructs&) = delete;

  // Creates both structures with our error, warning, read and memory functions over
  // `record`; false (whatever was made is destroyed) when libpng could not make them.
  bool Create(SourceRecord& record);

  png_structp png = nullptr;
  png_infop info = nullptr;

  // The largest block libpng may have: see PngAllocate.
  std::size_t largestBlock = 0;
};

// Where libpng's error function returns to for this read structure.
std::jmp_buf& PngJump(png_structp png);

// Fills a 256-entry palette (blue, green, red, alpha) for a palette or grey image after
// png_read_info. `greyRampWithoutPlte` also gives palette images without PLTE a grey ramp;
// `rampFor16BitGrey` gives 16-bit grey a full 256-level ramp, since its rows are read as
// 8-bit levels.
struct PaletteRules {
  bool greyRampWithoutPlte;
  bool rampFor16BitGrey;
};
void FillPngPalette(png_structp png, png_infop info, const PaletteRules& rules,
                    RGBQUAD* palette);

// The file's bKGD colour, zero when it has none.
ZorvexPngColour PngBackground(png_structp png, png_infop info);

// Replaces the context's text list with libpng's text array; false when memory ran out
// (the list is then empty).
bool CollectPngTexts(ZorvexContext& context, png_structp png, png_infop info);

}  // namespace zorvex
