// Conversions between the library's pixel buffers and the GDI side: a PackedDib is a
// device-independent bitmap in one global block (40-byte header, colour table or masks,
// bottom-up rows padded to 4 bytes, blue-green-red). Each conversion is a library operation
// of its own; on failure it writes its status through `status` and returns null, having
// released everything it made.
#pragma once

#include "imaging/Zorvex.h"

namespace zorvex {

inline constexpr std::size_t kDibHeaderBytes = 40;

// Writes the header of a 24-bit bottom-up PackedDib of `imageBytes` row bytes at `dib`.
void WriteDib24Header(BYTE* dib, std::int32_t width, std::int32_t height, std::uint64_t imageBytes);

// A 24-bit bottom-up PackedDib of a 24-bit pixel buffer: status 5 for null pixels or a
// width or height that is not positive, 1 when the block cannot be had.
BYTE* PixelsToPackedDib(const BYTE* pixels, std::int32_t width, std::int32_t height,
                        ZorvexStatus* status);

// A device bitmap from a PackedDib for `dc` (the screen's when null), with `palette` selected
// and realised meanwhile: status 26 without RC_DI_BITMAP, 35 when it cannot be made.
HBITMAP PackedDibToBitmap(const BYTE* dib, HPALETTE palette, HDC dc, ZorvexStatus* status);

// The two steps above; the intermediate PackedDib is always released.
HBITMAP PixelsToBitmap(const BYTE* pixels, std::int32_t width, std::int32_t height,
                       HPALETTE palette, HDC dc, ZorvexStatus* status);

// A PackedDib of a device bitmap's pixels, read through the screen with `palette` (the
// default palette when null): status 1 (memory), 25 (pixels not read back).
BYTE* BitmapToPackedDib(HBITMAP bitmap, HPALETTE palette, ZorvexStatus* status);

// A 24-bit pixel buffer of an uncompressed or bit-field PackedDib: status 5 for a null or
// inconsistent block, 1 for memory.
BYTE* PackedDibToPixels(const BYTE* dib, std::int32_t* width, std::int32_t* height,
                        ZorvexStatus* status);

// A 24-bit pixel buffer of a device bitmap drawn for `dc`: status 26 when the context is
// missing or lacks RC_DI_BITMAP; on palette devices without a palette the system palette
// is used.
BYTE* BitmapToPixels(HBITMAP bitmap, std::int32_t* width, std::int32_t* height, HDC dc,
                     HPALETTE palette, ZorvexStatus* status);

}  // namespace zorvex
