/*
 * Converts between top-down 24-bit RGB pixel buffers, packed DIBs (header, colour table and rows
 * in one global block) and device bitmaps. PixelsToBitmap goes from pixels through a packed DIB to
 * a bitmap, and BitmapToPixels goes the other way through the same intermediate form, freeing it
 * once done. Each converter returns null on failure and reports why through its status pointer.
 * The two scoped helpers undo a palette selection and release a borrowed screen context on every
 * way out, so early returns leak neither.
 */
#include "imaging/PackedDib.h"

#include "imaging/Context.h"
#include "imaging/PixelBuffer.h"
#include "imaging/RowConvert.h"
#include "platform/kernel/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zorvex {
namespace {

// Copied rather than cast, so a block at any alignment can be read.
BITMAPINFOHEADER HeaderOf(const BYTE* dib) {
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  return header;
}

// Selects a palette as a foreground palette and realises it, putting the previous one back
// when the scope ends.
class PaletteSelection {
 public:
  // With either handle null nothing is selected and previous_ stays null, so the destructor does
  // nothing.
  PaletteSelection(HDC dc, HPALETTE palette) : dc_(dc) {
    if (dc_ != nullptr && palette != nullptr) {
      previous_ = SelectPalette(dc_, palette, FALSE);
      RealizePalette(dc_);
    }
  }
  ~PaletteSelection() {
    if (previous_ != nullptr) SelectPalette(dc_, previous_, FALSE);
  }
  PaletteSelection(const PaletteSelection&) = delete;
  PaletteSelection& operator=(const PaletteSelection&) = delete;

 private:
  HDC dc_;
  HPALETTE previous_ = nullptr;
};

// The screen's context for the scope, taken only when no context was given.
struct ScreenContext {
  // Passing false leaves dc null; the caller then works on the context it was given.
  explicit ScreenContext(bool needed = true) : dc(needed ? GetDC(nullptr) : nullptr) {}
  ~ScreenContext() {
    if (dc != nullptr) ReleaseDC(nullptr, dc);
  }
  ScreenContext(const ScreenContext&) = delete;
  ScreenContext& operator=(const ScreenContext&) = delete;
  HDC dc;
};

}  // namespace

// biSizeImage is cut to 32 bits by the cast; the callers here pass a positive height, which marks
// the rows as stored bottom-up.
void WriteDib24Header(BYTE* dib, std::int32_t width, std::int32_t height, std::uint64_t imageBytes) {
  BITMAPINFOHEADER header{};
  header.biSize = kDibHeaderBytes;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(imageBytes);
  std::memcpy(dib, &header, sizeof header);
}

// The block holds the header and the converted rows with no colour table, and is freed with
// GlobalFree, as PixelsToBitmap does.
BYTE* PixelsToPackedDib(const BYTE* pixels, std::int32_t width, std::int32_t height,
                        ZorvexStatus* status) {
  Operation op;
  if (pixels == nullptr || width <= 0 || height <= 0) {
    *status = ZorvexStatusBadArgument;
    return nullptr;
  }
  const std::uint64_t stride = PaddedRowBytes(width, 24);
  // The product is taken in 64 bits so a large width times height does not wrap before
  // AllocateBlock judges the size.
  const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(height);
  BYTE* dib = AllocateBlock(imageBytes + kDibHeaderBytes, &op.status);
  if (dib == nullptr) {
    *status = op.status;
    return nullptr;
  }
  const ZorvexStatus converted =
      RgbToBottomUpBgr(pixels, dib + kDibHeaderBytes, width, height, static_cast<std::size_t>(stride));
  if (converted != ZorvexStatusOk) {
    GlobalFree(dib);
    *status = converted;
    return nullptr;
  }
  WriteDib24Header(dib, width, height, imageBytes);
  return dib;
}

HBITMAP PackedDibToBitmap(const BYTE* dib, HPALETTE palette, HDC dc, ZorvexStatus* status) {
  Operation op;
  if (dib == nullptr) {
    *status = ZorvexStatusBadArgument;
    return nullptr;
  }
  ScreenContext screen(dc == nullptr);
  HDC target = dc != nullptr ? dc : screen.dc;
  // The target must support DIB transfer, whichever context was used.
  if ((GetDeviceCaps(target, RASTERCAPS) & RC_DI_BITMAP) == 0) {
    *status = ZorvexStatusNoCapability;
    return nullptr;
  }
  // The palette is realised before the bitmap is made and put back when the function returns.
  PaletteSelection selection(target, palette);
  const auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
  // Rows are taken to start right after the header, as in the 24-bit blocks PixelsToPackedDib
  // writes.
  HBITMAP bitmap = CreateDIBitmap(target, &info->bmiHeader, CBM_INIT, dib + kDibHeaderBytes, info,
                                  DIB_RGB_COLORS);
  if (bitmap == nullptr) {
    *status = ZorvexStatusNoDibBitmap;
  }
  return bitmap;
}

HBITMAP PixelsToBitmap(const BYTE* pixels, std::int32_t width, std::int32_t height,
                       HPALETTE palette, HDC dc, ZorvexStatus* status) {
  Operation op;
  if (pixels == nullptr) {
    *status = ZorvexStatusBadArgument;
    return nullptr;
  }
  // The packed DIB is only an intermediate: it is freed whether or not the bitmap is made, and
  // status holds the failing step's reason.
  BYTE* dib = PixelsToPackedDib(pixels, width, height, status);
  if (dib == nullptr) return nullptr;
  HBITMAP bitmap = PackedDibToBitmap(dib, palette, dc, status);
  GlobalFree(dib);
  return bitmap;
}

BYTE* BitmapToPackedDib(HBITMAP bitmap, HPALETTE palette, ZorvexStatus* status) {
  Operation op;
  BITMAP description{};
  if (GetObject(bitmap, sizeof description, &description) == 0) {
    *status = ZorvexStatusGetBitsFailed;
    return nullptr;
  }
  // Planes times bits per pixel; only depths up to 8 get a table, e.g. 8 bits gives 256 entries
  // (1024 bytes), while 16, 24 and 32 give none. The bits < 32 test keeps the shift defined.
  const int bits = description.bmPlanes * description.bmBitsPixel;
  const std::uint32_t entries = bits < 32 && (1u << bits) <= 256 ? (1u << bits) : 0;
  BITMAPINFOHEADER header{};
  header.biSize = kDibHeaderBytes;
  header.biWidth = description.bmWidth;
  header.biHeight = description.bmHeight;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(bits);
  header.biCompression = BI_RGB;

  ScreenContext screen;
  PaletteSelection selection(screen.dc, palette != nullptr ? palette : GetStockObject(DEFAULT_PALETTE));
  const std::size_t tableBytes = 4u * entries;
  BYTE* dib = AllocateBlock(kDibHeaderBytes + tableBytes, &op.status);
  if (dib == nullptr) {
    *status = op.status;
    return nullptr;
  }
  std::memcpy(dib, &header, sizeof header);
  // With null bits, GetDIBits only completes the header (biSizeImage included) and the colour
  // table, so the block need not yet hold the rows.
  if (GetDIBits(screen.dc, bitmap, 0, static_cast<UINT>(description.bmHeight), nullptr,
                reinterpret_cast<BITMAPINFO*>(dib), DIB_RGB_COLORS) == 0) {
    GlobalFree(dib);
    *status = ZorvexStatusGetBitsFailed;
    return nullptr;
  }
  header = HeaderOf(dib);
  std::uint64_t imageBytes = header.biSizeImage;
  // biSizeImage may be left zero for uncompressed bitmaps, so the size is rebuilt from the padded
  // row length times the row count.
  if (imageBytes == 0) {
    imageBytes = PaddedRowBytes(header.biWidth, bits) *
                 static_cast<std::uint64_t>(std::llabs(static_cast<long long>(header.biHeight)));
  }
  const std::uint64_t total = kDibHeaderBytes + tableBytes + imageBytes;
  // Checked before growing so an absurd header cannot ask for a block past the library's limit.
  if (total > ZorvexMaxBlockBytes) {
    GlobalFree(dib);
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  // The grown block keeps the header and table; on failure the old block is still valid and is
  // freed.
  auto* grown = static_cast<BYTE*>(GlobalReAlloc(dib, static_cast<SIZE_T>(total), GMEM_ZEROINIT));
  if (grown == nullptr) {
    GlobalFree(dib);
    *status = ZorvexStatusNoMemory;
    return nullptr;
  }
  dib = grown;
  // The second call writes the rows after the table, using the header the first call completed.
  if (GetDIBits(screen.dc, bitmap, 0, static_cast<UINT>(description.bmHeight),
                dib + kDibHeaderBytes + tableBytes, reinterpret_cast<BITMAPINFO*>(dib),
                DIB_RGB_COLORS) == 0) {
    GlobalFree(dib);
    *status = ZorvexStatusGetBitsFailed;
    return nullptr;
  }
  return dib;
}

BYTE* PackedDibToPixels(const BYTE* dib, std::int32_t* width, std::int32_t* height,
                        ZorvexStatus* status) {
  Operation op;
  if (dib == nullptr || width == nullptr || height == nullptr) {
    *status = ZorvexStatusBadArgument;
    return nullptr;
  }
  const BITMAPINFOHEADER header = HeaderOf(dib);
  const int bits = header.biBitCount;
  const bool bitFields = header.biCompression == BI_BITFIELDS;
  // INT32_MIN is refused because its absolute value cannot be reported back as a 32-bit height.
  if ((header.biCompression != BI_RGB && !bitFields) || header.biWidth <= 0 ||
      header.biHeight == 0 || header.biHeight == INT32_MIN ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    *status = ZorvexStatusBadArgument;
    return nullptr;
  }
  const std::int64_t rows = std::llabs(static_cast<long long>(header.biHeight));
  std::uint64_t tableBytes = 0;
  if (bits <= 8) {
    // biClrUsed, when set, replaces the full table; a 4-bit DIB with biClrUsed 0 has 16 entries,
    // 64 bytes.
    tableBytes = 4ull * (header.biClrUsed != 0 ? header.biClrUsed : (1u << bits));
  } else if (bitFields) {
    // Three 32-bit channel masks follow the header.
    tableBytes = 12;
  }
  const std::uint64_t stride = PaddedRowBytes(header.biWidth, bits);
  // A block this library can see the size of must hold every row it claims.
  const std::uint64_t needed = kDibHeaderBytes + tableBytes + stride * static_cast<std::uint64_t>(rows);
  const SIZE_T blockSize = GlobalSize(const_cast<BYTE*>(dib));
  // GlobalSize gives 0 for a block it does not know, and the check is then skipped.
  if (blockSize != 0 && needed > blockSize) {
    *status = ZorvexStatusBadArgument;
    return nullptr;
  }
  // Palette entries past the table read as black rather than past the block.
  RGBQUAD palette[256] = {};
  ChannelMasks masks{};
  if (bits <= 8) {
    // At most 256 entries are copied; a longer declared table is cut.
    std::memcpy(palette, dib + kDibHeaderBytes, std::min<std::uint64_t>(tableBytes, sizeof palette));
  } else if (bitFields) {
    std::memcpy(&masks, dib + kDibHeaderBytes, sizeof masks);
  }
  BYTE* pixels = AllocatePixels(header.biWidth, rows, 3, &op.status);
  if (pixels == nullptr) {
    *status = op.status;
    return nullptr;
  }
  const BYTE* stored = dib + kDibHeaderBytes + tableBytes;
  const std::size_t outRow = static_cast<std::size_t>(header.biWidth) * 3;
  for (std::int64_t i = 0; i < rows; ++i) {
    // A positive height means bottom-up storage: with 3 rows, stored row 0 lands in output row 2.
    const std::int64_t y = header.biHeight > 0 ? rows - 1 - i : i;
    // Masks are passed only for 16-bit bit fields; other depths go without them.
    RowToRgb(stored + static_cast<std::size_t>(i) * stride, pixels + static_cast<std::size_t>(y) * outRow,
             static_cast<std::size_t>(header.biWidth), bits, palette,
             bitFields && bits == 16 ? &masks : nullptr);
  }
  *width = header.biWidth;
  *height = static_cast<std::int32_t>(rows);
  return pixels;
}

BYTE* BitmapToPixels(HBITMAP bitmap, std::int32_t* width, std::int32_t* height, HDC dc,
                     HPALETTE palette, ZorvexStatus* status) {
  Operation op;
  // Zeroed first so a failure reports a 0 by 0 size.
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  const int caps = GetDeviceCaps(dc, RASTERCAPS);
  if (dc == nullptr || (caps & RC_DI_BITMAP) == 0) {
    *status = ZorvexStatusNoCapability;
    return nullptr;
  }
  HPALETTE built = nullptr;
  // On a palette device with no palette given, one is built from the 256 system palette entries so
  // the read maps through the current system colours; it is deleted before returning.
  if ((caps & RC_PALETTE) != 0 && palette == nullptr) {
    // On the stack: nothing here may throw or fail for want of memory.
    alignas(LOGPALETTE) BYTE storage[sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY)] = {};
    auto* logical = reinterpret_cast<LOGPALETTE*>(storage);
    logical->palVersion = 0x300;
    logical->palNumEntries = 256;
    GetSystemPaletteEntries(dc, 0, 256, logical->palPalEntry);
    built = CreatePalette(logical);
    palette = built;
  }
  BYTE* pixels = nullptr;
  // The intermediate DIB is freed once converted, whether or not the conversion worked.
  if (BYTE* dib = BitmapToPackedDib(bitmap, palette, status)) {
    pixels = PackedDibToPixels(dib, width, height, status);
    GlobalFree(dib);
  }
  if (built != nullptr) DeleteObject(built);
  return pixels;
}

}  // namespace zorvex
