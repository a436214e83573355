// The TIFF reader's link to libtiff: client procedures over a ZorvexSource and the process-wide
// warning and error handlers that write libtiff's messages to the debug output.
#pragma once

#include "imaging/RowConvert.h"
#include "imaging/Source.h"

#include <cstdint>
#include <memory>

#include <tiffio.h>

namespace zorvex {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
// Closed exactly once, whichever way the call leaves.
using OwnedTiff = std::unique_ptr<TIFF, TiffCloser>;

// The largest single block libtiff may take for a file of `sourceBytes` bytes. libtiff sizes
// its buffers (strips, tiles, tag arrays) from what the file declares; what they may hold
// is bounded by the file itself: no codec it offers makes more than about a thousand bytes
// of one (deflate's limit is 1032), and kTiffBlockFloor leaves room for rows of the widest
// pictures. A larger request fails inside libtiff as if memory were exhausted; nothing is
// ever above the library's own block limit.
inline constexpr std::uint64_t kTiffBlockFloor = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kTiffBlockBytesPerByte = 1024;
std::uint64_t TiffBlockLimit(std::uint64_t sourceBytes);

// Opens the TIFF at the source's current position for reading (null when libtiff refuses it);
// the handlers are installed on first use.
OwnedTiff OpenTiff(SourceRecord& record);

// For uncompressed tiled images, hands libtiff `buffer`, sized to exactly one tile, as its raw
// data buffer; other images are left alone. The buffer must stay alive while the handle reads.
// False when the buffer cannot be had.
bool FitRawBufferToTiles(TIFF* tiff, ByteScratch& buffer);

// The procedures as libtiff calls them, exposed for tests of the 64-bit to 32-bit mapping.
toff_t TiffSeekProc(thandle_t handle, toff_t offset, int whence);
toff_t TiffSizeProc(thandle_t handle);

}  // namespace zorvex
