/*
 * Picks a reader for a picture file or memory block, by its first bytes or else by its extension,
 * and decodes it into a packed 24-bit pixel block. The block is kept together with the band of
 * rows the decoder actually filled. Each load path calls Clear before Store takes the new block,
 * and JPEG and TIFF pictures are turned upright after Store. Thumbnails take cheaper routes: JPEG
 * decoded reduced, PNG reduced while read, metafiles played at thumbnail size, and anything else
 * read whole and averaged down by ReduceToFit. The palette is made only on request, and drawing
 * paints rows outside the filled band black.
 */
#include "app/ViewerImage.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "app/Orientation.h"
#include "app/SharedThumbnails.h"
#include "platform/kernel/GlobalMemory.h"

namespace {

// One row of the lookup table tying the application's picture code to the library's format code
// and to a file extension.
struct FormatRow {
  int pictureType;
  ZorvexFormat libraryFormat;
  const char* extension;
};

// Searched in this order, by library code or by extension.
constexpr FormatRow kFormats[13] = {
    {PictureNone, ZorvexFormatUnknown, ""},  {PictureBmp, ZorvexFormatBmp, "BMP"},
    {PictureJpeg, ZorvexFormatJpeg, "JPG"},  {PictureJpeg, ZorvexFormatJpeg, "JPEG"},
    {PicturePng, ZorvexFormatPng, "PNG"},    {PicturePcx, ZorvexFormatPcx, "PCX"},
    {PictureTiff, ZorvexFormatTiff, "TIF"},  {PictureTiff, ZorvexFormatTiff, "TIFF"},
    {PictureWmf, ZorvexFormatWmf, "WMF"},    {PictureEmf, ZorvexFormatEmf, "EMF"},
    {PicturePsd, ZorvexFormatPsd, "PSD"},    {PictureWbmp, ZorvexFormatWbmp, "WBMP"},
    {PictureTga, ZorvexFormatTga, "TGA"},
};

// Returns the picture code of the first row with this library format, or PictureNone when no row
// has it; JPEG and TIFF each have two rows, but both rows give the same code, so their order does
// not matter here.
int TypeForFormat(ZorvexFormat format) {
  for (const FormatRow& row : kFormats) {
    if (row.libraryFormat == format) {
      return row.pictureType;
    }
  }
  return PictureNone;
}

// Takes ownership of the source: it identifies the format and closes the source, so callers open a
// fresh one for the actual read. A null source, from a file or block that could not be opened,
// gives PictureNone.
int TypeOfSource(ZorvexSource source) {
  if (source == nullptr) {
    return PictureNone;
  }
  const ZorvexFormat format = ZorvexIdentifyFormat(source);
  ZorvexCloseSource(source);
  return TypeForFormat(format);
}

constexpr COLORREF kMetafileBackground = 0x808080;  // mid grey
// Width and height that LoadByType passes to the plain metafile renderer.
constexpr std::int32_t kMetafileDefaultSize = 100;
// The metafile's own size fitted into the requested box.
constexpr std::uint32_t kMetafileFitted = 2;

}  // namespace

// Clear hands the pixel block back to the library and deletes the palette, so destroying the image
// releases both.
CViewerImage::~CViewerImage() {
  Clear();
}

int CViewerImage::DetectTypeByContent(const char* fileName) {
  return TypeOfSource(ZorvexOpenFileSource(fileName));
}

// Opens its own memory source, so LoadFromMemory goes over the block twice: once here to identify
// it and once to decode it.
int CViewerImage::DetectTypeByContent(const void* memory, std::uint32_t size) {
  return TypeOfSource(ZorvexOpenMemorySource(memory, size));
}

int CViewerImage::DetectTypeByExtension(const char* fileName) {
  if (fileName == nullptr) {
    return PictureNone;
  }
  // strrchr finds the last dot, so a name such as a.tar.png is judged by its png; a name without a
  // dot gives PictureNone.
  const char* dot = std::strrchr(fileName, '.');
  if (dot == nullptr) {
    return PictureNone;
  }
  for (const FormatRow& row : kFormats) {
    // Matched case-insensitively against each row in table order, so photo.JpEg matches the JPEG
    // row and gives PictureJpeg.
    if (strcasecmp(dot + 1, row.extension) == 0) {
      return row.pictureType;
    }
  }
  return PictureNone;
}

bool CViewerImage::LoadFromFile(const char* fileName) {
  // Content wins over the extension: a PNG file named x.jpg loads as PNG. The extension is
  // consulted only when the first bytes name nothing, and then the chosen reader decides whether
  // the bytes really are of that type.
  int type = DetectTypeByContent(fileName);
  if (type == PictureNone) {
    type = DetectTypeByExtension(fileName);
  }
  return LoadByType(fileName, type) == ZorvexStatusOk;
}

ZorvexStatus CViewerImage::LoadFromMemory(const void* memory, std::uint32_t size) {
  // Detected before Clear, through a source separate from the one opened below for decoding.
  const int type = DetectTypeByContent(memory, size);
  Clear();
  ZorvexSource source = ZorvexOpenMemorySource(memory, size);
  if (source == nullptr) {
    return ZorvexGetLastStatus();
  }
  const ZorvexStatus status = LoadFromSource(source, type);
  ZorvexCloseSource(source);
  return status;
}

ZorvexStatus CViewerImage::LoadByType(const char* fileName, int type) {
  Clear();
  // Metafiles are rendered by the library straight from the file name, at the default size on the
  // grey background, rather than read through a source.
  if (type == PictureWmf || type == PictureEmf) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    BYTE* pixels = ZorvexRenderMetafile(fileName, &width, &height, kMetafileDefaultSize,
                                        kMetafileDefaultSize, kMetafileBackground);
    const ZorvexStatus status = ZorvexGetLastStatus();
    if (pixels != nullptr) {
      Store(pixels, width, height);
    }
    // Success returns the library's last status. A failed render returns that status, or
    // kNoReaderStatus when the library left it Ok, so a failed render does not come back as Ok.
    return pixels != nullptr ? status : (status != ZorvexStatusOk ? status : kNoReaderStatus);
  }
  ZorvexSource source = ZorvexOpenFileSource(fileName);
  if (source == nullptr) {
    return ZorvexGetLastStatus();
  }
  const ZorvexStatus status = LoadFromSource(source, type);
  ZorvexCloseSource(source);
  return status;
}

ZorvexStatus CViewerImage::LoadFromSource(ZorvexSource source, int type) {
  std::int32_t width = 0;
  std::int32_t height = 0;
  BYTE* pixels = nullptr;
  // Every reader is asked for 24-bit output, which RowOffset's three bytes per pixel and the
  // palette code rely on.
  switch (type) {
    case PictureJpeg:
      pixels = ZorvexReadJpeg(source, &width, &height, 24);
      break;
    case PicturePng:
      pixels = ZorvexReadPng(source, &width, &height, 24, nullptr);
      break;
    case PictureBmp:
      pixels = ZorvexReadBmp(source, &width, &height, 24, nullptr);
      break;
    case PicturePcx:
      pixels = ZorvexReadPcx(source, &width, &height, 24, nullptr);
      break;
    case PictureTiff:
      pixels = ZorvexReadTiff(source, &width, &height, 24, nullptr, 0);
      break;
    case PictureTga:
      pixels = ZorvexReadTga(source, &width, &height, 24, nullptr);
      break;
    case PicturePsd:
      pixels = ZorvexReadPsd(source, &width, &height, 24, nullptr);
      break;
    default:
      // No reader: nothing, WBMP, or a metafile (rendered from files only).
      return kNoReaderStatus;
  }
  // Read straight after the reader, before any other library call can replace it.
  const ZorvexStatus status = ZorvexGetLastStatus();
  if (pixels == nullptr) {
    // A null result with an Ok status still counts as a failure and is reported as
    // ZorvexStatusReadFailed.
    return status != ZorvexStatusOk ? status : ZorvexStatusReadFailed;
  }
  // A block of zero or negative size is freed here rather than stored, so every picture this path
  // stores is at least 1 x 1.
  if (width <= 0 || height <= 0) {
    GlobalFree(pixels);
    return ZorvexStatusReadFailed;
  }
  Store(pixels, width, height);
  // Orientation is applied after Store because turning rearranges the stored block, its width and
  // height, and the filled band.
  TurnUpright(type, source);
  return status;
}

// Scales both sides by size divided by the longer side, with integer division, and only when a
// side exceeds size. For example, 4000 x 3000 into 160 gives 160 x 120, and 10000 x 5 into 100
// gives 100 x 0, which is raised to 1. The long long arithmetic keeps w * size from overflowing.
void FitThumbnail(long long size, long long* width, long long* height) {
  const long long w = *width;
  const long long h = *height;
  if (w > size || h > size) {
    const long long m = std::max(w, h);
    *width = std::max(1LL, w * size / m);
    *height = std::max(1LL, size * h / m);
  }
}

bool CViewerImage::LoadThumbnail(const char* fileName, int size) {
  // Reset first, so a decode path leaves it false; only the shared-cache path sets it.
  m_bStoredThumbnail = false;
  bool loaded = false;
  // When LoadSharedThumbnail returns false, meaning the cache has no say, the picture is decoded
  // here instead.
  if (SharedThumbnailsEnabled() && LoadSharedThumbnail(fileName, size, &loaded)) {
    return loaded;
  }
  return LoadDecodedThumbnail(fileName, size);
}

bool CViewerImage::LoadDecodedThumbnail(const char* fileName, int size) {
  int type = DetectTypeByContent(fileName);
  if (type == PictureNone) {
    type = DetectTypeByExtension(fileName);
  }
  // Anything the reduced decoding cannot do is read as the picture itself, so that what
  // fails fails as it always did.
  if (type == PictureJpeg && LoadReducedJpeg(fileName, size) == ZorvexStatusOk) {
    return true;
  }
  if (type == PicturePng && LoadReducedPng(fileName, size) == ZorvexStatusOk) {
    return true;
  }
  if (type == PictureWmf || type == PictureEmf) {
    // Played straight at the thumbnail's size.
    Clear();
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Rendered already fitted into size x size, so no ReduceToFit follows.
    BYTE* pixels = ZorvexRenderMetafileEx(fileName, &width, &height, size, size,
                                          kMetafileBackground, kMetafileFitted);
    const ZorvexStatus status = ZorvexGetLastStatus();
    if (pixels == nullptr) {
      return false;
    }
    Store(pixels, width, height);
    // The pixels stay stored when the status is not Ok, but the result then reports false.
    return status == ZorvexStatusOk;
  }
  // Other types, and JPEG or PNG whose reduced decode failed, are read whole. ReduceToFit's result
  // is not checked, so a picture it cannot reduce stays at full size and still counts as loaded.
  const bool loaded = LoadByType(fileName, type) == ZorvexStatusOk;
  if (loaded) {
    ReduceToFit(size);
  }
  return loaded;
}

namespace {

// Rows [*top, *bottom) of `height` filled, as rows of a picture reduced to `rows`: a new row
// mixed from filled and zero rows counts as zero, as the stretched whole picture's band would
// leave it black.
void ReduceFilledRows(std::int32_t height, std::int32_t rows, std::int32_t* top, std::int32_t* bottom) {
  // Top is rounded up and bottom rounded down. For example, a 100-row picture reduced to 10 rows
  // with filled rows [15, 95) gives (150 + 99) / 100 = 2 and 950 / 100 = 9. New rows 1 and 9,
  // which mix filled and zero rows, therefore count as zero. The long long arithmetic keeps t *
  // rows from overflowing.
  const long long t = *top;
  const long long b = *bottom;
  *top = static_cast<std::int32_t>((t * rows + height - 1) / height);
  *bottom = std::max(*top, static_cast<std::int32_t>(b * rows / height));
}

}  // namespace

bool CViewerImage::ReduceToFit(int size) {
  long long w = m_width;
  long long h = m_height;
  FitThumbnail(size, &w, &h);
  // Nothing is done when there are no pixels or the picture already fits, and both cases report
  // success.
  if (m_pixels == nullptr || (w == m_width && h == m_height)) {
    return true;
  }
  BYTE* reduced = ZorvexReducePixels(m_pixels, m_width, m_height, static_cast<std::int32_t>(w),
                                     static_cast<std::int32_t>(h));
  // On failure the picture, its band and its palette stay as they were.
  if (reduced == nullptr) {
    return false;
  }
  std::int32_t top = m_filledTop;
  std::int32_t bottom = m_filledBottom;
  ReduceFilledRows(m_height, static_cast<std::int32_t>(h), &top, &bottom);
  GlobalFree(m_pixels);
  m_pixels = reduced;
  m_width = static_cast<int>(w);
  m_height = static_cast<int>(h);
  m_filledTop = top;
  m_filledBottom = bottom;
  // The palette was made from the old pixels; dropping it lets GetPalette rebuild one from the
  // reduced picture on demand.
  if (m_palette != nullptr) {
    DeleteObject(m_palette);
    m_palette = nullptr;
  }
  return true;
}

ZorvexStatus CViewerImage::LoadReducedJpeg(const char* fileName, int size) {
  Clear();
  ZorvexSource source = ZorvexOpenFileSource(fileName);
  if (source == nullptr) {
    return ZorvexGetLastStatus();
  }
  std::int32_t fullWidth = 0;
  std::int32_t fullHeight = 0;
  std::int32_t bits = 0;
  // The header gives the full size, and the source is then rewound so the decoder starts from the
  // first byte. A header failure, a failed seek or an empty size all give ZorvexStatusJpegError,
  // which sends LoadDecodedThumbnail to the plain read.
  if (ZorvexGetJpegInfo(source, &fullWidth, &fullHeight, &bits, nullptr) == 0 ||
      ZorvexSeekSource(source, 0, ZorvexSeekSet) == 0 || fullWidth <= 0 || fullHeight <= 0) {
    ZorvexCloseSource(source);
    return ZorvexStatusJpegError;
  }
  long long fittedWidth = fullWidth;
  long long fittedHeight = fullHeight;
  FitThumbnail(size, &fittedWidth, &fittedHeight);
  const auto targetWidth = static_cast<std::int32_t>(fittedWidth);
  const auto targetHeight = static_cast<std::int32_t>(fittedHeight);
  std::int32_t width = 0;
  std::int32_t height = 0;
  // The result must cover the target in both directions: anything smaller is rejected below, and
  // anything larger is averaged down to the target.
  BYTE* pixels = ZorvexReadJpegCovering(source, &width, &height, 24, targetWidth, targetHeight);
  const ZorvexStatus status = ZorvexGetLastStatus();
  std::int32_t top = 0;
  std::int32_t bottom = height;
  // The filled band and the orientation are read while the source is still open and before any
  // other library call, since both describe this decode.
  ZorvexGetLastFilledRows(&top, &bottom);
  const std::int32_t orientation = ZorvexGetOrientation(source);
  ZorvexCloseSource(source);
  if (pixels == nullptr) {
    return status != ZorvexStatusOk ? status : ZorvexStatusReadFailed;
  }
  if (width < targetWidth || height < targetHeight) {
    GlobalFree(pixels);
    return ZorvexStatusReadFailed;
  }
  // The reported band is clamped into the picture, with the bottom never above the top.
  top = std::clamp(top, 0, height);
  bottom = std::clamp(bottom, top, height);
  if (width > targetWidth || height > targetHeight) {
    BYTE* reduced = ZorvexReducePixels(pixels, width, height, targetWidth, targetHeight);
    GlobalFree(pixels);
    if (reduced == nullptr) {
      return ZorvexGetLastStatus();
    }
    // The band is rescaled to the target rows with the same rounding that ReduceToFit uses.
    ReduceFilledRows(height, targetHeight, &top, &bottom);
    pixels = reduced;
    width = targetWidth;
    height = targetHeight;
  }
  // The band is passed explicitly because the library's last filled rows describe the block before
  // reduction.
  Store(pixels, width, height, top, std::max(top, bottom));
  // Uses the orientation saved before the source was closed.
  TurnUpright(orientation);
  return status;
}

ZorvexStatus CViewerImage::LoadReducedPng(const char* fileName, int size) {
  Clear();
  ZorvexSource source = ZorvexOpenFileSource(fileName);
  if (source == nullptr) {
    return ZorvexGetLastStatus();
  }
  std::int32_t fullWidth = 0;
  std::int32_t fullHeight = 0;
  std::int32_t depth = 0;
  std::int32_t colourType = 0;
  std::int32_t interlace = 0;
  // As for JPEG: read the header, rewind, and return a PNG error if either fails or the size is
  // empty.
  if (ZorvexGetPngInfo(source, &fullWidth, &fullHeight, &depth, &colourType, &interlace,
                       nullptr) == 0 ||
      ZorvexSeekSource(source, 0, ZorvexSeekSet) == 0 || fullWidth <= 0 || fullHeight <= 0) {
    ZorvexCloseSource(source);
    return ZorvexStatusPngError;
  }
  long long fittedWidth = fullWidth;
  long long fittedHeight = fullHeight;
  FitThumbnail(size, &fittedWidth, &fittedHeight);
  // Returning BadArgument here makes LoadDecodedThumbnail read a picture that already fits through
  // LoadByType instead.
  if (fittedWidth == fullWidth && fittedHeight == fullHeight) {
    // Nothing to reduce: the plain read does it.
    ZorvexCloseSource(source);
    return ZorvexStatusBadArgument;
  }
  std::int32_t width = 0;
  std::int32_t height = 0;
  BYTE* pixels = ZorvexReadPngReduced(source, &width, &height,
                                      static_cast<std::int32_t>(fittedWidth),
                                      static_cast<std::int32_t>(fittedHeight));
  const ZorvexStatus status = ZorvexGetLastStatus();
  ZorvexCloseSource(source);
  if (pixels == nullptr) {
    return status != ZorvexStatusOk ? status : ZorvexStatusReadFailed;
  }
  // The whole reduced picture counts as filled, no band is asked of the library, and no
  // orientation is applied.
  Store(pixels, width, height, 0, height);
  return status;
}

// Must run straight after the read that produced the pixels, since it asks the library for that
// read's filled rows, starting from the whole picture.
void CViewerImage::Store(BYTE* pixels, int width, int height) {
  std::int32_t top = 0;
  std::int32_t bottom = height;
  ZorvexGetLastFilledRows(&top, &bottom);
  Store(pixels, width, height, top, bottom);
}

// Takes ownership of the pixels without freeing any previous block, which is why each load path
// calls Clear first. The band is clamped, so top -3 and bottom 500 in a 400-row picture become [0,
// 400).
void CViewerImage::Store(BYTE* pixels, int width, int height, int top, int bottom) {
  m_pixels = pixels;
  m_width = width;
  m_height = height;
  m_filledTop = std::clamp(top, 0, height);
  m_filledBottom = std::clamp(bottom, m_filledTop, height);
}

void CViewerImage::TurnUpright(int type, ZorvexSource source) {
  // Only JPEG and TIFF sources are asked for an orientation; other types keep their stored layout.
  if (type == PictureJpeg || type == PictureTiff) {
    TurnUpright(ZorvexGetOrientation(source));
  }
}

void CViewerImage::TurnUpright(int orientation) {
  // The palette stays: turning moves pixels, it adds no colour.
  ::TurnUpright(&m_pixels, &m_width, &m_height, orientation, &m_filledTop, &m_filledBottom);
}

namespace {

// Black over the part of `rect` (the whole picture's place) that zero rows take.
void FillBlack(HDC dc, const RECT& rect) {
  // Empty or inverted rectangles are skipped.
  if (rect.right > rect.left && rect.bottom > rect.top) {
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

// Where rows [top, bottom) of a picture `height` rows high land in `rect`.
RECT RowsIn(const RECT& rect, int top, int bottom, int height) {
  // The long long span keeps span * row from overflowing. For example, rows 10 to 60 of a 100-row
  // picture drawn into a rect from 0 to 200 land at 20 to 120.
  const long long span = static_cast<long long>(rect.bottom) - rect.top;
  RECT band = rect;
  band.top = static_cast<LONG>(rect.top + span * top / height);
  band.bottom = static_cast<LONG>(rect.top + span * bottom / height);
  return band;
}

}  // namespace

void CViewerImage::MakePalette() {
  // A logical palette of 256 entries: the header holds the first.
  constexpr int kEntries = 256;
  const std::size_t bytes = sizeof(LOGPALETTE) + (kEntries - 1) * sizeof(PALETTEENTRY);
  // Allocated without throwing; if allocation fails, no palette is made and any existing one
  // stays.
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[bytes]);
  if (!block) {
    return;
  }
  auto* logical = reinterpret_cast<LOGPALETTE*>(block.get());
  logical->palVersion = 0x300;
  logical->palNumEntries = kEntries;
  RGBQUAD table[kEntries] = {};
  // The pixels are locked for the quantising pass. Without pixels the colour table stays zeroed.
  const BYTE* pixels = AcquirePixels();
  if (pixels != nullptr) {
    // Zero rows left by a file that ended early would only add black: the colours are
    // those of the rows the file gave (one row at least, so there is something to count).
    const int rows = std::max(1, m_filledBottom - m_filledTop);
    // Keeps the counted rows inside the picture. With no filled rows in a 100-row picture (top and
    // bottom both 100), rows is 1 and top becomes 99.
    const int top = std::min(m_filledTop, m_height - rows);
    ZorvexMakePalette(pixels + RowOffset(top), m_width, rows, kEntries, table);
  }
  ReleasePixels();
  for (int i = 0; i < kEntries; ++i) {
    // RGBQUAD and PALETTEENTRY order their colours differently, so each colour is copied by name,
    // with the flags set to zero.
    logical->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
  }
  // The old palette is deleted only once the new entries are ready.
  if (m_palette != nullptr) {
    DeleteObject(m_palette);
  }
  m_palette = CreatePalette(logical);
}

HPALETTE CViewerImage::GetPalette() {
  // Made lazily on the first request; after Clear or ReduceToFit it is made again from the current
  // pixels.
  if (m_palette == nullptr && m_pixels != nullptr) {
    MakePalette();
  }
  return m_palette;
}

HPALETTE CViewerImage::PaletteFor(HDC dc) {
  // Checks the device's raster capabilities for palette support.
  return (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0 ? GetPalette() : nullptr;
}

ZorvexStatus CViewerImage::DrawAt(HDC dc, POINT point, HPALETTE palette) {
  if (m_pixels == nullptr) {
    return kNoPixelsStatus;
  }
  const BYTE* pixels = AcquirePixels();
  // A whole picture is drawn in one call. Otherwise the picture's place is first painted black,
  // and only the filled rows are drawn over it at their own offset.
  if (WholePicture()) {
    ZorvexDrawBitmap(dc, pixels, m_width, m_height, point.x, point.y, m_width, m_height, palette);
  } else {
    const RECT whole{point.x, point.y, point.x + m_width, point.y + m_height};
    FillBlack(dc, whole);
    const int rows = m_filledBottom - m_filledTop;
    // With no filled rows, the black fill is all that gets drawn, and the lock is released before
    // returning.
    if (rows <= 0) {
      ReleasePixels();
      return ZorvexStatusOk;
    }
    ZorvexDrawBitmap(dc, pixels + RowOffset(m_filledTop), m_width, rows, point.x,
                     point.y + m_filledTop, m_width, rows, palette);
  }
  ReleasePixels();
  // Returns the status of the last library call, which is the draw.
  return ZorvexGetLastStatus();
}

ZorvexStatus CViewerImage::StretchDraw(HDC dc, const RECT& rect) {
  if (m_pixels == nullptr) {
    return kNoPixelsStatus;
  }
  const BYTE* pixels = AcquirePixels();
  // Works like DrawAt, but RowsIn places the filled band proportionally within rect; a band that
  // rounds to zero height draws only black.
  if (WholePicture()) {
    ZorvexStretchBitmap(dc, pixels, m_width, m_height, rect.left, rect.top,
                        rect.right - rect.left, rect.bottom - rect.top);
  } else {
    FillBlack(dc, rect);
    const RECT band = RowsIn(rect, m_filledTop, m_filledBottom, m_height);
    const int rows = m_filledBottom - m_filledTop;
    if (rows <= 0 || band.bottom <= band.top) {
      ReleasePixels();
      return ZorvexStatusOk;
    }
    ZorvexStretchBitmap(dc, pixels + RowOffset(m_filledTop), m_width, rows, band.left,
                        band.top, band.right - band.left, band.bottom - band.top);
  }
  ReleasePixels();
  return ZorvexGetLastStatus();
}

// Counts a holder only while pixels exist. Without pixels it returns null and counts nothing, so
// callers may call ReleasePixels either way.
BYTE* CViewerImage::AcquirePixels() {
  if (m_pixels != nullptr) {
    ++m_lockCount;
  }
  return m_pixels;
}

void CViewerImage::ReleasePixels() {
  // The count never drops below zero, so an extra release after Clear changes nothing.
  if (m_lockCount > 0) {
    --m_lockCount;
  }
}

void CViewerImage::Clear() {
  if (m_pixels != nullptr) {
    // Any outstanding locks are dropped along with the block.
    m_lockCount = 0;
    // The next picture is likely the same size (photographs of one camera): its reader takes
    // this block again instead of fresh pages.
    ZorvexRecyclePixels(m_pixels);
    m_pixels = nullptr;
    m_width = 0;
    m_height = 0;
    m_filledTop = 0;
    m_filledBottom = 0;
  }
  // The palette is deleted even when there were no pixels.
  if (m_palette != nullptr) {
    DeleteObject(m_palette);
    m_palette = nullptr;
  }
}
