// Bitmaps carried by records of both players, with headers whose counts run past the record.
// Each record is the last bytes of a file with no end record, so a read past the record
// leaves the file's block and the sanitizer build reports it.
#include "platform/metafile/Dib.h"
#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/WmfPlayer.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>

using namespace metafile;
using namespace metafile::testing;

namespace {

constexpr QRgb kGrey = 0xFF808080;

QImage PlayWmfBytes(const Bytes& data)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(kGrey);
    WmfFile file;
    EXPECT_TRUE(ParseWmf(std::span<const BYTE>(data.data(), data.size()), file));
    QPainter painter(&image);
    PlayWmf(file, painter, QRectF(0, 0, 32, 32));
    return image;
}

QImage PlayEmfBytes(const Bytes& data)
{
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(kGrey);
    EmfFile file;
    EXPECT_TRUE(ParseEmf(std::span<const BYTE>(data.data(), data.size()), file));
    QPainter painter(&image);
    PlayEmf(file, painter, QRectF(0, 0, 32, 32));
    return image;
}

// A 40-byte information header followed by `rest`.
Bytes InfoHeader(std::uint32_t headerSize, std::int32_t width, std::int32_t height, int bitCount,
                 std::uint32_t compression, std::uint32_t coloursUsed, const Bytes& rest = {})
{
    Bytes b;
    Put32(b, headerSize);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bitCount));
    Put32(b, compression);
    for (int i = 0; i < 3; ++i)
        Put32(b, 0); // image size, resolutions
    Put32(b, coloursUsed);
    Put32(b, 0);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

struct HostileDib {
    const char* name;
    Bytes dib;
};

// Headers the decoder must refuse: every one of them names something the record does not
// hold (the partial-scan records below ask for every row).
std::vector<HostileDib> HostileDibs()
{
    return {
        {"JPEG at depth 0 with a colour count past the record", InfoHeader(40, 1, 1, 0, 4, 0x10000000)},
        {"PNG at depth 0 with the largest colour count", InfoHeader(40, 1, 1, 0, 5, 0xFFFFFFFF, Bytes(8, 0))},
        {"8 bits with a colour count past the record", InfoHeader(40, 2, 2, 8, 0, 0x40000000, Bytes(12, 0))},
        {"8 bits whose default table is missing", InfoHeader(40, 1, 1, 8, 0, 0, Bytes(8, 0))},
        {"4 bits, run-length, whose table is cut", InfoHeader(40, 4, 4, 4, 2, 16, Bytes(20, 0))},
        {"header size past the record", InfoHeader(0x7FFFFFFF, 1, 1, 24, 0, 0, Bytes(4, 0))},
        {"header size 124 in 40 bytes", InfoHeader(124, 1, 1, 24, 0, 0)},
        {"core header whose table is missing", [] {
             Bytes b;
             Put32(b, 12);
             for (std::uint32_t v : {1u, 1u, 1u, 8u}) // width, height, planes, bits
                 Put16(b, v);
             b.resize(16, 0);
             return b;
         }()},
        {"bit fields without their masks", InfoHeader(40, 1, 1, 32, 3, 0)},
        {"alpha bit fields with a mask cut", InfoHeader(40, 1, 1, 32, 6, 0, Bytes(14, 0))},
        {"rows past the record", InfoHeader(40, 1000, 1000, 24, 0, 0, Bytes(16, 0))},
        {"one row wider than the record", InfoHeader(40, 0x01FFFFFF, 1, 32, 0, 0, Bytes(16, 0))},
        {"bottom row of a tall picture past the record", InfoHeader(40, 1, -0x01FFFFFF, 1, 0, 2, Bytes(16, 0))},
    };
}

// The same bytes with a header size no decoder accepts: the record as if it had no usable bitmap.
Bytes Refused(Bytes dib)
{
    Set32(dib, 0, 0);
    return dib;
}

Bytes Words(std::initializer_list<int> values, const Bytes& dib)
{
    Bytes p;
    for (int v : values)
        Put16(p, static_cast<std::uint32_t>(v) & 0xFFFF);
    p.insert(p.end(), dib.begin(), dib.end());
    return p;
}

struct WmfPath {
    const char* name;
    std::uint16_t function;
    std::function<Bytes(const Bytes&)> params;
};

const WmfPath kWmfPaths[] = {
    {"DIBBITBLT", 0x0940, [](const Bytes& d) { return Words({0x0020, 0x00CC, 0, 0, 1, 1, 0, 0}, d); }},
    {"DIBSTRETCHBLT", 0x0B41, [](const Bytes& d) { return Words({0x0020, 0x00CC, 1, 1, 0, 0, 10, 10, 0, 0}, d); }},
    {"STRETCHDIB", 0x0F43, [](const Bytes& d) { return Words({0x0020, 0x00CC, 0, 1, 1, 0, 0, 10, 10, 0, 0}, d); }},
    {"STRETCHDIB, palette indices", 0x0F43,
     [](const Bytes& d) { return Words({0x0020, 0x00CC, 1, 1, 1, 0, 0, 10, 10, 0, 0}, d); }},
    {"SETDIBTODEV", 0x0D33, [](const Bytes& d) { return Words({0, 0xFFFF, 0, 0, 0, 1, 1, 0, 0}, d); }},
    {"DIBCREATEPATTERNBRUSH", 0x0142, [](const Bytes& d) { return Words({5, 0}, d); }},
    {"DIBCREATEPATTERNBRUSH, palette indices", 0x0142, [](const Bytes& d) { return Words({5, 1}, d); }},
};

Bytes WmfWithLastRecord(const WmfPath& path, const Bytes& dib)
{
    WmfBuilder b;
    b.window(0, 0, 10, 10);
    b.raw(path.function, path.params(dib));
    return b.build(false);
}

TEST(PackedDibRecords, WmfPathsRefuseCountsPastTheRecord)
{
    for (const WmfPath& path : kWmfPaths) {
        for (const HostileDib& c : HostileDibs()) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            const QImage hostile = PlayWmfBytes(WmfWithLastRecord(path, c.dib));
            EXPECT_TRUE(hostile == PlayWmfBytes(WmfWithLastRecord(path, Refused(c.dib))));
        }
    }
}

// Fixed parts of the enhanced records, then the bitmap; `at` is where the bitmap starts.
Bytes EmfFields(std::size_t fixedSize, std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields)
{
    Bytes p(fixedSize - 8, 0);
    for (const auto& [offset, value] : fields)
        Set32(p, offset - 8, value);
    return p;
}

struct EmfPath {
    const char* name;
    std::uint32_t type;
    std::size_t fixedSize;
    std::size_t offBmiAt; // offBmi, cbBmi, offBits, cbBits follow
    std::initializer_list<std::pair<std::size_t, std::uint32_t>> fields;
};

constexpr std::uint32_t kSrcCopy = 0x00CC0020;

const EmfPath kEmfPaths[] = {
    {"BITBLT", 76, 100, 84, {{32, 10}, {36, 10}, {40, kSrcCopy}}},
    {"STRETCHBLT", 77, 108, 84, {{32, 10}, {36, 10}, {40, kSrcCopy}, {100, 1}, {104, 1}}},
    {"STRETCHDIBITS", 81, 80, 48, {{40, 1}, {44, 1}, {68, kSrcCopy}, {72, 10}, {76, 10}}},
    {"STRETCHDIBITS, palette indices", 81, 80, 48, {{40, 1}, {44, 1}, {64, 1}, {68, kSrcCopy}, {72, 10}, {76, 10}}},
    {"SETDIBITSTODEVICE", 80, 76, 48, {{40, 1}, {44, 1}, {72, 0xFFFFFFFF}}},
    {"ALPHABLEND", 114, 108, 84, {{32, 10}, {36, 10}, {40, 0x01FF0000}, {100, 1}, {104, 1}}},
    {"TRANSPARENTBLT", 116, 108, 84, {{32, 10}, {36, 10}, {100, 1}, {104, 1}}},
    {"MASKBLT, source", 78, 128, 84, {{32, 10}, {36, 10}, {40, kSrcCopy}}},
    {"CREATEDIBPATTERNBRUSHPT", 94, 32, 16, {{8, 1}}},
    {"CREATEMONOBRUSH", 93, 32, 16, {{8, 1}}},
};

// The bitmap's header and table are the whole blob; its rows are the blob after the
// 40-byte header (they overlap, as a hostile file may make them).
Bytes EmfWithLastRecord(const EmfPath& path, const Bytes& dib)
{
    Bytes p = EmfFields(path.fixedSize, path.fields);
    const auto at = static_cast<std::uint32_t>(path.fixedSize);
    const auto size = static_cast<std::uint32_t>(dib.size());
    Set32(p, path.offBmiAt - 8, at);
    Set32(p, path.offBmiAt - 4, size);
    Set32(p, path.offBmiAt, at + 40);
    Set32(p, path.offBmiAt + 4, size > 40 ? size - 40 : 0);
    p.insert(p.end(), dib.begin(), dib.end());
    while (p.size() % 4)
        p.push_back(0);
    EmfBuilder b(320, 320, 1000, 1000, 100, 100);
    b.record(path.type, p);
    return b.build(false);
}

// A MASKBLT whose source is a good bitmap and whose mask is the hostile one, last.
Bytes EmfMaskBlt(const Bytes& mask)
{
    const Bytes source = PackedDib(1, 1, 24, {0xFF0000});
    Bytes p = EmfFields(128, {{32, 10}, {36, 10}, {40, kSrcCopy}});
    const auto sourceAt = std::uint32_t{128};
    const auto maskAt = static_cast<std::uint32_t>(sourceAt + source.size());
    const auto maskSize = static_cast<std::uint32_t>(mask.size());
    for (const auto& [field, value] :
         {std::pair<std::size_t, std::uint32_t>{84, sourceAt}, {88, 40}, {92, sourceAt + 40}, {96, 4},
          {112, maskAt}, {116, maskSize}, {120, maskAt + 40}, {124, maskSize > 40 ? maskSize - 40 : 0}})
        Set32(p, field - 8, value);
    p.insert(p.end(), source.begin(), source.end());
    p.insert(p.end(), mask.begin(), mask.end());
    while (p.size() % 4)
        p.push_back(0);
    EmfBuilder b(320, 320, 1000, 1000, 100, 100);
    b.record(78, p);
    return b.build(false);
}

TEST(PackedDibRecords, EmfPathsRefuseCountsPastTheRecord)
{
    for (const EmfPath& path : kEmfPaths) {
        for (const HostileDib& c : HostileDibs()) {
            SCOPED_TRACE(std::string(path.name) + ": " + c.name);
            const QImage hostile = PlayEmfBytes(EmfWithLastRecord(path, c.dib));
            EXPECT_TRUE(hostile == PlayEmfBytes(EmfWithLastRecord(path, Refused(c.dib))));
        }
    }
    for (const HostileDib& c : HostileDibs()) {
        SCOPED_TRACE(std::string("MASKBLT, mask: ") + c.name);
        EXPECT_TRUE(PlayEmfBytes(EmfMaskBlt(c.dib)) == PlayEmfBytes(EmfMaskBlt(Refused(c.dib))));
    }
}

// Whatever the header says, what it accepts lies inside the bytes it was given.
TEST(PackedDibRecords, AcceptedHeadersFitTheirBlock)
{
    for (const HostileDib& c : HostileDibs()) {
        for (std::uint32_t usage : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + (usage ? ", palette indices" : ""));
            const std::span<const BYTE> block(c.dib.data(), c.dib.size());
            DibHeader h;
            if (!ReadDibHeader(block, usage, h))
                continue;
            EXPECT_LE(h.tableOffset + std::uint64_t{h.tableEntries} * h.tableEntrySize, block.size());
            EXPECT_LE(h.packedBitsOffset, block.size());
            EXPECT_TRUE(DecodePackedDib(block, DibDecodeOptions{usage}).isNull());
        }
    }
}

// The file that showed the fault: a DIBSTRETCHBLT whose JPEG header at depth 0 names
// 0x10000000 colours, and no end record.
TEST(PackedDibRecords, JpegHeaderWithAHugeColourCountIsRefused)
{
    WmfBuilder b;
    b.words(0x0B41, {0x0020, 0x00CC, 1, 1, 0, 0, 10, 10, 0, 0});
    Bytes data = b.build(false);
    const Bytes header = InfoHeader(40, 1, 1, 0, 4, 0x10000000);
    // The builder made a record of the ten words; the header joins it.
    data.insert(data.end(), header.begin(), header.end());
    Set32(data, 18, 33);              // record size in words
    Set32(data, 6, 84 / 2);           // file size in words
    Set32(data, 12, 33);              // largest record
    ASSERT_EQ(data.size(), 84u);

    WmfFile file;
    ASSERT_TRUE(ParseWmf(std::span<const BYTE>(data.data(), data.size()), file));
    ASSERT_EQ(file.records.size(), 1u);
    EXPECT_EQ(file.records[0].paramsSize, 60u);
    const QImage image = PlayWmfBytes(data);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixel(x, y), kGrey) << x << "," << y;
}

} // namespace
