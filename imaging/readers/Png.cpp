// PNG through libpng: the information calls, the read call at 8, 24 and 32 bits with its
// transformations, background and gamma rules, and the text list with its accessors.
#include "imaging/Context.h"
#include "imaging/PixelBuffer.h"
#include "imaging/Reduce.h"
#include "imaging/Source.h"
#include "imaging/readers/JumpGuard.h"
#include "imaging/readers/LibraryEntry.h"
#include "imaging/readers/PngGlue.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace zorvex {
namespace {

// Fields as png_get_IHDR reports them, before any transformation.
struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
};

// png_read_info and png_get_IHDR under the jump guard.
bool ReadHeader(PngReadStructs& structs, Header& header) {
  png_structp png = structs.png;
  png_infop info = structs.info;
  // The lambda holds only two pointers and a reference, so a jump out of libpng skips nothing that
  // needs destroying.
  return RunGuarded(PngJump(png), [png, info, &header] {
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth,
                 &header.colourType, &header.interlace, nullptr, nullptr);
  });
}

// The caller's output pointers. resolution and palette may be null, and paletteCount is required
// only when palette is given.
struct InfoOutputs {
  std::int32_t* width;
  std::int32_t* height;
  std::int32_t* bitDepth;
  std::int32_t* colourType;
  std::int32_t* interlace;
  ZorvexResolution* resolution;
  std::int32_t* paletteCount;
  RGBQUAD* palette;
};

// Outputs are zeroed and the text list cleared before anything can fail, so a failed call leaves
// zeros and no texts from an earlier file. Only the header chunks are read, not the image data.
bool GetInfo(Operation& op, ZorvexContext& context, SourceRecord& record,
             const InfoOutputs& out) {
  *out.width = 0;
  *out.height = 0;
  if (out.resolution != nullptr) {
    *out.resolution = ZorvexResolution{0, 0, 0};
  }
  context.pngTexts.clear();
  PngReadStructs structs;
  if (!structs.Create(record)) {
    return op.Fail(ZorvexStatusPngCreate);
  }
  Header header;
  if (!ReadHeader(structs, header)) {
    return op.Fail(ZorvexStatusPngError);
  }
  png_structp png = structs.png;
  png_infop info = structs.info;
  *out.width = static_cast<std::int32_t>(header.width);
  *out.height = static_cast<std::int32_t>(header.height);
  *out.bitDepth = header.bitDepth;
  *out.colourType = header.colourType;
  *out.interlace = header.interlace;
  if (out.palette != nullptr) {
    // The palette is filled through FillPngPalette with both rules off. The count comes from PLTE,
    // or for plain grey is 2 to the bit depth (16 for 4-bit grey); for other types the count is
    // left as the caller set it.
    FillPngPalette(png, info, PaletteRules{false, false}, out.palette);
    png_colorp plte = nullptr;
    int plteCount = 0;
    if (png_get_PLTE(png, info, &plte, &plteCount) != 0) {
      *out.paletteCount = plteCount;
    } else if (header.colourType == PNG_COLOR_TYPE_GRAY) {
      *out.paletteCount = 1 << header.bitDepth;
    }
  }
  // The file's background is stored on the thread's context rather than in an output.
  context.pngLastBackground = PngBackground(png, info);
  // Text chunks seen before the image data fill context.pngTexts; a failure to hold them is
  // reported as NoMemory.
  if (!CollectPngTexts(context, png, info)) {
    return op.Fail(ZorvexStatusNoMemory);
  }
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  // The pHYs values and unit are passed on as libpng gives them; without the chunk the resolution
  // stays zero.
  if (out.resolution != nullptr && png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    *out.resolution = ZorvexResolution{static_cast<std::int32_t>(x),
                                       static_cast<std::int32_t>(y), unit};
  }
  return true;
}

// ---- reading ----

// Asks libpng for what the requested depth needs; 0 or the status that refuses the file.
ZorvexStatus SetUpTransformations(png_structp png, png_infop info, const Header& header,
                                  int bits, RGBQUAD* palette, ZorvexContext& context) {
  // At 8 bits only palette and grey pictures are read, with low-bit samples packed out to one byte
  // per pixel, so 4-bit grey yields values 0 to 15. Other depths expand palettes and low-bit grey
  // to 8-bit samples and turn grey into red, green, blue. 16-bit samples are cut to 8 in every
  // case.
  const int type = header.colourType;
  const bool lowGrey = type == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8;
  if (bits == 8) {
    if (type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_GRAY) {
      return ZorvexStatusUnsupportedDepth;
    }
    png_set_packing(png);
    FillPngPalette(png, info, PaletteRules{true, true}, palette);
  } else {
    if (type == PNG_COLOR_TYPE_PALETTE || lowGrey) {
      png_set_expand(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) {
      png_set_gray_to_rgb(png);
    }
  }
  if (header.bitDepth == 16) {
    png_set_strip_16(png);
  }
  const ZorvexPngColour fileBackground = PngBackground(png, info);
  // At 32 bits alpha is kept, and pictures without alpha get an opaque 0xFF after each pixel. At 8
  // and 24 bits a background is set instead, for libpng to compose any transparency over.
  if (bits == 32) {
    if ((type & PNG_COLOR_MASK_ALPHA) == 0) {
      png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
  } else {
    png_color_16p background = nullptr;
    const bool hasBackground = png_get_bKGD(png, info, &background) != 0 && background != nullptr;
    if (hasBackground && lowGrey && bits == 24) {
      // libpng expands the red, green and blue of a low-bit grey background to 8 bits but
      // composes grey rows with its unexpanded grey; expanded here, it needs no expansion.
      const unsigned scale = 255u / ((1u << header.bitDepth) - 1u);
      // The scale maps the top grey level to 255: 2-bit grey gives 85, so a background grey of 2
      // becomes 170; 1-bit gives 255 and 4-bit gives 17.
      png_color_16 expanded = *background;
      expanded.gray = static_cast<png_uint_16>(std::min(255u, background->gray * scale));
      expanded.red = expanded.green = expanded.blue = expanded.gray;
      png_set_background(png, &expanded, PNG_BACKGROUND_GAMMA_FILE, 0, 1.0);
    } else if (hasBackground) {
      // Other file backgrounds are handed to libpng to expand itself, in the file's gamma.
      png_set_background(png, background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
    } else {
      // Without bKGD the context's default background is used as given, in screen gamma.
      png_color_16 fallback{};
      fallback.index = context.pngDefaultBackground.index;
      fallback.red = context.pngDefaultBackground.red;
      fallback.green = context.pngDefaultBackground.green;
      fallback.blue = context.pngDefaultBackground.blue;
      fallback.gray = context.pngDefaultBackground.gray;
      png_set_background(png, &fallback, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
  }
  // The context keeps the background as the file states it, read before any background call.
  context.pngLastBackground = fileBackground;

  // Without gAMA the file is taken to match the screen exactly, so libpng leaves it alone.
  const double screenGamma = context.pngScreenGamma;
  // Screen gamma 2.2 with no gAMA gives a file gamma of about 0.4545. With correction off, no
  // gamma call is made at all.
  double fileGamma = screenGamma != 0.0 ? 1.0 / screenGamma : 0.0;
  if (context.pngGammaCorrection != 0) {
    double stated = 0.0;
    if (png_get_gAMA(png, info, &stated) != 0) {
      fileGamma = stated;
    }
    // A zero screen gamma turns correction off; libpng would refuse it as an error.
    if (screenGamma > 0.0 && fileGamma > 0.0) {
      png_set_gamma(png, screenGamma, fileGamma);
    }
  }
  return ZorvexStatusOk;
}

// Row layout after the transformations. passes is 1, or 7 for an Adam7-interlaced file once
// interlace handling is on.
struct Rows {
  BYTE* pixels = nullptr;
  std::size_t rowBytes = 0;
  png_uint_32 height = 0;
  int passes = 1;
};

// Every pass over every row; false with the status when libpng failed or the hook stopped.
bool ReadAllRows(Operation& op, png_structp png, const Rows& rows) {
  std::int64_t counter = 0;
  std::int64_t reported = -1;
  for (int pass = 0; pass < rows.passes; ++pass) {
    for (png_uint_32 y = 0; y < rows.height; ++y) {
      BYTE* row = rows.pixels + static_cast<std::size_t>(y) * rows.rowBytes;
      // Only pointers are captured, so a libpng jump skips no destructor.
      if (!RunGuarded(PngJump(png), [png, row] { png_read_row(png, row, nullptr); })) {
        return op.Fail(ZorvexStatusPngError);
      }
      ++counter;
      const std::int64_t progress = counter / rows.passes;
      if (progress != reported) {
        reported = progress;
        if (op.StopRequested(static_cast<std::int32_t>(progress),
                             static_cast<std::int32_t>(rows.height))) {
          return false;
        }
      }
    }
  }
  return true;
}

// Sets libpng up over the source and reads the header; false with the status otherwise.
bool OpenFile(Operation& op, SourceRecord& record, PngReadStructs& structs, Header& header) {
  if (!structs.Create(record)) {
    return op.Fail(ZorvexStatusPngCreate);
  }
  if (!ReadHeader(structs, header)) {
    return op.Fail(ZorvexStatusPngError);
  }
  return true;
}

// Sets the transformations for `bits` and learns the rows' layout; false with the status
// when libpng failed or refused the picture.
bool PrepareRows(Operation& op, ZorvexContext& context, png_structp png, png_infop info,
                 const Header& header, int bits, RGBQUAD* palette, Rows* rows) {
  rows->height = header.height;
  ZorvexStatus refused = ZorvexStatusOk;
  // One guard covers the background, gamma and update calls, any of which may reach libpng's error
  // handler; the captured references hold nothing to destroy.
  const bool prepared = RunGuarded(PngJump(png), [&] {
    refused = SetUpTransformations(png, info, header, bits, palette, context);
    if (refused == ZorvexStatusOk) {
      rows->passes = png_set_interlace_handling(png);
      // png_read_update_info applies the transformations, so the row size read next is the
      // transformed one: a 100-pixel palette picture read at 24 bits gives 300.
      png_read_update_info(png, info);
      rows->rowBytes = png_get_rowbytes(png, info);
    }
  });
  if (!prepared) {
    op.Fail(ZorvexStatusPngError);
    return false;
  }
  // A refusal from SetUpTransformations is kept apart from a libpng error, so the caller sees the
  // exact status.
  if (refused != ZorvexStatusOk) {
    op.Fail(refused);
    return false;
  }
  return true;
}

BYTE* Read(Operation& op, ZorvexContext& context, SourceRecord& record, std::int32_t* width,
           std::int32_t* height, int bits, RGBQUAD* palette) {
  PngReadStructs structs;
  Header header;
  if (!OpenFile(op, record, structs, header)) {
    return nullptr;
  }
  png_structp png = structs.png;
  png_infop info = structs.info;
  Rows rows;
  if (!PrepareRows(op, context, png, info, header, bits, palette, &rows)) {
    return nullptr;
  }
  // Computed in 64 bits, so four bytes a pixel cannot overflow: 32 bits at 100 pixels wants 400.
  // Any other row size means the transformations did not give the promised layout, and no rows are
  // read into a block of the wrong size.
  const std::uint64_t wanted = static_cast<std::uint64_t>(bits / 8) * header.width;
  if (rows.rowBytes != wanted) {
    op.Fail(ZorvexStatusPngLayout);
    return nullptr;
  }
  // libpng writes every byte of every row (an interlaced file's passes together cover every
  // pixel), and a read that ends early returns nothing: the block need not be cleared.
  rows.pixels = AllocateUnclearedPixels(header.width, header.height, bits / 8, &op.status);
  if (rows.pixels == nullptr) {
    return nullptr;
  }
  const bool done = ReadAllRows(op, png, rows) &&
                    RunGuarded(PngJump(png), [png, info] { png_read_end(png, info); });
  // A failure that set no status becomes PngError. The block is freed, so a stopped read keeps no
  // rows.
  if (!done) {
    if (op.status == ZorvexStatusOk) {
      op.status = ZorvexStatusPngError;
    }
    GlobalFree(rows.pixels);
    return nullptr;
  }
  *width = static_cast<std::int32_t>(png_get_image_width(png, info));
  *height = static_cast<std::int32_t>(png_get_image_height(png, info));
  // Collected after png_read_end, so text chunks that follow the image data are included.
  if (!CollectPngTexts(context, png, info)) {
    op.Fail(ZorvexStatusNoMemory);
    GlobalFree(rows.pixels);
    return nullptr;
  }
  return rows.pixels;
}

// As Read at 24 bits, each row handed to an area reducer as it arrives: only the reduced
// picture is held, unless the file is interlaced, whose rows are complete only after the
// last pass.
BYTE* ReadReduced(Operation& op, ZorvexContext& context, SourceRecord& record,
                  std::int32_t* width, std::int32_t* height, std::uint32_t newWidth,
                  std::uint32_t newHeight) {
  PngReadStructs structs;
  Header header;
  if (!OpenFile(op, record, structs, header)) {
    return nullptr;
  }
  png_structp png = structs.png;
  png_infop info = structs.info;
  // The reduced size must lie between 1 and the picture's own size in each direction.
  if (newWidth < 1 || newHeight < 1 || newWidth > header.width || newHeight > header.height) {
    op.Fail(ZorvexStatusBadArgument);
    return nullptr;
  }
  Rows rows;
  if (!PrepareRows(op, context, png, info, header, 24, nullptr, &rows)) {
    return nullptr;
  }
  if (rows.rowBytes != static_cast<std::uint64_t>(3) * header.width) {
    op.Fail(ZorvexStatusPngLayout);
    return nullptr;
  }
  BYTE* out = AllocateUnclearedPixels(newWidth, newHeight, 3, &op.status);
  if (out == nullptr) {
    return nullptr;
  }
  BYTE* whole = nullptr;
  bool done = false;
  try {
    // The reducer and the row vector may throw std::bad_alloc, which is caught below. They live in
    // this frame, outside RunGuarded's, so a libpng jump never skips their destructors.
    AreaReducer reducer(header.width, header.height, out, newWidth, newHeight);
    // Interlaced: the whole picture is read through every pass first, then handed to the reducer
    // row by row from the top.
    if (rows.passes > 1) {
      whole = AllocateUnclearedPixels(header.width, header.height, 3, &op.status);
      rows.pixels = whole;
      done = whole != nullptr && ReadAllRows(op, png, rows);
      for (png_uint_32 y = 0; done && y < header.height; ++y) {
        reducer.AddRow(whole + static_cast<std::size_t>(y) * rows.rowBytes);
      }
    } else {
      // Not interlaced: one row buffer is reused, and each row goes to the reducer as soon as
      // libpng returns it.
      std::vector<BYTE> row(rows.rowBytes);
      BYTE* data = row.data();
      done = true;
      for (png_uint_32 y = 0; done && y < header.height; ++y) {
        if (!RunGuarded(PngJump(png), [png, data] { png_read_row(png, data, nullptr); })) {
          // Fail records the status and yields false, which ends the loop.
          done = op.Fail(ZorvexStatusPngError);
        } else {
          reducer.AddRow(data);
          // Progress counts the rows done, from 1 to the height.
          done = !op.StopRequested(static_cast<std::int32_t>(y + 1),
                                   static_cast<std::int32_t>(header.height));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    done = op.Fail(ZorvexStatusNoMemory);
  }
  // The full picture is freed whatever the outcome, before png_read_end, which runs only after a
  // complete read.
  GlobalFree(whole);
  done = done && RunGuarded(PngJump(png), [png, info] { png_read_end(png, info); });
  if (done && !CollectPngTexts(context, png, info)) {
    done = op.Fail(ZorvexStatusNoMemory);
  }
  // As in Read: a failure without a status becomes PngError, and the reduced block is freed.
  if (!done) {
    if (op.status == ZorvexStatusOk) {
      op.status = ZorvexStatusPngError;
    }
    GlobalFree(out);
    return nullptr;
  }
  *width = static_cast<std::int32_t>(newWidth);
  *height = static_cast<std::int32_t>(newHeight);
  return out;
}

}  // namespace
}  // namespace zorvex

using zorvex::Operation;
using zorvex::SourceRecord;

// Returns 1 with the outputs filled, or 0. Once a context exists, every path sets the last status.
// resolution is optional; palette is optional too, but needs paletteCount when given.
extern "C" std::int32_t ZorvexGetPngInfoEx(ZorvexSource source, std::int32_t* width,
                                           std::int32_t* height, std::int32_t* bitDepth,
                                           std::int32_t* colourType, std::int32_t* interlace,
                                           ZorvexResolution* resolution,
                                           std::int32_t* paletteCount, RGBQUAD* palette) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  const bool pointers = width != nullptr && height != nullptr && bitDepth != nullptr &&
                        colourType != nullptr && interlace != nullptr &&
                        (palette == nullptr || paletteCount != nullptr);
  if (!zorvex::BeginLibraryEntry(source, pointers, &context, &record)) {
    return 0;
  }
  Operation op(context);
  const zorvex::InfoOutputs out{width,      height,       bitDepth, colourType,
                                interlace,  resolution,   paletteCount, palette};
  const bool ok = zorvex::GetInfo(op, *context, *record, out);
  zorvex::SetLastStatus(context, op.status);
  return ok ? 1 : 0;
}

extern "C" std::int32_t ZorvexGetPngInfo(ZorvexSource source, std::int32_t* width,
                                         std::int32_t* height, std::int32_t* bitDepth,
                                         std::int32_t* colourType, std::int32_t* interlace,
                                         ZorvexResolution* resolution) {
  // A local palette and count let the extended call run unchanged; whatever it writes there is
  // dropped.
  RGBQUAD scratch[256] = {};
  std::int32_t scratchCount = 0;
  return ZorvexGetPngInfoEx(source, width, height, bitDepth, colourType, interlace, resolution,
                            &scratchCount, scratch);
}

extern "C" BYTE* ZorvexReadPng(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t bits, RGBQUAD* palette) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  // 8-bit reads need a palette to fill. Outputs are zeroed and the text list cleared before bits
  // is checked, so a bad depth also leaves zeros and no texts.
  const bool pointers = width != nullptr && height != nullptr && (bits != 8 || palette != nullptr);
  if (!zorvex::BeginLibraryEntry(source, pointers, &context, &record)) {
    return nullptr;
  }
  Operation op(context);
  *width = 0;
  *height = 0;
  context->pngTexts.clear();
  if (bits != 8 && bits != 24 && bits != 32) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  BYTE* pixels = zorvex::Read(op, *context, *record, width, height, bits, palette);
  zorvex::SetLastStatus(context, op.status);
  return pixels;
}

extern "C" BYTE* ZorvexReadPngReduced(ZorvexSource source, std::int32_t* width,
                                      std::int32_t* height, std::int32_t newWidth,
                                      std::int32_t newHeight) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  if (!zorvex::BeginLibraryEntry(source, width != nullptr && height != nullptr, &context,
                                 &record)) {
    return nullptr;
  }
  Operation op(context);
  *width = 0;
  *height = 0;
  context->pngTexts.clear();
  // Zero and negative sizes are refused before the cast to unsigned, where a negative value would
  // become a huge size.
  if (newWidth < 1 || newHeight < 1) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  BYTE* pixels = zorvex::ReadReduced(op, *context, *record, width, height,
                                     static_cast<std::uint32_t>(newWidth),
                                     static_cast<std::uint32_t>(newHeight));
  zorvex::SetLastStatus(context, op.status);
  return pixels;
}

extern "C" std::int32_t ZorvexGetPngTextCount(void) {
  ZorvexContext* context = zorvex::FetchContext();
  // Counts the list left on this thread's context by the last info or read call; 0 without a
  // context.
  return context == nullptr ? 0 : static_cast<std::int32_t>(context->pngTexts.size());
}

// Hands out copies of the entry at index. Each string goes into its own block, terminator
// included, and the block passes to the caller; the stored list is unchanged and can be read
// again.
extern "C" std::int32_t ZorvexGetPngText(std::int32_t index, char** keyword, char** text,
                                         std::int32_t* compression) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) {
    return 0;
  }
  if (keyword == nullptr || text == nullptr || compression == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= context->pngTexts.size()) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return 0;
  }
  const ZorvexPngText& entry = context->pngTexts[static_cast<std::size_t>(index)];
  ZorvexStatus status = ZorvexStatusOk;
  // Both blocks are asked for before either is checked, so on failure both are freed, one of them
  // possibly null.
  BYTE* keywordCopy = zorvex::AllocateBlock(entry.keyword.size() + 1, &status);
  BYTE* textCopy = zorvex::AllocateBlock(entry.text.size() + 1, &status);
  if (keywordCopy == nullptr || textCopy == nullptr) {
    GlobalFree(keywordCopy);
    GlobalFree(textCopy);
    zorvex::SetLastStatus(context, ZorvexStatusNoMemory);
    return 0;
  }
  std::memcpy(keywordCopy, entry.keyword.c_str(), entry.keyword.size() + 1);
  std::memcpy(textCopy, entry.text.c_str(), entry.text.size() + 1);
  *keyword = reinterpret_cast<char*>(keywordCopy);
  *text = reinterpret_cast<char*>(textCopy);
  *compression = entry.compression;
  return 1;
}
