/*
 * Checks that ParseWmf and ParseEmf split builder-made metafiles into header fields and records,
 * refuse bytes that are not a metafile of their kind, and keep the records that come before a
 * damaged one. Each test builds bytes with WmfBuilder or EmfBuilder and sometimes overwrites one
 * field with Set32 at a computed offset. It then parses through Span and checks the WmfFile or
 * EmfFile it gets back. A false return means refusal, while a true return with truncated set means
 * only the good records before the damage were kept.
 */
#include "platform/metafile/EmfParser.h"
#include "platform/metafile/WmfParser.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

#include <string>

using namespace metafile;
using namespace metafile::testing;

namespace {

// The view points into b's own storage and is valid only while b lives, which is why every test
// keeps its Bytes in a named local before parsing.
std::span<const BYTE> Span(const Bytes& b)
{
    return std::span<const BYTE>(b.data(), b.size());
}

TEST(WmfParser, SplitsRecordsOfAPlainMetafile)
{
    // window() emits two records before the rectangle, so the rectangle lands at index 2 and the
    // end record at index 3.
    const Bytes data = WmfBuilder().window(0, 0, 100, 50).rectangle(1, 2, 3, 4).build();
    WmfFile file;
    ASSERT_TRUE(ParseWmf(Span(data), file));
    EXPECT_FALSE(file.placeable);
    EXPECT_FALSE(file.truncated);
    EXPECT_EQ(file.type, 1);
    EXPECT_EQ(file.version, 0x0300);
    ASSERT_EQ(file.records.size(), 4u); // org, ext, rectangle, end
    EXPECT_EQ(file.records[2].function, 0x041B);
    // params gives the 8 bytes after the rectangle's record header, which is 14 bytes in all (see
    // the offset used in StopsAtDamagedRecords); the coordinates passed as (1, 2, 3, 4) are stored
    // last to first.
    const auto params = file.params(file.records[2]);
    ASSERT_EQ(params.size(), 8u);
    EXPECT_EQ(params[0], 4); // bottom comes first
    EXPECT_EQ(file.records[3].function, 0);
}

TEST(WmfParser, ReadsThePlaceableHeaderAndSkipsIt)
{
    // The arguments are the placeable box and units per inch; the negative left edge checks that
    // the sign survives parsing.
    const Bytes data = WmfBuilder().rectangle(0, 0, 10, 10).buildPlaceable(-5, 10, 1435, 730, 1440);
    WmfFile file;
    ASSERT_TRUE(ParseWmf(Span(data), file));
    ASSERT_TRUE(file.placeable);
    EXPECT_EQ(file.placeableHeader.key, kPlaceableKey);
    EXPECT_EQ(file.placeableHeader.left, -5);
    EXPECT_EQ(file.placeableHeader.top, 10);
    EXPECT_EQ(file.placeableHeader.right, 1435);
    EXPECT_EQ(file.placeableHeader.bottom, 730);
    EXPECT_EQ(file.placeableHeader.unitsPerInch, 1440);
    // file.bytes holds only the metafile behind the placeable header, so it is shorter than the
    // input by exactly that header.
    EXPECT_EQ(file.bytes.size(), data.size() - kPlaceableHeaderSize);
    // The rectangle plus the end record that build adds.
    EXPECT_EQ(file.records.size(), 2u);
}

TEST(WmfParser, RefusesWhatIsNotAWindowsMetafile)
{
    const std::string text = "This is a plain text file, not a picture.\n";
    // Each input must be refused on its own, and the streamed index names the one that was not.
    // The 17-byte case is one byte short of the 9-word (18-byte) header; the last case is 22 bytes
    // that start with the placeable key but carry no metafile after it.
    const std::vector<Bytes> inputs = {
        Bytes(text.begin(), text.end()),
        Bytes{},
        Bytes(17, 0),                         // shorter than the header
        [] { Bytes b = WmfBuilder().build(); b[0] = 3; return b; }(),  // type neither 1 nor 2
        [] { Bytes b = WmfBuilder().build(); b[2] = 10; return b; }(), // header size not 9 words
        [] { Bytes b(22, 0); Put32(b, 0); Set32(b, 0, 0x9AC6CDD7); return b; }(), // key, no body
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        WmfFile file;
        EXPECT_FALSE(ParseWmf(Span(inputs[i]), file)) << "input " << i;
    }
}

TEST(WmfParser, StopsAtDamagedRecords)
{
    struct Case {
        const char* name;
        std::uint32_t sizeWords; // of the second record
        std::size_t expectRecords;
    };
    // Every case keeps only the first rectangle. Sizes of 0 and 2 words cannot cover a record's
    // own size and function fields, 0x40000000 words reaches far past the data, and 0xFFFFFFFF
    // words, which doubled overflows 32 bits, must still count as past the end.
    const Case cases[] = {
        {"zero-sized", 0, 1},
        {"below the record header", 2, 1},
        {"past the end", 0x40000000, 1},
        {"largest size", 0xFFFFFFFF, 1},
    };
    for (const Case& c : cases) {
        Bytes data = WmfBuilder().rectangle(0, 0, 1, 1).rectangle(0, 0, 2, 2).build();
        // Offset 18 is the end of the 9-word header and the first rectangle takes 14 bytes, so
        // this overwrites the second rectangle's 32-bit size in words.
        Set32(data, 18 + 14, c.sizeWords);
        WmfFile file;
        // The header is intact, so the parse still succeeds; truncated is what marks the early
        // stop.
        ASSERT_TRUE(ParseWmf(Span(data), file)) << c.name;
        EXPECT_TRUE(file.truncated) << c.name;
        EXPECT_EQ(file.records.size(), c.expectRecords) << c.name;
    }
}

TEST(WmfParser, AcceptsAFileWithoutEndRecord)
{
    // build(false) leaves out the end record; a file that simply ends after its last whole record
    // does not count as truncated.
    const Bytes data = WmfBuilder().rectangle(0, 0, 1, 1).build(false);
    WmfFile file;
    ASSERT_TRUE(ParseWmf(Span(data), file));
    EXPECT_FALSE(file.truncated);
    EXPECT_EQ(file.records.size(), 1u);
}

TEST(EmfParser, ReadsTheHeaderRecord)
{
    const Bytes data = EmfBuilder(2540, 1270, 1024, 768, 320, 240).rectangle(0, 0, 5, 5).build();
    EmfFile file;
    ASSERT_TRUE(ParseEmf(Span(data), file));
    EXPECT_EQ(file.header.size, 108u);
    EXPECT_EQ(file.header.frame.right, 2540);
    EXPECT_EQ(file.header.frame.bottom, 1270);
    EXPECT_EQ(file.header.devicePixelsX, 1024);
    EXPECT_EQ(file.header.devicePixelsY, 768);
    EXPECT_EQ(file.header.deviceMillimetresX, 320);
    EXPECT_EQ(file.header.deviceMillimetresY, 240);
    // The micrometre field follows from the millimetre one: 320 mm gives 320000.
    EXPECT_EQ(file.header.deviceMicrometresX, 320000);
    EXPECT_EQ(file.header.bytes, data.size());
    // Header record, then the rectangle, then the end record that build appends.
    ASSERT_EQ(file.records.size(), 3u);
    EXPECT_EQ(file.records[0].type, 1u);
    EXPECT_EQ(file.records[1].type, 43u);
    EXPECT_EQ(file.records[2].type, 14u);
    EXPECT_FALSE(file.truncated);
}

TEST(EmfParser, ShortHeaderLeavesTheLaterFieldsZero)
{
    // Cutting the file to 88 bytes and writing 88 into the header's size field at offset 4 makes a
    // header record that ends before the micrometre fields; those must read as zero, while
    // devicePixelsX, which lies inside the 88 bytes, keeps the builder's value of 1000.
    Bytes data = EmfBuilder(100, 100).build(false);
    data.resize(88);
    Set32(data, 4, 88);
    EmfFile file;
    ASSERT_TRUE(ParseEmf(Span(data), file));
    EXPECT_EQ(file.header.deviceMicrometresX, 0);
    EXPECT_EQ(file.header.devicePixelsX, 1000);
}

TEST(EmfParser, RefusesWhatIsNotAnEnhancedMetafile)
{
    // Offset 40 holds the signature and offset 0 the first record's type. A header size of 80 is
    // refused even though 88 is accepted in the test above, and 0x7FFFFFFF reaches past the data.
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"empty", Bytes{}},
        {"a Windows metafile", WmfBuilder().build()},
        {"no signature", [] { Bytes b = EmfBuilder(1, 1).build(); Set32(b, 40, 0x12345678); return b; }()},
        {"header size too small", [] { Bytes b = EmfBuilder(1, 1).build(); Set32(b, 4, 80); return b; }()},
        {"header size past the end", [] { Bytes b = EmfBuilder(1, 1).build(); Set32(b, 4, 0x7FFFFFFF); return b; }()},
        {"first record not a header", [] { Bytes b = EmfBuilder(1, 1).build(); Set32(b, 0, 2); return b; }()},
    };
    for (const auto& [name, bytes] : inputs) {
        EmfFile file;
        EXPECT_FALSE(ParseEmf(Span(bytes), file)) << name;
    }
}

TEST(EmfParser, StopsAtDamagedRecords)
{
    // Sizes 0 and 4 cannot hold the record's own type and size fields, 22 breaks the four-byte
    // alignment, and 0xFFFFFFFC is the largest multiple of four, so adding it to an offset would
    // wrap a 32-bit sum.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"zero-sized", 0}, {"smaller than its header", 4}, {"not a multiple of four", 22},
        {"past the end", 0x7FFFFFF0}, {"largest size", 0xFFFFFFFC},
    };
    for (const auto& [name, size] : cases) {
        // The patched offset skips the 108-byte header and the 24-byte first rectangle, then the
        // second rectangle's 4-byte type field.
        Bytes data = EmfBuilder(100, 100).rectangle(0, 0, 1, 1).rectangle(0, 0, 2, 2).build();
        Set32(data, 108 + 24 + 4, size); // the second rectangle's size field
        EmfFile file;
        ASSERT_TRUE(ParseEmf(Span(data), file)) << name;
        EXPECT_TRUE(file.truncated) << name;
        // The header record and the first rectangle survive; the damaged record and everything
        // after it are dropped.
        EXPECT_EQ(file.records.size(), 2u) << name;
    }
}

} // namespace
