/*
 * Turns device-independent bitmaps from metafile records into premultiplied ARGB QImages.
 * ReadDibHeader checks a core or info header, fills in colour masks and works out where the colour
 * table and the pixel bits begin. DecodeDib then reads the table and hands off to one of three
 * paths: embedded JPEG or PNG decoding, run-length decoding, or unpacking uncompressed rows with
 * DecodeRow. DecodePackedDib takes one buffer holding header, table and bits, and splits it at the
 * offset the header reader computed. Sizes are checked against the data before any pixels are
 * read.
 */
#include "platform/metafile/Dib.h"

#include "platform/metafile/ByteReader.h"

#include <bit>

namespace metafile {

namespace {

constexpr DWORD kCoreHeaderSize = 12;
constexpr DWORD kInfoHeaderSize = 40;
constexpr DWORD kLargestHeaderSize = 124;

enum Compression : DWORD {
    CompressionRgb = 0,
    CompressionRle8 = 1,
    CompressionRle4 = 2,
    CompressionBitfields = 3,
    CompressionJpeg = 4,
    CompressionPng = 5,
    CompressionAlphaBitfields = 6,
};

constexpr QRgb kTransparent = 0;

QRgb Opaque(int r, int g, int b)
{
    return qRgba(r, g, b, 255);
}

// One channel of a bit-field pixel, widened to 8 bits.
struct Channel {
    DWORD mask = 0;
    int shift = 0;
    std::uint64_t max = 0;

    // The shift drops the mask's trailing zeros, and max keeps only its lowest run of ones. For
    // 0x7C00 the shift is 10 and max is 31, so the channel is 5 bits wide. For 0x0D (binary 1101)
    // the shift is 0 and max is 1, because the run stops at the first hole.
    explicit Channel(DWORD m) : mask(m)
    {
        if (mask == 0)
            return;
        shift = std::countr_zero(mask);
        max = (std::uint64_t{mask} >> shift);
        // A mask with holes is treated as the run of its lowest bits.
        const int width = std::countr_one(static_cast<DWORD>(max));
        max = (std::uint64_t{1} << width) - 1;
    }
    // Scales the channel's raw value from 0..max to 0..255, rounding to nearest. With max 31, a
    // raw 31 gives (7905+15)/31 = 255, and a raw 16 gives 4095/31 = 132.
    int value(DWORD pixel) const
    {
        if (mask == 0)
            return 0;
        const std::uint64_t v = (std::uint64_t{pixel} >> shift) & max;
        return static_cast<int>((v * 255 + max / 2) / max);
    }
};

// A table is built only for 1- to 8-bit pixels, and it never holds more than 2^bitCount entries.
// Two-byte entries are indices into the caller's palette; an index the palette lacks becomes
// opaque black. Other entries are stored as blue, green, red bytes, which is why they are read in
// reverse.
std::vector<QRgb> ReadColourTable(const ByteReader& in, const DibHeader& h, const DibDecodeOptions& options)
{
    std::vector<QRgb> table;
    if (h.bitCount == 0 || h.bitCount > 8)
        return table;
    const std::size_t usable = std::min<std::size_t>(h.tableEntries, std::size_t{1} << h.bitCount);
    table.reserve(usable);
    for (std::size_t i = 0; i < usable; ++i) {
        const std::size_t at = h.tableOffset + i * h.tableEntrySize;
        if (h.tableEntrySize == 2) {
            const WORD index = in.u16(at);
            const bool known = options.palette && index < options.palette->size();
            // OR-ing in 0xFF000000 forces a palette colour to full alpha.
            table.push_back(known ? ((*options.palette)[index] | 0xFF000000u) : Opaque(0, 0, 0));
        } else {
            table.push_back(Opaque(in.u8(at + 2), in.u8(at + 1), in.u8(at)));
        }
    }
    return table;
}

// A pixel index past the end of a short table gives opaque black instead of reading beyond the
// table.
QRgb TableColour(const std::vector<QRgb>& table, unsigned index)
{
    return index < table.size() ? table[index] : Opaque(0, 0, 0);
}

// Indexed formats put the leftmost pixel in the most significant bits of a byte. For 1-bit pixels,
// x = 10 reads byte 1 shifted right by 7 - 2 = 5. Sixteen- and 32-bit pixels are assembled
// little-endian before the masks are applied. 24-bit pixels are stored blue, green, red.
void DecodeRow(const BYTE* row, const DibHeader& h, const std::vector<QRgb>& table,
               const Channel* channels, bool keepAlpha, QRgb* out)
{
    const std::int32_t width = h.width;
    switch (h.bitCount) {
    case 1:
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = TableColour(table, (row[x >> 3] >> (7 - (x & 7))) & 1);
        break;
    case 2:
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = TableColour(table, (row[x >> 2] >> (6 - 2 * (x & 3))) & 3);
        break;
    case 4:
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = TableColour(table, (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4));
        break;
    case 8:
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = TableColour(table, row[x]);
        break;
    case 16:
        for (std::int32_t x = 0; x < width; ++x) {
            const DWORD px = static_cast<DWORD>(row[2 * x] | (row[2 * x + 1] << 8));
            out[x] = Opaque(channels[0].value(px), channels[1].value(px), channels[2].value(px));
        }
        break;
    case 24:
        for (std::int32_t x = 0; x < width; ++x)
            out[x] = Opaque(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        break;
    case 32:
        for (std::int32_t x = 0; x < width; ++x) {
            const BYTE* p = row + 4 * x;
            const DWORD px = static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
                             (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
            int r = channels[0].value(px);
            int g = channels[1].value(px);
            int b = channels[2].value(px);
            if (!keepAlpha) {
                out[x] = Opaque(r, g, b);
                continue;
            }
            // With no alpha mask, alpha comes straight from the fourth byte of the pixel.
            const int a = channels[3].mask ? channels[3].value(px) : p[3];
            // Premultiplied data must not exceed its alpha.
            r = std::min(r, a);
            g = std::min(g, a);
            b = std::min(b, a);
            out[x] = qRgba(r, g, b, a);
        }
        break;
    default:
        break;
    }
}

// Run-length data: pairs of (count, value) or escapes. Rows are bottom-up; every write is
// checked against the picture, every read against the data.
QImage DecodeRle(std::span<const BYTE> bits, const DibHeader& h, const std::vector<QRgb>& table)
{
    QImage image(h.width, h.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Pixels that no run writes, such as those skipped by a delta or an early end of line, stay
    // transparent.
    image.fill(kTransparent);
    const bool four = h.compression == CompressionRle4;
    std::int64_t x = 0;
    std::int64_t y = 0; // counted from the bottom row
    std::size_t pos = 0;
    // Writes only inside the picture but always advances x, so a pixel outside the picture is
    // skipped and the next one still lands in its proper column. The row is flipped because y is
    // counted from the bottom.
    const auto put = [&](unsigned index) {
        if (x < h.width && y < h.height) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(h.height - 1 - y)));
            line[x] = TableColour(table, index);
        }
        ++x;
    };
    // Every code is a pair of bytes, so the loop stops when fewer than two remain or the rows are
    // used up.
    while (pos + 1 < bits.size() && y < h.height) {
        const unsigned count = bits[pos];
        const unsigned value = bits[pos + 1];
        pos += 2;
        if (count > 0) {
            // Pixels beyond the row are dropped; a run cannot spill onto the next row.
            for (unsigned i = 0; i < count && x < h.width; ++i)
                put(four ? ((i & 1) ? (value & 0x0F) : (value >> 4)) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (pos + 1 >= bits.size())
                break;
            // A delta moves right by the first byte and up by the second, because rows are counted
            // from the bottom.
            x += bits[pos];
            y += bits[pos + 1];
            pos += 2;
        } else { // absolute run of `value` pixels, padded to a 16-bit boundary
            // RLE4 packs two pixels per byte, and the run is padded to an even byte count. For
            // example, five pixels take 3 bytes plus 1 pad, so pos advances by 4.
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            if (bytes > bits.size() - pos)
                break;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned index = four ? ((i & 1) ? (bits[pos + i / 2] & 0x0F) : (bits[pos + i / 2] >> 4))
                                            : bits[pos + i];
                if (x >= h.width)
                    break;
                put(index);
            }
            pos += bytes + (bytes & 1);
        }
    }
    return image;
}

QImage DecodeEmbedded(std::span<const BYTE> bits, const DibHeader& h)
{
    // The size is capped because fromData takes an int length. The decoded image must also stay
    // within the same pixel limit that headers are checked against.
    if (bits.empty() || bits.size() > static_cast<std::size_t>(INT32_MAX))
        return {};
    QImage image = QImage::fromData(bits.data(), static_cast<int>(bits.size()),
                                    h.compression == CompressionPng ? "PNG" : "JPEG");
    if (image.isNull() || static_cast<std::uint64_t>(image.width()) * image.height() > kMaxDibPixels)
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Returns false on any header it cannot use, leaving out reset to its defaults. Core headers (12
// bytes) have 16-bit sizes and 3-byte table entries. Info headers (40 to 124 bytes) have signed
// 32-bit sizes and 4-byte entries.
bool ReadDibHeader(std::span<const BYTE> info, std::uint32_t usage, DibHeader& out)
{
    out = DibHeader{};
    const ByteReader in(info);
    const DWORD headerSize = in.u32(0);
    if (!in.has(0, headerSize))
        return false;
    out.headerSize = headerSize;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (headerSize == kCoreHeaderSize) {
        width = in.u16(4);
        height = in.u16(6);
        out.bitCount = in.u16(10);
        out.tableEntrySize = 3;
    } else if (headerSize >= kInfoHeaderSize && headerSize <= kLargestHeaderSize) {
        width = in.i32(4);
        height = in.i32(8);
        out.bitCount = in.u16(14);
        out.compression = in.u32(16);
        out.colorsUsed = in.u32(32);
        out.tableEntrySize = 4;
    } else {
        return false;
    }
    if (height < 0) {
        out.topDown = true;
        height = -height; // 64-bit, so the most negative 32-bit height cannot overflow
    }
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        return false;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxDibPixels)
        return false;
    out.width = static_cast<std::int32_t>(width);
    out.height = static_cast<std::int32_t>(height);

    switch (out.bitCount) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
        break;
    case 0: // only meaningful with embedded JPEG or PNG data
        if (out.compression != CompressionJpeg && out.compression != CompressionPng)
            return false;
        break;
    default:
        return false;
    }
    switch (out.compression) {
    case CompressionRgb:
    case CompressionJpeg:
    case CompressionPng:
        break;
    case CompressionRle8:
        // Run-length data is decoded bottom-up only, so top-down RLE headers are rejected.
        if (out.bitCount != 8 || out.topDown)
            return false;
        break;
    case CompressionRle4:
        if (out.bitCount != 4 || out.topDown)
            return false;
        break;
    case CompressionBitfields:
    case CompressionAlphaBitfields:
        if (out.bitCount != 16 && out.bitCount != 32)
            return false;
        out.hasMasks = true;
        break;
    default:
        return false;
    }

    std::size_t afterHeader = headerSize;
    if (out.hasMasks) {
        const std::size_t maskCount = out.compression == CompressionAlphaBitfields ? 4 : 3;
        // Short headers keep the masks right after themselves; longer ones inside.
        const std::size_t maskAt = headerSize >= kInfoHeaderSize + 4 * maskCount ? kInfoHeaderSize : headerSize;
        if (!in.has(maskAt, 4 * maskCount))
            return false;
        for (std::size_t i = 0; i < maskCount; ++i)
            out.masks[i] = in.u32(maskAt + 4 * i);
        if (maskAt == headerSize)
            afterHeader += 4 * maskCount;
    } else if (out.bitCount == 16) {
        // Without explicit masks, 16-bit pixels are 5-5-5 and 32-bit pixels are 8-8-8 with no
        // alpha mask.
        out.masks[0] = 0x7C00;
        out.masks[1] = 0x03E0;
        out.masks[2] = 0x001F;
    } else if (out.bitCount == 32) {
        out.masks[0] = 0x00FF0000;
        out.masks[1] = 0x0000FF00;
        out.masks[2] = 0x000000FF;
    }

    const bool indexed = out.bitCount >= 1 && out.bitCount <= 8;
    // Usage 1 makes each table entry a 16-bit palette index.
    if (usage == 1 && indexed)
        out.tableEntrySize = 2;
    std::uint64_t entries = out.colorsUsed;
    // A zero count means a full table; for 8 bits that is 256 entries, or 1024 bytes with 4-byte
    // entries.
    if (entries == 0 && indexed)
        entries = std::uint64_t{1} << out.bitCount;
    // Embedded JPEG or PNG data follows the header directly: any colour count is ignored.
    if (out.bitCount == 0)
        entries = 0;
    out.tableOffset = afterHeader;
    // The table must be present in full; it is never longer than the data that holds it.
    const std::uint64_t tableBytes = entries * out.tableEntrySize;
    if (indexed && !in.has(afterHeader, tableBytes))
        return false;
    if (out.bitCount > 8 && !in.has(afterHeader, tableBytes))
        entries = 0; // a stray count on a true-colour bitmap has no table to skip
    out.tableEntries = static_cast<std::size_t>(entries);
    out.packedBitsOffset = afterHeader + static_cast<std::size_t>(entries * out.tableEntrySize);
    return true;
}

// A negative rowsOverride leaves the height alone, zero yields an empty image, and a positive
// value limits how many rows are decoded.
QImage DecodeDib(std::span<const BYTE> info, std::span<const BYTE> bits, const DibDecodeOptions& options)
{
    DibHeader h;
    if (!ReadDibHeader(info, options.usage, h))
        return {};
    const ByteReader in(info);
    const std::vector<QRgb> table = ReadColourTable(in, h, options);

    if (h.compression == CompressionJpeg || h.compression == CompressionPng)
        return DecodeEmbedded(bits, h);
    if (options.rowsOverride >= 0) {
        if (options.rowsOverride == 0)
            return {};
        h.height = std::min(h.height, options.rowsOverride);
    }
    if (h.compression == CompressionRle8 || h.compression == CompressionRle4)
        return DecodeRle(bits, h, table);

    // Rows are padded to 4 bytes. A width of 10 at 24 bits gives (240 + 31) / 32 = 8 words, so
    // each row is 32 bytes.
    const std::uint64_t stride = ((std::uint64_t{static_cast<std::uint32_t>(h.width)} * h.bitCount + 31) / 32) * 4;
    const std::uint64_t needed = stride * static_cast<std::uint64_t>(h.height);
    if (needed > bits.size())
        return {};
    QImage image(h.width, h.height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    const Channel channels[4] = {Channel(h.masks[0]), Channel(h.masks[1]), Channel(h.masks[2]), Channel(h.masks[3])};
    const bool keepAlpha = options.keepAlpha && h.bitCount == 32;
    for (std::int32_t row = 0; row < h.height; ++row) {
        const BYTE* src = bits.data() + stride * static_cast<std::uint64_t>(row);
        // Bottom-up data stores the bottom row first, so source row 0 goes to the last scan line.
        const int line = h.topDown ? row : h.height - 1 - row;
        DecodeRow(src, h, table, channels, keepAlpha, reinterpret_cast<QRgb*>(image.scanLine(line)));
    }
    return image;
}

// The header is read here only to find where the bits begin. DecodeDib reads it again from the
// first part, which holds both the header and the table.
QImage DecodePackedDib(std::span<const BYTE> packed, const DibDecodeOptions& options)
{
    DibHeader h;
    if (!ReadDibHeader(packed, options.usage, h))
        return {};
    if (h.packedBitsOffset > packed.size())
        return {};
    return DecodeDib(packed.first(h.packedBitsOffset), packed.subspan(h.packedBitsOffset), options);
}

} // namespace metafile
