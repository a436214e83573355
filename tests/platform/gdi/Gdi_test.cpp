/*
 * Tests the GDI layer against its own device contexts: the emulated screen's capabilities, bitmap
 * lifetime and selection rules, device-independent bitmaps at 8, 16, 24 and 32 bits, StretchDIBits
 * and BitBlt, brushes and palettes. It also covers test devices with capabilities switched off and
 * contexts backed by a window provider or an active QPainter. Dib24 builds source pictures pixel
 * by pixel in the stored row order, and MemoryDC owns a memory context with a compatible bitmap
 * selected into it. Pixels are compared as COLORREF through GetPixel, or as QRgb through
 * GdiBitmapImage.
 */
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A 24-bit bottom-up device-independent bitmap built by the test.
struct Dib24 {
  // Zero-initialised, so header fields the constructor does not set, such as biSizeImage and
  // biClrUsed, stay 0.
  BITMAPINFO info{};
  std::vector<BYTE> bits;
  // Always the positive pixel size; the row order is carried only by the sign of biHeight.
  int width, height;

  // A negative biHeight marks top-down rows. All bytes start at 0, so any pixel never set is
  // black.
  Dib24(int w, int h, bool topDown = false) : width(w), height(h) {
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = topDown ? -h : h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    bits.assign(Stride() * h, 0);
  }
  // Each row is padded to a multiple of 4 bytes. A width of 5 gives 15 bytes rounded up to 16; a
  // width of 2 gives 6 bytes rounded up to 8.
  std::size_t Stride() const { return (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4; }
  // Pixel (x, y) with y counted from the top of the picture.
  void Set(int x, int y, COLORREF c) {
    // Bottom-up pictures store the top row last. With height 3, y = 0 is stored as row 2.
    const int stored = info.bmiHeader.biHeight > 0 ? height - 1 - y : y;
    // Pixels are stored as blue, green, red bytes, which is why the components are written in
    // reverse.
    BYTE* p = bits.data() + stored * Stride() + x * 3;
    p[0] = GetBValue(c);
    p[1] = GetGValue(c);
    p[2] = GetRValue(c);
  }
};

// Gives each small coordinate its own colour: red 10x, green 10y, blue always 77. For example, (4,
// 2) gives (40, 20, 77). The BYTE casts wrap once x or y passes 25.
COLORREF Distinct(int x, int y) { return RGB(static_cast<BYTE>(x * 10), static_cast<BYTE>(y * 10), 77); }

// Owns a memory context with a compatible bitmap. Resources are released in the reverse order of
// setup.
struct MemoryDC {
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ previous;
  // The screen context is needed only to create the compatible objects and is released right away.
  MemoryDC(int w, int h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, w, h);
    previous = SelectObject(dc, bitmap);
    ReleaseDC(nullptr, screen);
  }
  // The original bitmap is selected back first, because a bitmap still selected into a context
  // cannot be deleted (the test at 721 checks this). The context is deleted next, then the bitmap.
  ~MemoryDC() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
};

// The emulated screen is 32-bit true colour at 96 dpi, with no palette. An unknown capability
// index reads as 0, and so does every query on a released context.
TEST(GdiScreen, TrueColourAt96DotsPerInch) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(screen, PLANES), 1);
  const int caps = GetDeviceCaps(screen, RASTERCAPS);
  EXPECT_NE(caps & RC_DI_BITMAP, 0);
  EXPECT_NE(caps & RC_STRETCHDIB, 0);
  EXPECT_NE(caps & RC_BITBLT, 0);
  EXPECT_NE(caps & RC_BITMAP64, 0);
  EXPECT_EQ(caps & RC_PALETTE, 0);
  EXPECT_EQ(GetDeviceCaps(screen, 9999), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GetDeviceCaps(screen, RASTERCAPS), 0) << "a released context is not used";
}

// GetObject returns the number of bytes it wrote and 0 when the buffer is too small. Zero-sized or
// oversized bitmaps are refused. Deleting twice fails, and so does deleting an address that is not
// a GDI object.
TEST(GdiBitmaps, CreateDescribeAndDelete) {
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 7, 5);
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  EXPECT_EQ(GetObject(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 7);
  EXPECT_EQ(info.bmHeight, 5);
  EXPECT_EQ(info.bmPlanes, 1);
  EXPECT_EQ(info.bmBitsPixel, 32);
  EXPECT_EQ(GetObject(bitmap, 4, &info), 0) << "too small a buffer";
  EXPECT_EQ(CreateCompatibleBitmap(screen, 0, 5), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 100000, 100000), nullptr) << "over the size bound";
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_FALSE(DeleteObject(bitmap)) << "already gone";
  EXPECT_EQ(GetObject(bitmap, sizeof info, &info), 0);
  int stray = 0;
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(&stray)));
  ReleaseDC(nullptr, screen);
}

// A bitmap selected into one memory context can be neither deleted nor selected into another
// context. Screen contexts refuse bitmaps altogether.
TEST(GdiBitmaps, SelectedBitmapCannotBeDeletedOrSelectedTwice) {
  MemoryDC memory(4, 4);
  ASSERT_NE(memory.previous, nullptr) << "a fresh memory context has a bitmap of its own";
  EXPECT_FALSE(DeleteObject(memory.bitmap));
  HDC other = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SelectObject(other, memory.bitmap), nullptr);
  DeleteDC(other);
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(SelectObject(screen, memory.bitmap), nullptr) << "only memory contexts hold bitmaps";
  ReleaseDC(nullptr, screen);
}

// Both row orders must give the same picture, with row 0 at the top of GdiBitmapImage. Pixel (0,
// 0) is Distinct(0, 0) = (0, 0, 77), and (4, 2) is (40, 20, 77).
TEST(GdiDib, CreateDIBitmapAndGetDIBitsRoundTrip) {
  for (bool topDown : {false, true}) {
    Dib24 dib(5, 3, topDown);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) dib.Set(x, y, Distinct(x, y));
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBitmap(screen, &dib.info.bmiHeader, CBM_INIT, dib.bits.data(),
                                    &dib.info, DIB_RGB_COLORS);
    ASSERT_NE(bitmap, nullptr);
    QImage* image = GdiBitmapImage(bitmap);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(0, 0), qRgb(0, 0, 77));
    EXPECT_EQ(image->pixel(4, 2), qRgb(40, 20, 77));

    BITMAPINFO back{};
    back.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // With null bits, GetDIBits only fills in the header: 32 bits per pixel and 5 × 4 × 3 = 60
    // bytes.
    ASSERT_NE(GetDIBits(screen, bitmap, 0, 3, nullptr, &back, DIB_RGB_COLORS), 0);
    EXPECT_EQ(back.bmiHeader.biWidth, 5);
    EXPECT_EQ(back.bmiHeader.biHeight, 3);
    EXPECT_EQ(back.bmiHeader.biBitCount, 32);
    EXPECT_EQ(back.bmiHeader.biSizeImage, 5u * 4 * 3);
    // Asking for 24 bits with the original sign of the height returns the rows in the source
    // layout. The 0xEE fill proves the padding bytes are written as zeros, because the comparison
    // is against the zero-padded source.
    back.bmiHeader.biBitCount = 24;
    back.bmiHeader.biHeight = dib.info.bmiHeader.biHeight;
    std::vector<BYTE> rows(dib.bits.size(), 0xEE);
    EXPECT_EQ(GetDIBits(screen, bitmap, 0, 3, rows.data(), &back, DIB_RGB_COLORS), 3);
    EXPECT_EQ(rows, dib.bits) << (topDown ? "top-down" : "bottom-up");
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
  }
}

// The 8-bit row holds indices 1 then 0, padded to 4 bytes. Colour table entries are blue, green,
// red, reserved, so entry 1 is blue and entry 0 is red. That makes pixel 0 blue and pixel 1 red.
TEST(GdiDib, OtherDepthsThroughTheColourTableAndMasks) {
  // 2 x 1 at 8 bits with a two-entry table, then 16-bit 5-6-5 bit fields.
  struct { BITMAPINFOHEADER h; RGBQUAD table[2]; } info8{};
  // The tenth field, biClrUsed = 2, limits the table to two entries.
  info8.h = {sizeof(BITMAPINFOHEADER), 2, 1, 1, 8, BI_RGB, 0, 0, 0, 2, 0};
  info8.table[0] = {0, 0, 255, 0};
  info8.table[1] = {255, 0, 0, 0};
  const BYTE rows8[4] = {1, 0, 0, 0};
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBitmap(screen, &info8.h, CBM_INIT, rows8,
                                  reinterpret_cast<BITMAPINFO*>(&info8), DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(GdiBitmapImage(bitmap)->pixel(0, 0), qRgb(0, 0, 255));
  EXPECT_EQ(GdiBitmapImage(bitmap)->pixel(1, 0), qRgb(255, 0, 0));
  DeleteObject(bitmap);

  struct { BITMAPINFOHEADER h; DWORD masks[3]; } info16{};
  info16.h = {sizeof(BITMAPINFOHEADER), 1, 1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
  info16.masks[0] = 0xF800;
  info16.masks[1] = 0x07E0;
  info16.masks[2] = 0x001F;
  // Stored little-endian, this is 0x07E0, all six green bits set, which scales to a green
  // component of 255.
  const BYTE rows16[4] = {0xE0, 0x07, 0, 0};  // pure green
  bitmap = CreateDIBitmap(screen, &info16.h, CBM_INIT, rows16,
                          reinterpret_cast<BITMAPINFO*>(&info16), DIB_RGB_COLORS);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(GdiBitmapImage(bitmap)->pixel(0, 0), qRgb(0, 255, 0));
  DeleteObject(bitmap);

  // The same 8-bit header with BI_RLE8 compression is refused.
  BITMAPINFOHEADER rle = info8.h;
  rle.biCompression = BI_RLE8;
  EXPECT_EQ(CreateDIBitmap(screen, &rle, CBM_INIT, rows8, reinterpret_cast<BITMAPINFO*>(&rle),
                           DIB_RGB_COLORS), nullptr) << "compressed rows are not drawn here";
  ReleaseDC(nullptr, screen);
}

// StretchDIBits returns the number of source scan lines it used: 2 here and 1 in the second call
// below.
TEST(GdiStretch, NearestNeighbourIsExactAndRepeatable) {
  Dib24 dib(4, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) dib.Set(x, y, Distinct(x, y));
  MemoryDC memory(8, 4);
  SetStretchBltMode(memory.dc, COLORONCOLOR);
  EXPECT_EQ(StretchDIBits(memory.dc, 0, 0, 8, 4, 0, 0, 4, 2, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY), 2);
  // Doubling: every source pixel becomes a 2 x 2 block.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(memory.dc, x, y), Distinct(x / 2, y / 2)) << x << "," << y;

  // Shrinking 4 -> 3 samples the centres: columns 0, 2, 3 (2 * d + 1) * 4 / 6.
  MemoryDC small(3, 1);
  SetStretchBltMode(small.dc, COLORONCOLOR);
  ASSERT_EQ(StretchDIBits(small.dc, 0, 0, 3, 1, 0, 1, 4, 1, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY), 1);
  // y = 1 from the bottom of a 2-row bottom-up picture is its top row.
  EXPECT_EQ(GetPixel(small.dc, 0, 0), Distinct(0, 0));
  // With the comment's formula, destination columns 1 and 2 sample source columns 12 / 6 = 2 and
  // 20 / 6 = 3.
  EXPECT_EQ(GetPixel(small.dc, 1, 0), Distinct(2, 0));
  EXPECT_EQ(GetPixel(small.dc, 2, 0), Distinct(3, 0));
}

TEST(GdiStretch, MirrorsClipsAndRefuses) {
  Dib24 dib(2, 1);
  dib.Set(0, 0, RGB(255, 0, 0));
  dib.Set(1, 0, RGB(0, 0, 255));
  MemoryDC memory(4, 1);
  // A width of -2 from x = 1 covers columns 0 and 1 in reverse, so column 0 gets the blue source
  // pixel. Column 2 keeps the bitmap's initial black.
  ASSERT_EQ(StretchDIBits(memory.dc, 1, 0, -2, 1, 0, 0, 2, 1, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(memory.dc, 0, 0), RGB(0, 0, 255)) << "negative width mirrors";
  EXPECT_EQ(GetPixel(memory.dc, 1, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(memory.dc, 2, 0), RGB(0, 0, 0));

  // A destination far larger than the surface is drawn only where it shows.
  EXPECT_EQ(StretchDIBits(memory.dc, -1000000, 0, 2000000, 100000, 0, 0, 2, 1, dib.bits.data(),
                          &dib.info, DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(memory.dc, 3, 0), RGB(0, 0, 255));

  // A source rectangle wider than the 2-pixel picture, an unsupported raster operation and null
  // bits each return 0 with nothing drawn.
  EXPECT_EQ(StretchDIBits(memory.dc, 0, 0, 2, 1, 0, 0, 3, 1, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY), 0) << "source outside the picture";
  EXPECT_EQ(StretchDIBits(memory.dc, 0, 0, 2, 1, 0, 0, 2, 1, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, 0x00EE0086), 0) << "only SRCCOPY";
  EXPECT_EQ(StretchDIBits(memory.dc, 0, 0, 2, 1, 0, 0, 2, 1, nullptr, &dib.info,
                          DIB_RGB_COLORS, SRCCOPY), 0);
}

// Halftone shrinks black and grey 200 into one pixel near their average of 100. The 50 to 150
// bounds leave room for the filter. The mode starts as BLACKONWHITE, and an unknown mode 9 is
// refused with 0.
TEST(GdiStretch, HalftoneAveragesWhenShrinking) {
  Dib24 dib(2, 1);
  dib.Set(0, 0, RGB(0, 0, 0));
  dib.Set(1, 0, RGB(200, 200, 200));
  MemoryDC memory(1, 1);
  EXPECT_EQ(SetStretchBltMode(memory.dc, HALFTONE), BLACKONWHITE);
  EXPECT_EQ(GetStretchBltMode(memory.dc), HALFTONE);
  ASSERT_EQ(StretchDIBits(memory.dc, 0, 0, 1, 1, 0, 0, 2, 1, dib.bits.data(), &dib.info,
                          DIB_RGB_COLORS, SRCCOPY), 1);
  const COLORREF c = GetPixel(memory.dc, 0, 0);
  EXPECT_GT(GetRValue(c), 50);
  EXPECT_LT(GetRValue(c), 150);
  EXPECT_EQ(SetStretchBltMode(memory.dc, 9), 0);
}

// The copy from source (0, 0) lands at destination (1, 0), so source pixel (1, 2) lands at (2, 2).
// Destination (1, 2) receives black source pixel (0, 2). Reading outside the 3 × 3 bitmap gives
// CLR_INVALID.
TEST(GdiBlt, CopiesBetweenMemoryContexts) {
  MemoryDC from(3, 3), to(3, 3);
  SetPixel(from.dc, 1, 2, RGB(9, 8, 7));
  EXPECT_EQ(GetPixel(from.dc, 1, 2), RGB(9, 8, 7));
  ASSERT_TRUE(BitBlt(to.dc, 1, 0, 2, 3, from.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(to.dc, 2, 2), RGB(9, 8, 7));
  EXPECT_EQ(GetPixel(to.dc, 1, 2), RGB(0, 0, 0));
  EXPECT_FALSE(BitBlt(to.dc, 0, 0, 1, 1, from.dc, 0, 0, 0x00EE0086));
  EXPECT_EQ(GetPixel(to.dc, 5, 5), CLR_INVALID);
}

// FillRect excludes the right and bottom edges, so {1, 1, 3, 2} paints only (1, 1) and (2, 1).
TEST(GdiBrushes, FillRectWithSolidAndStockBrushes) {
  MemoryDC memory(4, 4);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  RECT r{1, 1, 3, 2};
  EXPECT_EQ(FillRect(memory.dc, &r, brush), 1);
  EXPECT_EQ(GetPixel(memory.dc, 1, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(memory.dc, 2, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(memory.dc, 3, 1), RGB(0, 0, 0)) << "the right edge is excluded";
  EXPECT_EQ(GetPixel(memory.dc, 1, 2), RGB(0, 0, 0)) << "the bottom edge is excluded";
  RECT all{0, 0, 4, 4};
  EXPECT_EQ(FillRect(memory.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 1);
  EXPECT_EQ(GetPixel(memory.dc, 3, 3), RGB(255, 255, 255));
  EXPECT_TRUE(DeleteObject(brush));
  // Deleting a stock object reports success but leaves it in place.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH))) << "stock objects survive";
  EXPECT_EQ(FillRect(memory.dc, &all, GetStockObject(BLACK_BRUSH)), 1);
  EXPECT_EQ(GetPixel(memory.dc, 0, 0), RGB(0, 0, 0));
}

TEST(GdiPalettes, CreateSelectRealiseAndSystemEntries) {
  // LOGPALETTE already holds one entry, so two more make room for the three used here.
  std::vector<BYTE> storage(sizeof(LOGPALETTE) + 2 * sizeof(PALETTEENTRY));
  auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
  logical->palVersion = 0x300;
  logical->palNumEntries = 3;
  logical->palPalEntry[0] = {1, 2, 3, 0};
  logical->palPalEntry[1] = {4, 5, 6, 0};
  logical->palPalEntry[2] = {7, 8, 9, 0};
  HPALETTE palette = CreatePalette(logical);
  ASSERT_NE(palette, nullptr);
  WORD count = 0;
  // GetObject on a palette writes its entry count as a WORD and returns 2, the number of bytes
  // written.
  EXPECT_EQ(GetObject(palette, sizeof count, &count), 2);
  EXPECT_EQ(count, 3);

  MemoryDC memory(2, 2);
  // The first palette selected into a context replaces the stock default palette. On a true-colour
  // device, realising it maps no entries and there is no system palette to read.
  HPALETTE previous = SelectPalette(memory.dc, palette, FALSE);
  EXPECT_EQ(previous, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(memory.dc), 0u) << "true colour maps nothing";
  EXPECT_FALSE(DeleteObject(palette)) << "still selected";
  PALETTEENTRY entries[256];
  EXPECT_EQ(GetSystemPaletteEntries(memory.dc, 0, 256, entries), 0u);

  // A palette device reports its system palette: reserved colours and the realised ones.
  GdiDeviceCaps caps = GdiScreenCaps();
  caps.rasterCaps |= RC_PALETTE;
  caps.bitsPixel = 8;
  HDC paletteDevice = GdiCreateTestContext(2, 2, caps);
  ASSERT_NE(paletteDevice, nullptr);
  SelectPalette(paletteDevice, palette, FALSE);
  EXPECT_EQ(RealizePalette(paletteDevice), 3u);
  EXPECT_EQ(GetSystemPaletteEntries(paletteDevice, 0, 256, entries), 256u);
  EXPECT_EQ(entries[0].peRed, 0);
  EXPECT_EQ(entries[10].peRed, 1);
  EXPECT_EQ(entries[12].peBlue, 9);
  EXPECT_EQ(entries[255].peRed, 255);
  DeleteDC(paletteDevice);

  // Once the original palette is selected back, the palette is no longer in use and can be
  // deleted.
  SelectPalette(memory.dc, previous, FALSE);
  EXPECT_TRUE(DeleteObject(palette));
  // A palette with version 0x200 is refused.
  LOGPALETTE wrongVersion{0x200, 1, {{0, 0, 0, 0}}};
  EXPECT_EQ(CreatePalette(&wrongVersion), nullptr);
}

// Capabilities removed from a test device, and its refusal to take bitmaps, carry over to memory
// contexts created from it. A separate limit makes CreateCompatibleDC itself fail.
TEST(GdiTestDevice, SwitchedOffCapabilitiesAndRefusalsCarryToCompatibleContexts) {
  GdiDeviceCaps caps = GdiScreenCaps();
  caps.rasterCaps &= ~(RC_STRETCHDIB | RC_BITBLT);
  GdiDeviceLimits limits;
  limits.refuseBitmapSelection = true;
  HDC device = GdiCreateTestContext(4, 4, caps, limits);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(GetDeviceCaps(device, RASTERCAPS) & (RC_STRETCHDIB | RC_BITBLT), 0);
  HDC memory = CreateCompatibleDC(device);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(GetDeviceCaps(memory, RASTERCAPS) & RC_STRETCHDIB, 0);
  HBITMAP bitmap = CreateCompatibleBitmap(device, 2, 2);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(SelectObject(memory, bitmap), nullptr);
  DeleteDC(memory);
  DeleteObject(bitmap);
  DeleteDC(device);

  limits = {};
  limits.refuseCompatibleContext = true;
  device = GdiCreateTestContext(4, 4, GdiScreenCaps(), limits);
  EXPECT_EQ(CreateCompatibleDC(device), nullptr);
  DeleteDC(device);
}

// The lambdas capture nothing, so they reach the backing image and the release counter only
// through statics. The provider answers GetDC for any window, and ReleaseDC goes through its
// release callback. After the provider is cleared, GetDC returns null.
TEST(GdiWindowContexts, ProviderSuppliesAndReleasesWindowContexts) {
  static QImage backing(4, 4, QImage::Format_RGB32);
  static int released = 0;
  backing.fill(Qt::white);
  GdiSetWindowContextProvider(
      [](HWND) { return GdiCreateImageContext(GdiDeviceContext::Kind::Window, &backing, GdiScreenCaps()); },
      [](HWND, HDC dc) { ++released; return DeleteDC(dc) ? 1 : 0; });
  int window = 0;
  HDC dc = GetDC(&window);
  ASSERT_NE(dc, nullptr);
  // Clipping to the left two columns means the black fill reaches (1, 1) but leaves (3, 1) white.
  dc->SetClipRegion(QRegion(0, 0, 2, 4));
  RECT all{0, 0, 4, 4};
  FillRect(dc, &all, GetStockObject(BLACK_BRUSH));
  EXPECT_EQ(backing.pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_EQ(backing.pixel(3, 1), qRgb(255, 255, 255)) << "outside the clip region";
  EXPECT_EQ(ReleaseDC(&window, dc), 1);
  EXPECT_EQ(released, 1);
  GdiSetWindowContextProvider(nullptr, nullptr);
  EXPECT_EQ(GetDC(&window), nullptr);
}

// The context draws through a QPainter that is already active. An origin of (2, 2) moves the
// rectangle {0, 0, 1, 1} onto pixel (2, 2), and the painter's transform is restored after each
// call. The context is deleted before painter.end, and pixels are read only after the painter has
// finished.
TEST(GdiPainterContexts, DrawThroughABegunPainterAndRestoreItsState) {
  QImage page(6, 6, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  HDC dc = GdiCreatePainterContext(&painter, page.size(), GdiScreenCaps());
  ASSERT_NE(dc, nullptr);
  dc->SetOrigin(QPoint(2, 2));
  RECT r{0, 0, 1, 1};
  FillRect(dc, &r, GetStockObject(BLACK_BRUSH));
  EXPECT_FALSE(painter.transform().isTranslating()) << "state restored after the call";
  DeleteDC(dc);
  painter.end();
  EXPECT_EQ(page.pixel(2, 2), qRgb(0, 0, 0));
  EXPECT_EQ(page.pixel(0, 0), qRgb(255, 255, 255));
}

}  // namespace
