// Device-independent bitmaps embedded in metafile records, decoded into QImages with every
// size, offset and count checked against the bytes the record actually holds.
#pragma once

#include "platform/kernel/Types.h"

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <span>
#include <vector>

namespace metafile {

// Above this many pixels an embedded bitmap is refused rather than allocated: it bounds
// the memory a single record can make the player take (run-length and compressed bitmaps
// can describe large pictures in a few bytes).
inline constexpr std::uint64_t kMaxDibPixels = std::uint64_t{1} << 25;

struct DibHeader {
    DWORD headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // always positive here; see topDown
    bool topDown = false;
    WORD bitCount = 0;
    DWORD compression = 0;
    DWORD colorsUsed = 0;
    // Where the colour table and masks start and how many entries the table holds.
    std::size_t tableOffset = 0;
    std::size_t tableEntries = 0;
    std::size_t tableEntrySize = 0; // 3 for the core header, 4 otherwise, 2 for palette indices
    bool hasMasks = false;
    DWORD masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    // Bytes from the start of the header to the first pixel row when the bitmap is packed.
    std::size_t packedBitsOffset = 0;
};

struct DibDecodeOptions {
    UINT usage = 0;                           // colour table of RGB entries (0) or palette indices (1)
    const std::vector<QRgb>* palette = nullptr; // resolves palette indices
    bool keepAlpha = false;                   // 32-bit pixels carry premultiplied alpha
    std::int32_t rowsOverride = -1;           // decode only this many rows (partial scans)
};

// Reads and checks the header and the colour-table layout; false when they do not fit or
// describe something unsupported.
bool ReadDibHeader(std::span<const BYTE> info, std::uint32_t usage, DibHeader& out);

// Decodes a bitmap whose header and colour table are in `info` and whose pixel rows are in
// `bits`. Returns a null image when anything is out of range. Pixels not set by run-length
// data are transparent; all others are opaque unless keepAlpha says otherwise.
QImage DecodeDib(std::span<const BYTE> info, std::span<const BYTE> bits, const DibDecodeOptions& options);

// The same for a packed bitmap: header, colour table and rows in one block.
QImage DecodePackedDib(std::span<const BYTE> packed, const DibDecodeOptions& options);

} // namespace metafile
