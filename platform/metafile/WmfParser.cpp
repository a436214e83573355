/*
 * Splits Windows metafile bytes into header fields and a list of size-checked records. ParseWmf
 * lets ReadPlaceableHeader recognise and strip the optional placeable header, checks the 18-byte
 * metafile header, copies the rest into WmfFile::bytes and walks the records by their word counts.
 * Record offsets are relative to that copy, which WmfFile::params later slices.
 */
#include "platform/metafile/WmfParser.h"

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/RecordTypes.h"

namespace metafile {

bool ReadPlaceableHeader(std::span<const BYTE> data, WmfPlaceable& out)
{
    const ByteReader in(data);
    // Only the key is checked; the box, units and checksum are stored exactly as read.
    if (!in.has(0, kPlaceableHeaderSize) || in.u32(0) != kPlaceableKey)
        return false;
    out.key = in.u32(0);
    out.handle = in.u16(4);
    out.left = in.i16(6);
    out.top = in.i16(8);
    out.right = in.i16(10);
    out.bottom = in.i16(12);
    out.unitsPerInch = in.u16(14);
    out.reserved = in.u32(16);
    out.checksum = in.u16(20);
    return true;
}

bool ParseWmf(std::span<const BYTE> data, WmfFile& out)
{
    // out is reset first, so no field from an earlier parse survives, even on a false return.
    out = WmfFile{};
    if (ReadPlaceableHeader(data, out.placeableHeader)) {
        out.placeable = true;
        data = data.subspan(kPlaceableHeaderSize);
    }
    const ByteReader in(data);
    if (!in.has(0, kWmfHeaderSize))
        return false;
    // Type 1 is a memory metafile, 2 a disk metafile; the header is always 9 words.
    const WORD type = in.u16(0);
    const WORD headerWords = in.u16(2);
    if ((type != 1 && type != 2) || headerWords != kWmfHeaderSize / 2)
        return false;
    out.type = type;
    out.version = in.u16(4);
    out.sizeWords = in.u32(6);
    out.objectCount = in.u16(10);
    out.maxRecordWords = in.u32(12);
    out.bytes.assign(data.begin(), data.end());

    const ByteReader all(out.bytes);
    std::size_t pos = kWmfHeaderSize;
    while (true) {
        if (!all.has(pos, kWmfRecordHeaderSize)) {
            // Files that stop right after their last record without an end record are
            // common enough; only a partial record header counts as damage.
            out.truncated = pos != all.size();
            break;
        }
        // The size is a 32-bit word count, and doubling it in 64 bits keeps a huge count from
        // wrapping. Example: 3 words is 6 bytes, a record that is only a header, with paramsSize
        // 0.
        const std::uint64_t words = all.u32(pos);
        const WORD function = all.u16(pos + 4);
        const std::uint64_t bytes = words * 2;
        // A size under 6 bytes, zero included, would not move pos past its own header, so it ends
        // the walk as damage.
        if (bytes < kWmfRecordHeaderSize || !all.has(pos, bytes)) {
            out.truncated = true;
            break;
        }
        // The end-of-file record is kept in the list, and the walk stops right after it.
        out.records.push_back(WmfRecord{function, pos, static_cast<std::size_t>(bytes - kWmfRecordHeaderSize)});
        pos += static_cast<std::size_t>(bytes);
        if (function == wmf::Eof)
            break;
    }
    return true;
}

} // namespace metafile
