// Zorvex, the picture library: flat entry points over a per-thread context.
//
// Every entry point leaves the outcome of the call in the calling thread's context as a
// ZorvexStatus, read afterwards with ZorvexGetLastStatus; none throws. Failure is returned as
// null, 0 or false. Every pixel buffer, text or data block an entry point hands out is a
// global memory block (platform/kernel/GlobalMemory.h) that the caller releases with
// GlobalFree.
//
// Pixel buffers: rows top row first without padding; 24-bit pixels red, green, blue; 8-bit
// indices into a 256-entry palette (RGBQUAD: blue, green, red, reserved) written to a caller's
// 1024-byte buffer; 32-bit red, green, blue, alpha where a reader offers it. Width and height
// travel beside the block through the readers' outputs.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/kernel/Types.h"

#include <cstdint>

using ZorvexStatus = std::int32_t;
using ZorvexFormat = std::int32_t;
// An open image source: a file, or a block of the caller's memory that must stay valid and
// unchanged until the source is closed.
using ZorvexSource = void*;

// Outcome codes left by every entry point.
enum : ZorvexStatus {
  ZorvexStatusOk = 0,
  ZorvexStatusNoMemory = 1,              // also any single block above ZorvexMaxBlockBytes
  ZorvexStatusCannotOpen = 2,            // file missing or unreadable
  ZorvexStatusReadFailed = 3,            // short or failed read, inconsistent data
  ZorvexStatusBadArgument = 5,           // null pointer, zero size, bad depth or index
  ZorvexStatusBadBmp = 6,                // BMP signature, header, offsets or run data
  ZorvexStatusBadRleDepth = 7,           // RLE8 without 8 bits, RLE4 without 4 bits
  ZorvexStatusJpegError = 9,
  ZorvexStatusNoDeviceContext = 10,      // a device context or GDI object was not created
  ZorvexStatusStopped = 14,              // the progress hook asked to stop
  ZorvexStatusPngError = 15,
  ZorvexStatusPngCreate = 16,
  ZorvexStatusPngLayout = 17,
  ZorvexStatusTiffError = 20,
  ZorvexStatusPcxHeader = 22,
  ZorvexStatusNoCompatibleBitmap = 23,
  ZorvexStatusNoMoreRows = 24,
  ZorvexStatusGetBitsFailed = 25,
  ZorvexStatusNoCapability = 26,         // device lacks a raster capability
  ZorvexStatusBadMetafile = 27,
  ZorvexStatusUnsupportedDepth = 28,
  ZorvexStatusBltFailed = 29,
  ZorvexStatusBadTga = 32,
  ZorvexStatusNoDibBitmap = 35,
  ZorvexStatusSelectBitmapFailed = 37,
  ZorvexStatusBadSource = 38,            // not a valid open source
  ZorvexStatusWmfConvert = 41,
  ZorvexStatusNotPsd = 46,
  ZorvexStatusPsdMode = 47,
  ZorvexStatusNoContext = 55,            // reported by ZorvexGetLastStatus only
};

// Format codes returned by ZorvexIdentifyFormat.
enum : ZorvexFormat {
  ZorvexFormatUnknown = 0,
  ZorvexFormatBmp = 1,
  ZorvexFormatGif = 2,
  ZorvexFormatJpeg = 3,
  ZorvexFormatPng = 4,
  ZorvexFormatPcx = 5,
  ZorvexFormatTiff = 6,
  ZorvexFormatWmf = 7,
  ZorvexFormatEmf = 8,
  ZorvexFormatPax = 9,       // signature "PAX", no reader
  ZorvexFormatPsd = 10,
  ZorvexFormatTla1 = 11,     // signature "TLA" 01, no reader
  ZorvexFormatTlaU = 12,     // signature "TLAU", no reader
  ZorvexFormatWbmp = 13,     // identified, no reader
  ZorvexFormatTga = 14,
};

// Largest block the library allocates; a larger request fails as if memory were exhausted.
inline constexpr std::uint64_t ZorvexMaxBlockBytes = 2147348478u;

// Origins of ZorvexSeekSource.
enum : std::int32_t { ZorvexSeekSet = 0, ZorvexSeekCurrent = 1, ZorvexSeekEnd = 2 };

// Resolution reported by the information calls: x and y density and the unit, as the
// format states them.
struct ZorvexResolution {
  std::int32_t xDensity;
  std::int32_t yDensity;
  std::int32_t unit;
};

extern "C" {

// ---- Status (library frame) ----
// The calling thread's last status; 55 when the thread has no context and none can be made.
ZorvexStatus ZorvexGetLastStatus(void);
// Rows [top, bottom) of the buffer the thread's last reader returned hold what the file
// gave; a file whose data ended early leaves every other row zero, untouched, so a caller
// need not visit them. A whole picture gives 0 and a bottom at or past its height.
void ZorvexGetLastFilledRows(std::int32_t* top, std::int32_t* bottom);

// ---- Sources ----
ZorvexSource ZorvexOpenFileSource(const char* fileName);
ZorvexSource ZorvexOpenMemorySource(const void* block, std::uint32_t size);
// 1 on success, 0 on failure (the position is then unchanged).
std::int32_t ZorvexSeekSource(ZorvexSource source, std::int32_t offset, std::int32_t origin);
// Closes the source and returns the position it had reached. The handle is gone afterwards.
std::uint32_t ZorvexCloseSource(ZorvexSource source);

// ---- Identification: reads 44 bytes at the source's position ----
ZorvexFormat ZorvexIdentifyFormat(ZorvexSource source);

// ---- Readers: each returns a pixel buffer the caller frees with GlobalFree ----
// bits: 24, 8 (palette required: 256 entries) or, for BMP only, 1.
BYTE* ZorvexReadBmp(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                    std::int32_t bits, RGBQUAD* palette);
BYTE* ZorvexReadPcx(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                    std::int32_t bits, RGBQUAD* palette);
BYTE* ZorvexReadPsd(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                    std::int32_t bits, RGBQUAD* palette);
BYTE* ZorvexReadTga(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                    std::int32_t bits, RGBQUAD* palette);

// JPEG: bits 24 or 8 (8 gives grey levels, no palette).
BYTE* ZorvexReadJpeg(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                     std::int32_t bits);
// As ZorvexReadJpeg, decoded at the smallest of libjpeg's reduced sizes (1/8 to 8/8 of the
// picture) that is still at least coverWidth x coverHeight; at full size when no reduced
// one is. The filled rows then count rows of the reduced picture.
BYTE* ZorvexReadJpegCovering(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                             std::int32_t bits, std::int32_t coverWidth,
                             std::int32_t coverHeight);
std::int32_t ZorvexGetJpegInfo(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t* bits, ZorvexResolution* resolution);
std::int32_t ZorvexGetJpegCommentCount(void);
char* ZorvexGetJpegComment(std::int32_t index);
std::int32_t ZorvexGetJpegMarkerCount(void);
std::int32_t ZorvexGetJpegMarker(std::int32_t index, BYTE** data, std::uint32_t* length,
                                 std::int32_t* marker);

// PNG: bits 24, 32 or 8 (palette required; its fourth byte is the entry's alpha).
BYTE* ZorvexReadPng(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                    std::int32_t bits, RGBQUAD* palette);
// As ZorvexReadPng at 24 bits, reduced to newWidth x newHeight (each 1 up to the picture's
// own) by area averaging while the rows are read, so the whole picture is never held (only
// an interlaced one is). The same pixels as ZorvexReducePixels of ZorvexReadPng's.
BYTE* ZorvexReadPngReduced(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                           std::int32_t newWidth, std::int32_t newHeight);
std::int32_t ZorvexGetPngInfo(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                              std::int32_t* bitDepth, std::int32_t* colourType,
                              std::int32_t* interlace, ZorvexResolution* resolution);
std::int32_t ZorvexGetPngInfoEx(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                                std::int32_t* bitDepth, std::int32_t* colourType,
                                std::int32_t* interlace, ZorvexResolution* resolution,
                                std::int32_t* paletteCount, RGBQUAD* palette);
std::int32_t ZorvexGetPngTextCount(void);
std::int32_t ZorvexGetPngText(std::int32_t index, char** keyword, char** text,
                              std::int32_t* compression);

// TIFF: bits 24, 32 or 8 (palette required); directory is the 0-based image index.
BYTE* ZorvexReadTiff(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                     std::int32_t bits, RGBQUAD* palette, std::int32_t directory);
std::int32_t ZorvexGetTiffInfo(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t* bits, ZorvexResolution* resolution);

// ---- Orientation ----
// How the picture of a JPEG (its Exif APP1 block) or TIFF (its first directory) source is to be
// turned to stand upright: the recorded Orientation value 1..8 (1: as stored; 2: mirrored;
// 3: half a turn; 4: flipped top to bottom; 5: transposed; 6: a quarter turn clockwise;
// 7: transverse; 8: a quarter turn anticlockwise). 1 for other formats and when nothing usable
// is recorded, a damaged block included; 0 for a source that is not valid. The readers return
// the stored pixels whatever this says. The source's position is kept.
std::int32_t ZorvexGetOrientation(ZorvexSource source);

// Metafiles (WMF, placeable WMF, EMF), rendered by file name into a 24-bit pixel buffer.
// flags bit 0: take the size from the file; bit 1: take the size from the file and fit it
// into width x height, never enlarged (the picture is played straight at that size, as a
// thumbnail wants it); neither: width x height is the output size.
BYTE* ZorvexRenderMetafile(const char* fileName, std::int32_t* widthOut,
                           std::int32_t* heightOut, std::int32_t width, std::int32_t height,
                           COLORREF background);
BYTE* ZorvexRenderMetafileEx(const char* fileName, std::int32_t* widthOut,
                             std::int32_t* heightOut, std::int32_t width, std::int32_t height,
                             COLORREF background, std::uint32_t flags);

// ---- Drawing and palette ----
// Up to colourCount (clamped to 1..256) colours for a 24-bit picture; exactly colourCount
// entries are written (blue, green, red; the fourth byte is left as it was), black past the
// colours found. 1 on success, 0 on failure.
std::int32_t ZorvexMakePalette(const BYTE* pixels, std::int32_t width, std::int32_t height,
                               std::int32_t colourCount, RGBQUAD* palette);
// A 24-bit picture reduced to newWidth x newHeight (each 1 up to the picture's own) by
// averaging the area every new pixel covers; a new block the caller frees with GlobalFree.
// A pixel buffer a reader returned, handed back instead of GlobalFree: the calling thread
// keeps it for its next pixel buffer of exactly the same size (stepping through photographs
// of one camera then faults in no fresh pages). That buffer is cleared first where its reader
// needs it cleared, so nothing of the earlier picture shows. At most two are kept a thread;
// buffers under 1 MB are freed at once, and a buffer of another size frees every kept one
// before it is allocated, so holding them never raises the peak above what an earlier picture
// took. Null is ignored.
void ZorvexRecyclePixels(BYTE* pixels);
// Frees the calling thread's kept buffers (a folder change, memory short).
void ZorvexReleaseSparePixels(void);
BYTE* ZorvexReducePixels(const BYTE* pixels, std::int32_t width, std::int32_t height,
                         std::int32_t newWidth, std::int32_t newHeight);
// Draws the top-left drawWidth x drawHeight part of a 24-bit picture unscaled at (x, y).
BOOL ZorvexDrawBitmap(HDC dc, const BYTE* pixels, std::int32_t width, std::int32_t height,
                      std::int32_t x, std::int32_t y, std::int32_t drawWidth,
                      std::int32_t drawHeight, HPALETTE palette);
// Draws the whole 24-bit picture scaled into the destination rectangle, in the context's
// current stretch mode.
BOOL ZorvexStretchBitmap(HDC dc, const BYTE* pixels, std::int32_t width, std::int32_t height,
                         std::int32_t x, std::int32_t y, std::int32_t destWidth,
                         std::int32_t destHeight);

}  // extern "C"
