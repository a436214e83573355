#include "platform/metafile/EmfParser.h"

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/RecordTypes.h"

namespace metafile {

namespace {

EmfRect ReadRect(const ByteReader& in, std::size_t offset)
{
    return EmfRect{in.i32(offset), in.i32(offset + 4), in.i32(offset + 8), in.i32(offset + 12)};
}

} // namespace

bool ReadEmfHeader(std::span<const BYTE> data, EmfHeader& out)
{
    out = EmfHeader{};
    const ByteReader in(data);
    if (!in.has(0, kEmfMinHeaderSize) || in.u32(0) != emf::Header)
        return false;
    const DWORD size = in.u32(4);
    if (size < kEmfMinHeaderSize || !in.has(0, size) || in.u32(40) != emf::kSignature)
        return false;
    out.size = size;
    out.bounds = ReadRect(in, 8);
    out.frame = ReadRect(in, 24);
    out.signature = in.u32(40);
    out.version = in.u32(44);
    out.bytes = in.u32(48);
    out.records = in.u32(52);
    out.handles = in.u16(56);
    out.descriptionChars = in.u32(60);
    out.descriptionOffset = in.u32(64);
    out.paletteEntries = in.u32(68);
    out.devicePixelsX = in.i32(72);
    out.devicePixelsY = in.i32(76);
    out.deviceMillimetresX = in.i32(80);
    out.deviceMillimetresY = in.i32(84);
    // The later fields exist only when the header record is long enough to hold them and
    // they do not overlap the description that may follow the short header.
    const auto fits = [&](std::size_t end) {
        return size >= end && (out.descriptionOffset == 0 || out.descriptionOffset >= end);
    };
    if (fits(100)) {
        out.pixelFormatSize = in.u32(88);
        out.pixelFormatOffset = in.u32(92);
        out.openGL = in.u32(96);
    }
    if (fits(kEmfFullHeaderSize)) {
        out.deviceMicrometresX = in.i32(100);
        out.deviceMicrometresY = in.i32(104);
    }
    return true;
}

bool ParseEmf(std::span<const BYTE> data, EmfFile& out)
{
    out = EmfFile{};
    if (!ReadEmfHeader(data, out.header))
        return false;
    out.bytes.assign(data.begin(), data.end());
    const ByteReader all(out.bytes);
    std::size_t pos = 0;
    while (true) {
        if (!all.has(pos, kEmfRecordHeaderSize)) {
            out.truncated = pos != all.size();
            break;
        }
        const DWORD type = all.u32(pos);
        const std::uint64_t size = all.u32(pos + 4);
        // A record is at least its own header and keeps the 4-byte alignment that every
        // offset inside it relies on.
        if (size < kEmfRecordHeaderSize || size % 4 != 0 || !all.has(pos, size)) {
            out.truncated = true;
            break;
        }
        out.records.push_back(EmfRecord{type, pos, static_cast<std::size_t>(size)});
        pos += static_cast<std::size_t>(size);
        if (type == emf::Eof)
            break;
    }
    return true;
}

} // namespace metafile
