#include "imaging/readers/PngGlue.h"

#include "imaging/Trace.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace zorvex {
namespace {

[[noreturn]] void ErrorFunction(png_structp png, png_const_charp /*message*/) {
  png_longjmp(png, 1);
}

void WarningFunction(png_structp /*png*/, [[maybe_unused]] png_const_charp message) {
  ZorvexTrace("Zorvex PNG Warning : %s\n", message != nullptr ? message : "");
}

void ReadFunction(png_structp png, png_bytep data, std::size_t length) {
  auto* record = static_cast<SourceRecord*>(png_get_io_ptr(png));
  if (!SourceStream(*record).ReadExact(data, length)) {
    png_error(png, "read Error");
  }
}

// libpng sizes a chunk's buffer by the chunk's stated length and clears it before reading
// into it, so a 100-byte file stating a 2 GB text chunk would cost 2 GB of written memory on
// every call. No chunk can be longer than the source it comes from; libpng's other buffers
// (rows of at most a million 8-byte pixels, decompressed text and profiles of at most
// 8 MB) stay below kPngBlockFloor. A larger request fails like exhausted memory: libpng
// skips an ancillary chunk it cannot hold and reports an error for anything else.
constexpr std::size_t kPngBlockFloor = std::size_t{16} << 20;

png_voidp PngAllocate(png_structp png, png_alloc_size_t size) {
  const auto* structs = static_cast<const PngReadStructs*>(png_get_mem_ptr(png));
  if (structs != nullptr && size > structs->largestBlock) {
    return nullptr;
  }
  return std::malloc(size);
}

void PngFree(png_structp, png_voidp block) { std::free(block); }

RGBQUAD Entry(BYTE red, BYTE green, BYTE blue) { return RGBQUAD{blue, green, red, 255}; }

void RepeatFirst(RGBQUAD* palette, int from) {
  for (int i = std::max(from, 1); i < 256; ++i) {
    palette[i] = palette[0];
  }
}

}  // namespace

PngReadStructs::~PngReadStructs() {
  if (png != nullptr) {
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
}

bool PngReadStructs::Create(SourceRecord& record) {
  const std::uint64_t sourceBytes = SourceStream(record).GetSize();
  largestBlock = static_cast<std::size_t>(std::max<std::uint64_t>(kPngBlockFloor, sourceBytes + 1));
  // libpng accepts only the version string of the headers it was built with.
  png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, ErrorFunction, WarningFunction,
                                 this, PngAllocate, PngFree);
  if (png == nullptr) {
    return false;
  }
  info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  png_set_read_fn(png, &record, ReadFunction);
  return true;
}

std::jmp_buf& PngJump(png_structp png) { return png_jmpbuf(png); }

void FillPngPalette(png_structp png, png_infop info, const PaletteRules& rules,
                    RGBQUAD* palette) {
  const int colourType = png_get_color_type(png, info);
  const int bitDepth = png_get_bit_depth(png, info);
  png_colorp plte = nullptr;
  int plteCount = 0;
  const bool hasPlte = png_get_PLTE(png, info, &plte, &plteCount) != 0 && plte != nullptr;
  if (colourType == PNG_COLOR_TYPE_PALETTE && hasPlte) {
    const int count = std::clamp(plteCount, 0, 256);
    for (int i = 0; i < count; ++i) {
      palette[i] = Entry(plte[i].red, plte[i].green, plte[i].blue);
    }
    RepeatFirst(palette, count);
  } else if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8) {
    png_color ramp[256];
    const int count = 1 << bitDepth;
    png_build_grayscale_palette(bitDepth, ramp);
    for (int i = 0; i < count; ++i) {
      palette[i] = Entry(ramp[i].red, ramp[i].green, ramp[i].blue);
    }
    RepeatFirst(palette, count);
  } else if ((colourType == PNG_COLOR_TYPE_GRAY && rules.rampFor16BitGrey) ||
             (colourType == PNG_COLOR_TYPE_PALETTE && rules.greyRampWithoutPlte)) {
    for (int i = 0; i < 256; ++i) {
      palette[i] = Entry(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i));
    }
  }
  png_bytep alphas = nullptr;
  int alphaCount = 0;
  if (colourType == PNG_COLOR_TYPE_PALETTE &&
      png_get_tRNS(png, info, &alphas, &alphaCount, nullptr) != 0 && alphas != nullptr) {
    alphaCount = std::clamp(alphaCount, 0, 256);
    for (int i = 0; i < alphaCount; ++i) {
      palette[i].rgbReserved = alphas[i];
    }
  }
}

ZorvexPngColour PngBackground(png_structp png, png_infop info) {
  png_color_16p background = nullptr;
  ZorvexPngColour colour;
  if (png_get_bKGD(png, info, &background) != 0 && background != nullptr) {
    colour.index = background->index;
    colour.red = background->red;
    colour.green = background->green;
    colour.blue = background->blue;
    colour.gray = background->gray;
  }
  return colour;
}

bool CollectPngTexts(ZorvexContext& context, png_structp png, png_infop info) {
  context.pngTexts.clear();
  png_textp texts = nullptr;
  int count = 0;
  png_get_text(png, info, &texts, &count);
  try {
    for (int i = 0; i < count && texts != nullptr; ++i) {
      ZorvexPngText text;
      text.keyword = texts[i].key != nullptr ? texts[i].key : "";
      text.text = texts[i].text != nullptr ? texts[i].text : "";
      text.compression = texts[i].compression == PNG_TEXT_COMPRESSION_zTXt ? 1 : 0;
      context.pngTexts.push_back(std::move(text));
    }
  } catch (const std::bad_alloc&) {
    context.pngTexts.clear();
    return false;
  }
  return true;
}

}  // namespace zorvex
