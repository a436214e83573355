// Windows metafile (WMF) structure: the optional 22-byte placeable header, the 18-byte
// metafile header and the record list. Parsing only splits the bytes into records whose
// sizes have been checked against the data; what a record means is the player's concern.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace metafile {

inline constexpr DWORD kPlaceableKey = 0x9AC6CDD7;
inline constexpr std::size_t kPlaceableHeaderSize = 22;
inline constexpr std::size_t kWmfHeaderSize = 18;
inline constexpr std::size_t kWmfRecordHeaderSize = 6; // size in words (4) + function (2)

struct WmfPlaceable {
    DWORD key = 0;
    WORD handle = 0;
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    WORD unitsPerInch = 0;
    DWORD reserved = 0;
    WORD checksum = 0;
};

struct WmfRecord {
    WORD function = 0;
    std::size_t offset = 0;     // of the record's first byte in the metafile data
    std::size_t paramsSize = 0; // bytes after the 6-byte record header
};

struct WmfFile {
    bool placeable = false;
    WmfPlaceable placeableHeader;
    WORD type = 0;
    WORD version = 0;
    DWORD sizeWords = 0;
    WORD objectCount = 0;
    DWORD maxRecordWords = 0;
    // The metafile proper: header and records, without the placeable header.
    std::vector<BYTE> bytes;
    std::vector<WmfRecord> records;
    // Set when the record list ended on damage (a size past the end or below the minimum)
    // rather than on the end-of-file record.
    bool truncated = false;

    std::span<const BYTE> params(const WmfRecord& record) const
    {
        return std::span<const BYTE>(bytes).subspan(record.offset + kWmfRecordHeaderSize,
                                                    record.paramsSize);
    }
};

// Reads the placeable header at the start of `data`; false when the key is not there.
bool ReadPlaceableHeader(std::span<const BYTE> data, WmfPlaceable& out);

// Parses a Windows metafile, with or without the placeable header. False when the data is
// not a Windows metafile at all; a damaged record list still parses, up to the damage.
bool ParseWmf(std::span<const BYTE> data, WmfFile& out);

} // namespace metafile
