// Enhanced metafile (EMF) structure: the header record and the record list, every size
// checked against the data before a record is accepted.
#pragma once

#include "platform/kernel/Types.h"

#include <cstdint>
#include <span>
#include <vector>

namespace metafile {

inline constexpr std::size_t kEmfRecordHeaderSize = 8; // type (4) + size (4)
inline constexpr std::size_t kEmfMinHeaderSize = 88;   // up to and including the millimetres
inline constexpr std::size_t kEmfFullHeaderSize = 108; // with pixel format, OpenGL and micrometres

struct EmfRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};

struct EmfHeader {
    DWORD size = 0;
    EmfRect bounds;   // device units, inclusive
    EmfRect frame;    // hundredths of a millimetre, inclusive
    DWORD signature = 0;
    DWORD version = 0;
    DWORD bytes = 0;
    DWORD records = 0;
    WORD handles = 0;
    DWORD descriptionChars = 0;
    DWORD descriptionOffset = 0;
    DWORD paletteEntries = 0;
    std::int32_t devicePixelsX = 0;
    std::int32_t devicePixelsY = 0;
    std::int32_t deviceMillimetresX = 0;
    std::int32_t deviceMillimetresY = 0;
    DWORD pixelFormatSize = 0;
    DWORD pixelFormatOffset = 0;
    DWORD openGL = 0;
    std::int32_t deviceMicrometresX = 0;
    std::int32_t deviceMicrometresY = 0;
};

struct EmfRecord {
    DWORD type = 0;
    std::size_t offset = 0; // of the record's first byte
    std::size_t size = 0;   // whole record, header included
};

struct EmfFile {
    EmfHeader header;
    std::vector<BYTE> bytes;
    std::vector<EmfRecord> records; // the header record first
    bool truncated = false;

    // The whole record, its 8-byte header included (EMF offsets count from there).
    std::span<const BYTE> record(const EmfRecord& r) const
    {
        return std::span<const BYTE>(bytes).subspan(r.offset, r.size);
    }
};

// Parses an enhanced metafile. False when the data does not start with a valid header
// record; a damaged record list still parses, up to the damage.
bool ParseEmf(std::span<const BYTE> data, EmfFile& out);

// Reads just the header record; false when it is not an enhanced metafile.
bool ReadEmfHeader(std::span<const BYTE> data, EmfHeader& out);

} // namespace metafile
