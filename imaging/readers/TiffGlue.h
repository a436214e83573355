// The TIFF reader's link to libtiff: client procedures over a ZorvexSource and the process-wide
// warning and error handlers that write libtiff's messages to the debug output.
#pragma once

#include "imaging/RowConvert.h"
#include "imaging/Source.h"

#include <memory>

#include <tiffio.h>

namespace zorvex {

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
// Closed exactly once, whichever way the call leaves.
using OwnedTiff = std::unique_ptr<TIFF, TiffCloser>;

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
