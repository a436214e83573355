/*
 * Tests conversion between 24-bit pixel buffers, packed DIBs in one global block and device
 * bitmaps. Pixel buffers run top row first with red, green and blue in that order; a packed DIB
 * holds a 40-byte header, any colour table or masks, and rows padded to four bytes, bottom row
 * first for a positive height and in blue, green, red order. Each call reports through a
 * ZorvexStatus out-parameter, and global block, GDI object and context counts taken before and
 * after show that nothing is leaked, failures included.
 */
#include "imaging/PackedDib.h"
#include "platform/gdi/DeviceContext.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using Bytes = std::vector<BYTE>;
using testsupport::OwnedBlock;

// memcpy reads the header whatever the block's alignment.
BITMAPINFOHEADER Header(const BYTE* dib) {
  BITMAPINFOHEADER h;
  std::memcpy(&h, dib, sizeof h);
  return h;
}

// Worked size: a 40-byte header plus one row of 3 pixel bytes padded to 4 gives 44; the pixel is
// stored as 30, 20, 10 with one zero pad byte.
TEST(PixelsToPackedDib, OnePixelIsFortyFourBytes) {
  const Bytes pixel = {10, 20, 30};
  ZorvexStatus status = 0;
  OwnedBlock dib(zorvex::PixelsToPackedDib(pixel.data(), 1, 1, &status));
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(GlobalSize(dib.get()), 44u);
  const BITMAPINFOHEADER h = Header(dib.get());
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 1);
  EXPECT_EQ(h.biHeight, 1);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biCompression, 0u);
  EXPECT_EQ(h.biSizeImage, 4u);
  EXPECT_EQ(h.biClrUsed, 0u);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(Bytes(dib.get() + 40, dib.get() + 44), (Bytes{30, 20, 10, 0}));
}

// Each row of 9 bytes is padded to a stride of 12, so 2 rows make 24 image bytes and 64 in all,
// with the bottom row stored first.
TEST(PixelsToPackedDib, ThreeByTwoHasStride12AndTheSecondRowFirst) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19};
  ZorvexStatus status = 0;
  OwnedBlock dib(zorvex::PixelsToPackedDib(pixels.data(), 3, 2, &status));
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(Header(dib.get()).biSizeImage, 24u);
  EXPECT_EQ(GlobalSize(dib.get()), 64u);
  EXPECT_EQ(Bytes(dib.get() + 40, dib.get() + 64),
            (Bytes{13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0, 3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
}

TEST(PixelsToPackedDib, RefusesNullAndEmptyPictures) {
  const Bytes pixel = {1, 2, 3};
  const SIZE_T before = GlobalLiveBlockCount();
  // A zero or negative side is refused as a bad argument, as is a null buffer below.
  for (auto [w, h] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 1}}) {
    ZorvexStatus status = 0;
    EXPECT_EQ(zorvex::PixelsToPackedDib(pixel.data(), w, h, &status), nullptr);
    EXPECT_EQ(status, ZorvexStatusBadArgument);
  }
  ZorvexStatus status = 0;
  EXPECT_EQ(zorvex::PixelsToPackedDib(nullptr, 1, 1, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusBadArgument);
  status = 0;
  // 100000 by 100000 needs about 30 gigabytes, so the allocation fails with ZorvexStatusNoMemory,
  // and the unchanged block count shows that no failure leaves a block behind.
  EXPECT_EQ(zorvex::PixelsToPackedDib(pixel.data(), 100000, 100000, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoMemory);
  EXPECT_EQ(GlobalLiveBlockCount(), before);
}

// A PackedDib built by hand: header, optional table or masks, rows as given.
Bytes MakeDib(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
              const Bytes& tableOrMasks, const Bytes& rows) {
  BITMAPINFOHEADER h{};
  h.biSize = 40;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  // Only 8-bit or smaller pictures count the table in biClrUsed at four bytes an entry; the 16-bit
  // masks follow the header uncounted, and biSizeImage stays 0.
  h.biClrUsed = bits <= 8 ? static_cast<DWORD>(tableOrMasks.size() / 4) : 0;
  Bytes dib(sizeof h);
  std::memcpy(dib.data(), &h, sizeof h);
  dib.insert(dib.end(), tableOrMasks.begin(), tableOrMasks.end());
  dib.insert(dib.end(), rows.begin(), rows.end());
  return dib;
}

TEST(PackedDibToPixels, RowOrderFollowsTheHeightSign) {
  const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};  // two stored rows of one pixel
  for (std::int32_t height : {2, -2}) {
    const Bytes dib = MakeDib(1, height, 24, BI_RGB, {}, rows);
    std::int32_t w = 0, h = 0;
    ZorvexStatus status = 0;
    OwnedBlock pixels(zorvex::PackedDibToPixels(dib.data(), &w, &h, &status));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    // A positive height stores the bottom row first, so the output begins with the second stored
    // pixel, swapped to 6, 5, 4; a negative height keeps the stored order.
    const Bytes expected = height > 0 ? Bytes{6, 5, 4, 3, 2, 1} : Bytes{3, 2, 1, 6, 5, 4};
    EXPECT_EQ(Bytes(pixels.get(), pixels.get() + 6), expected) << height;
  }
}

TEST(PackedDibToPixels, TablesAndMasks) {
  // Table entries are blue, green, red and a zero byte: entry 0 is red and entry 1 blue. The row's
  // indices 1 then 0 give blue then red.
  const Bytes table = {0, 0, 255, 0, 255, 0, 0, 0};
  const Bytes dib8 = MakeDib(2, 1, 8, BI_RGB, table, {1, 0, 0, 0});
  std::int32_t w = 0, h = 0;
  ZorvexStatus status = 0;
  OwnedBlock p8(zorvex::PackedDibToPixels(dib8.data(), &w, &h, &status));
  ASSERT_NE(p8, nullptr);
  EXPECT_EQ(Bytes(p8.get(), p8.get() + 6), (Bytes{0, 0, 255, 255, 0, 0}));

  Bytes masks(12);
  testsupport::PutLe32(masks, 0, 0xF800);
  testsupport::PutLe32(masks, 4, 0x07E0);
  testsupport::PutLe32(masks, 8, 0x001F);
  // 0xFFFF under 5-6-5 masks sets every field to all ones; the expected 0xF8, 0xFC, 0xF8 are 31 <<
  // 3 and 63 << 2, the field moved to the top of the byte with zero low bits.
  const Bytes dib16 = MakeDib(1, 1, 16, BI_BITFIELDS, masks, {0xFF, 0xFF, 0, 0});
  OwnedBlock p16(zorvex::PackedDibToPixels(dib16.data(), &w, &h, &status));
  ASSERT_NE(p16, nullptr);
  EXPECT_EQ(Bytes(p16.get(), p16.get() + 3), (Bytes{0xF8, 0xFC, 0xF8}));

  // RLE-compressed rows are refused as a bad argument.
  const Bytes rle = MakeDib(1, 1, 8, BI_RLE8, table, {0, 1});
  EXPECT_EQ(zorvex::PackedDibToPixels(rle.data(), &w, &h, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusBadArgument);
}

TEST(PackedDibToPixels, GlobalBlockTooSmallForItsRowsIsRefused) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6};
  ZorvexStatus status = 0;
  OwnedBlock dib(zorvex::PixelsToPackedDib(pixels.data(), 1, 2, &status));
  ASSERT_NE(dib, nullptr);
  // Claim more rows than the block holds.
  BITMAPINFOHEADER h = Header(dib.get());
  // 1000 rows of 4 bytes run far past the global block, which holds only two, and the reader
  // refuses instead of reading beyond it.
  h.biHeight = 1000;
  std::memcpy(dib.get(), &h, sizeof h);
  std::int32_t w = 0, ht = 0;
  EXPECT_EQ(zorvex::PackedDibToPixels(dib.get(), &w, &ht, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusBadArgument);
}

TEST(DeviceBitmaps, PixelsRoundTripThroughADeviceBitmap) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
  const std::size_t contexts = GdiLiveContextCount();
  const std::size_t objects = GdiLiveObjectCount();
  ZorvexStatus status = 0;
  // No context given: the screen's is taken and released.
  HBITMAP bitmap = zorvex::PixelsToBitmap(pixels.data(), 3, 2, nullptr, nullptr, &status);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(GdiLiveContextCount(), contexts);
  // Pixel (0, 1) is the second row's first pixel, bytes 10, 11, 12, so the bitmap keeps the
  // buffer's row order.
  EXPECT_EQ(GdiBitmapImage(bitmap)->pixel(0, 1), qRgb(10, 11, 12));

  HDC screen = GetDC(nullptr);
  std::int32_t w = 0, h = 0;
  OwnedBlock back(zorvex::BitmapToPixels(bitmap, &w, &h, screen, nullptr, &status));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(Bytes(back.get(), back.get() + 18), pixels);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  EXPECT_EQ(GdiLiveObjectCount(), objects);
  EXPECT_EQ(GdiLiveContextCount(), contexts);
}

TEST(DeviceBitmaps, PaletteDeviceWithoutAPaletteReadsThroughTheSystemPalette) {
  GdiDeviceCaps caps = GdiScreenCaps();
  // RC_PALETTE makes the test device a palette device, and the conversions are given no palette of
  // their own.
  caps.rasterCaps |= RC_PALETTE;
  HDC device = GdiCreateTestContext(2, 2, caps);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(GetSystemPaletteEntries(device, 0, 256, nullptr), 256u);
  const std::size_t objects = GdiLiveObjectCount();
  const Bytes pixels = {9, 8, 7};
  ZorvexStatus status = 0;
  HBITMAP bitmap = zorvex::PixelsToBitmap(pixels.data(), 1, 1, nullptr, device, &status);
  ASSERT_NE(bitmap, nullptr);
  std::int32_t w = 0, h = 0;
  OwnedBlock back(zorvex::BitmapToPixels(bitmap, &w, &h, device, nullptr, &status));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Bytes(back.get(), back.get() + 3), pixels);
  DeleteObject(bitmap);
  EXPECT_EQ(GdiLiveObjectCount(), objects) << "the palette built from the system palette is deleted";
  DeleteDC(device);
}

TEST(DeviceBitmaps, CapabilityAndDeviceFailures) {
  const Bytes pixels = {1, 2, 3};
  GdiDeviceCaps noDib = GdiScreenCaps();
  // Without RC_DI_BITMAP the device cannot take device-independent bits, so both directions fail
  // with ZorvexStatusNoCapability.
  noDib.rasterCaps &= ~RC_DI_BITMAP;
  HDC device = GdiCreateTestContext(1, 1, noDib);
  ZorvexStatus status = 0;
  EXPECT_EQ(zorvex::PixelsToBitmap(pixels.data(), 1, 1, nullptr, device, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoCapability);
  std::int32_t w = 7, h = 7;
  status = 0;
  EXPECT_EQ(zorvex::BitmapToPixels(nullptr, &w, &h, device, nullptr, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoCapability);
  // The failed read still writes 0 into both sizes, which were set to 7 first.
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  status = 0;
  EXPECT_EQ(zorvex::BitmapToPixels(nullptr, &w, &h, nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoCapability) << "a missing context fails the same way";
  DeleteDC(device);

  GdiDeviceLimits limits;
  // The device is capable but refuses to create bitmaps, which gives ZorvexStatusNoDibBitmap.
  limits.refuseBitmapCreation = true;
  device = GdiCreateTestContext(1, 1, GdiScreenCaps(), limits);
  status = 0;
  EXPECT_EQ(zorvex::PixelsToBitmap(pixels.data(), 1, 1, nullptr, device, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusNoDibBitmap);
  DeleteDC(device);

  HBITMAP bitmap = zorvex::PixelsToBitmap(pixels.data(), 1, 1, nullptr, nullptr, &status);
  ASSERT_NE(bitmap, nullptr);
  status = 0;
  // Asked for the bits of a null bitmap, BitmapToPackedDib fails with ZorvexStatusGetBitsFailed.
  EXPECT_EQ(zorvex::BitmapToPackedDib(nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, ZorvexStatusGetBitsFailed);
  DeleteObject(bitmap);
}

}  // namespace
