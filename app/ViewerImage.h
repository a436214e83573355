// The application's picture: which reader a file needs, the 24-bit pixels it returned, a
// 256-colour palette made for them, and drawing them unscaled or scaled.
#pragma once

#include "imaging/Zorvex.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/WindowDC.h"

// The application's codes for the readers it can call.
enum PictureType : int {
  PictureNone = 0,
  PictureJpeg = 1,
  PicturePng = 3,
  PictureBmp = 6,
  PicturePcx = 9,
  PictureTiff = 12,
  PictureTga = 16,
  PictureWmf = 19,
  PicturePsd = 20,
  PictureEmf = 23,
  PictureWbmp = 24,
};

// Status of a load whose picture type has no reader (none, WBMP, a metafile in memory).
constexpr ZorvexStatus kNoReaderStatus = ZorvexStatusBadArgument;
// Status of drawing without pixels.
constexpr ZorvexStatus kNoPixelsStatus = ZorvexStatusBadArgument;

// A picture of width x height fitted into a size x size square, never enlarged; a very thin
// picture keeps one pixel.
void FitThumbnail(long long size, long long* width, long long* height);

class CViewerImage {
 public:
  CViewerImage() = default;
  virtual ~CViewerImage();
  CViewerImage(const CViewerImage&) = delete;
  CViewerImage& operator=(const CViewerImage&) = delete;

  // The type the first bytes name (none when the file cannot be opened or matches nothing).
  static int DetectTypeByContent(const char* fileName);
  static int DetectTypeByContent(const void* memory, std::uint32_t size);
  // The type the text after the file name's last '.' names, case ignored.
  static int DetectTypeByExtension(const char* fileName);

  // By content first, by extension when the content names nothing. True when a picture
  // was stored.
  bool LoadFromFile(const char* fileName);
  ZorvexStatus LoadFromMemory(const void* memory, std::uint32_t size);
  ZorvexStatus LoadByType(const char* fileName, int type);
  ZorvexStatus LoadFromSource(ZorvexSource source, int type);
  // As LoadFromFile, but the picture kept is already fitted into a size x size thumbnail:
  // decoded reduced where the reader can (JPEG), otherwise read whole and averaged down.
  // Safe on any thread: it touches nothing but the library and this image.
  bool LoadThumbnail(const char* fileName, int size);
  // Whether the last LoadThumbnail answered from the shared thumbnail cache (a thumbnail or a
  // remembered failure) without decoding the picture.
  bool WasStoredThumbnail() const { return m_bStoredThumbnail; }
  void MakePalette();

  ZorvexStatus DrawAt(HDC dc, POINT point, HPALETTE palette);
  ZorvexStatus StretchDraw(HDC dc, const RECT& rect);

  BYTE* AcquirePixels();
  void ReleasePixels();
  void Clear();

  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  bool HasPixels() const { return m_pixels != nullptr; }
  // The 256-colour palette, made on the first request: quantising a whole picture costs
  // as much as reading it, and only palette devices use the result. Null without pixels.
  HPALETTE GetPalette();
  // The palette when `dc` is a palette device, null on true colour (where selecting one
  // would change no pixel).
  HPALETTE PaletteFor(HDC dc);
  bool HasPalette() const { return m_palette != nullptr; }
  int GetLockCount() const { return m_lockCount; }

 private:
  void Store(BYTE* pixels, int width, int height);
  void Store(BYTE* pixels, int width, int height, int filledTop, int filledBottom);
  ZorvexStatus LoadReducedJpeg(const char* fileName, int size);
  // A PNG thumbnail reduced while its rows are read; anything but success leaves the plain
  // read to say what is wrong.
  ZorvexStatus LoadReducedPng(const char* fileName, int size);
  // Averages the pixels down to their fitted size; false (the picture kept whole) when the
  // reduction cannot be had.
  bool ReduceToFit(int size);
  // LoadThumbnail without the shared thumbnail cache.
  bool LoadDecodedThumbnail(const char* fileName, int size);
  // LoadThumbnail through the shared thumbnail cache (app/ViewerImageShared.cpp): false when
  // the cache has no say, true with *loaded when it had.
  bool LoadSharedThumbnail(const char* fileName, int size, bool* loaded);
  // Keeps a copy of 24-bit rows `stride` bytes apart.
  bool AdoptRgb(const BYTE* rgb, int width, int height, std::size_t stride);
  // Turns the stored picture upright as its JPEG or TIFF source records (after Store).
  void TurnUpright(int type, ZorvexSource source);
  void TurnUpright(int orientation);
  bool WholePicture() const { return m_filledTop == 0 && m_filledBottom == m_height; }
  std::size_t RowOffset(int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_width) * 3;
  }

  int m_width = 0;
  int m_height = 0;
  bool m_bStoredThumbnail = false;
  // Rows [m_filledTop, m_filledBottom) came from the file; a file that ended early left
  // the others zero and untouched, and they are drawn as black without visiting them.
  int m_filledTop = 0;
  int m_filledBottom = 0;
  BYTE* m_pixels = nullptr;
  int m_lockCount = 0;
  HPALETTE m_palette = nullptr;
};
