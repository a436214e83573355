// Damaged and hostile metafiles: each must play without crashing, hanging or reading out of
// bounds (the sanitizer build checks the last), and a bad record must not stop the good
// records after it.
#include "platform/metafile/EmfPlayer.h"
#include "platform/metafile/WmfPlayer.h"

#include "MetafileBuilder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <limits>

using namespace metafile;
using namespace metafile::testing;

namespace {

// The background every player test starts from; PaintedPixels counts any pixel that differs from
// it, and pixel checks against it mean nothing was drawn there.
constexpr QRgb kGrey = 0xFF808080;
constexpr QRgb kRed = 0xFFFF0000;
// The int extremes, used in the enhanced cases as coordinates, extents and restore depths, so any
// sum or product of them overflows unless the player guards it.
constexpr int kMin = std::numeric_limits<int>::min();
constexpr int kMax = std::numeric_limits<int>::max();

// Plays onto a 64 x 64 grey image that maps onto the 64-unit window the cases set. When parsing
// fails the image comes back untouched, so a refused file reads as nothing drawn. The painter
// lives only inside the if, so painting has ended before the image is returned.
QImage PlayWmfBytes(const Bytes& data)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(kGrey);
    WmfFile file;
    if (ParseWmf(std::span<const BYTE>(data.data(), data.size()), file)) {
        QPainter painter(&image);
        PlayWmf(file, painter, QRectF(0, 0, 64, 64));
    }
    return image;
}

// The enhanced counterpart of PlayWmfBytes: same image, same grey result when the parser refuses
// the bytes.
QImage PlayEmfBytes(const Bytes& data)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(kGrey);
    EmfFile file;
    if (ParseEmf(std::span<const BYTE>(data.data(), data.size()), file)) {
        QPainter painter(&image);
        PlayEmf(file, painter, QRectF(0, 0, 64, 64));
    }
    return image;
}

// Used to prove a rich file really draws, for example more than 500 of the 4096 pixels, before it
// is cut or corrupted.
int PaintedPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) != kGrey;
    return n;
}

// Every record the parser accepted lies inside the data it kept.
bool RecordsInside(const Bytes& data)
{
    // Both parsers get the same bytes, because a cut or corrupted file may still be accepted by
    // either one. Each record is checked against the bytes the parser kept, not the input. A parse
    // that fails counts as true, since no record was accepted.
    const std::span<const BYTE> bytes(data.data(), data.size());
    WmfFile wmf;
    if (ParseWmf(bytes, wmf))
        for (const WmfRecord& r : wmf.records)
            if (r.offset + kWmfRecordHeaderSize + r.paramsSize > wmf.bytes.size())
                return false;
    // An enhanced record must also be at least a header long, or its own fields would lie outside
    // it.
    EmfFile emf;
    if (ParseEmf(bytes, emf))
        for (const EmfRecord& r : emf.records)
            if (r.offset + r.size > emf.bytes.size() || r.size < kEmfRecordHeaderSize)
                return false;
    return true;
}

// Each case writes damaged records and then the same good tail, which paints a red square in the
// bottom-right corner. The case passes only if pixel (56, 56) is red: playback went on past the
// damage, and the state the damage left was reset.
TEST(HostileWmf, BadRecordsAreSkippedAndPlayingGoesOn)
{
    // name labels a failing expectation; records appends the damaging records to a fresh builder.
    struct Case {
        const char* name;
        std::function<void(WmfBuilder&)> records;
    };
    const Case cases[] = {
        {"point count beyond the record", [](WmfBuilder& b) { b.words(0x0324, {0x7FFF, 1, 1, 2, 2}); }},
        {"poly-polygon counts beyond the record", [](WmfBuilder& b) { b.words(0x0538, {3, 0xFFFF, 0xFFFF, 0xFFFF, 1, 2}); }},
        {"poly-polygon with no counts", [](WmfBuilder& b) { b.words(0x0538, {0x7FFF}); }},
        {"parameters missing", [](WmfBuilder& b) {
             // Each function is written with no parameter words at all, so any handler that reads
             // its parameters without checking the record size would read past it.
             for (int f : {0x041B, 0x0418, 0x061C, 0x0817, 0x081A, 0x0830, 0x0213, 0x0214, 0x020B, 0x020C, 0x0201,
                           0x0209, 0x0521, 0x0A32, 0x0F43, 0x0D33, 0x0940, 0x0B41, 0x0922, 0x0B23, 0x061D, 0x041F,
                           0x02FA, 0x02FC, 0x02FB, 0x06FF, 0x0142, 0x01F9, 0x00F7, 0x0037, 0x012C, 0x0228, 0x0429,
                           0x012A, 0x012B, 0x0410, 0x0416, 0x0415, 0x0220})
                 b.words(static_cast<std::uint16_t>(f), {});
         }},
        {"object indexes out of range", [](WmfBuilder& b) {
             // Object indexes of 0xFFFF, 40000 and 9000 lie far beyond anything this file creates.
             b.words(0x012D, {0xFFFF}).words(0x01F0, {0xFFFF}).words(0x012C, {40000}).words(0x0228, {9000, 9001});
         }},
        {"deleting the selected objects", [](WmfBuilder& b) {
             // The brush is deleted while it is still selected, and then the rectangle draws with
             // whatever the player keeps in its place.
             b.brush(0, Rgb(0, 0, 255)).select(0).remove(0).rectangle(0, 0, 10, 10);
         }},
        {"deep SaveDC nesting", [](WmfBuilder& b) {
             // 5000 saved states, then restores far past the stack in both directions and a
             // restore of 0; the tail's own restore must still leave a usable state.
             for (int i = 0; i < 5000; ++i)
                 b.saveDC();
             b.restoreDC(-30000).restoreDC(30000).restoreDC(0);
         }},
        {"enormous embedded bitmap", [](WmfBuilder& b) {
             // Offsets 4 and 8 are the width and height in the standard information header, so a
             // one-pixel body claims a picture of about 2^31 by 2^31.
             Bytes dib = PackedDib(1, 1, 24, {0});
             Set32(dib, 4, 0x7FFFFFFF);
             Set32(dib, 8, 0x7FFFFFFF);
             b.stretchDib(0, 0, 10, 10, 0, 0, 1, 1, dib);
         }},
        {"bitmap whose rows are missing", [](WmfBuilder& b) {
             // 100 rows of 100 24-bit pixels need 30000 bytes; cutting the bitmap to 60 bytes
             // leaves the header and a few bytes of the first row.
             Bytes dib = PackedDib(100, 100, 24, std::vector<std::uint32_t>(10000, 0));
             dib.resize(60);
             b.stretchDib(0, 0, 10, 10, 0, 0, 100, 100, dib);
         }},
        {"run-length bitmap of enormous size", [](WmfBuilder& b) {
             // Byte 16 is the header's compression field, set to the run-length form the case
             // names, so a one-byte body claims 30000 x 30000 = 900 million pixels.
             Bytes dib = PackedDib(1, 1, 8, {0}, {0});
             Set32(dib, 4, 30000);
             Set32(dib, 8, 30000);
             dib[16] = 1;
             b.stretchDib(0, 0, 10, 10, 0, 0, 30000, 30000, dib);
         }},
        {"enormous extents", [](WmfBuilder& b) {
             // With a 1 x 1 window each logical unit spans the whole image, so the 16-bit extremes
             // below become enormous device coordinates; the pen width and font height are
             // extremes too.
             b.window(0, 0, 1, 1);
             b.rectangle(-32768, -32768, 32767, 32767).ellipse(-32768, -32768, 32767, 32767);
             b.words(0x081A, {0, 0, 0, 0, 32767, 32767, -32768, -32768});
             b.pen(1, 32767, 0).select(0).moveTo(-32768, 0).lineTo(32767, 5);
             b.font(-32768, "Arial").select(1).textOut(0, 0, "huge");
         }},
        {"zero and tiny extents", [](WmfBuilder& b) {
             // A zero window gives no scale to divide by. The later 32767-unit window makes a
             // 1-unit rectangle far smaller than a pixel.
             b.window(0, 0, 0, 0);
             b.words(0x0410, {0, 0, 0, 0});
             b.window(0, 0, 32767, 32767);
             b.rectangle(0, 0, 1, 1);
         }},
        {"text with a length past the record", [](WmfBuilder& b) {
             // Each of these text records claims a length of up to 0x7FFF while holding only a few
             // words.
             b.words(0x0521, {0x7FFF, 0x4141});
             b.words(0x0A32, {0, 0, 0x7FFF, 6, 1, 2});
             b.words(0x0A32, {0, 0, 2, 0, 0x4141});
         }},
        {"region with scans past the record", [](WmfBuilder& b) {
             // The counts in this region record claim more than the 14 words hold; the selection
             // that follows then tries to use object 0 as the clip.
             b.words(0x06FF, {0, 6, 0, 0, 100, 0x7FFF, 0, 0, 0, 10, 10, 0xFFFF, 0, 10});
             b.words(0x012C, {0});
         }},
        {"region of many rectangles", [](WmfBuilder& b) {
             // The 22-byte head is zero except bytes 10 and 11, the scan count the existing
             // comment refers to.
             Bytes p(22, 0);
             p[10] = 0x10; // 4096 scans... of which the record holds these:
             p[11] = 0x10;
             // Each iteration appends six 16-bit words, 12 bytes, so 3000 scans give 36000 bytes.
             // The values follow s modulo 64 and 61, keeping every small rectangle inside the 64 x
             // 64 window.
             for (int s = 0; s < 3000; ++s) {
                 Put16(p, 2);
                 Put16(p, static_cast<std::uint32_t>(s % 64));
                 Put16(p, static_cast<std::uint32_t>(s % 64 + 1));
                 Put16(p, static_cast<std::uint32_t>(s % 61));
                 Put16(p, static_cast<std::uint32_t>(s % 61 + 2));
                 Put16(p, 2);
             }
             b.raw(0x06FF, p);
             b.words(0x012C, {0});
             b.words(0x012C, {0xFFFF}); // and a non-region clears the clip again
         }},
        {"bitmap header pointing into the pixels", [](WmfBuilder& b) {
             // A 2 x 2, 8-bit bitmap with a two-entry table, which the next line inflates.
             Bytes dib = PackedDib(2, 2, 8, {0, 1, 2, 3}, {0, 0});
             Set32(dib, 32, 0x40000000); // colours used: the table would run far past the record
             b.stretchDib(0, 0, 10, 10, 0, 0, 2, 2, dib);
         }},
    };
    // Each case gets its own builder, so damage from one case never reaches the next.
    for (const Case& c : cases) {
        WmfBuilder b;
        c.records(b);
        // A clean marker after the damage, in freshly emptied object slots.
        b.words(0x0127, {-1});
        // A 0..64 window maps each unit to one pixel of the 64 x 64 image, so the rectangle from
        // 48 to 64 covers pixel (56, 56).
        b.window(0, 0, 64, 64);
        b.words(0x0104, {13});
        // Removing slots 0 to 19 frees whatever the case created. New objects take the lowest free
        // slot, so the brush becomes object 0 and the pen object 1, as the two selects expect.
        for (int i = 0; i < 20; ++i)
            b.remove(i);
        b.brush(0, Rgb(255, 0, 0)).select(0).pen(5, 0, 0).select(1);
        b.words(0x012C, {0xFFFF}); // no clip
        b.rectangle(48, 48, 64, 64);
        const QImage image = PlayWmfBytes(b.build());
        EXPECT_EQ(image.pixel(56, 56), kRed) << c.name;
    }
}

// The second rectangle's record size is overwritten with 0 or a size far past the end. The first
// rectangle, at the top left, must still be drawn, and the second must not, because the record
// list ends at the bad record.
TEST(HostileWmf, DamagedRecordListsPlayWhatComesBefore)
{
    const std::pair<const char*, std::uint32_t> sizes[] = {{"zero-sized", 0}, {"past the end", 0x7FFFFFFF}};
    for (const auto& [name, size] : sizes) {
        WmfBuilder b;
        b.window(0, 0, 64, 64).brush(0, Rgb(255, 0, 0)).select(0);
        b.rectangle(0, 0, 32, 32);
        b.rectangle(32, 32, 64, 64);
        Bytes data = b.build();
        // The second rectangle's size field: header, org, ext, brush, select, rectangle.
        const std::size_t at = 18 + 10 + 10 + 14 + 8 + 14;
        Set32(data, at, size);
        const QImage image = PlayWmfBytes(data);
        // (16, 16) lies in the first rectangle (0..32) and (48, 48) in the second (32..64).
        EXPECT_EQ(image.pixel(16, 16), kRed) << name;
        EXPECT_EQ(image.pixel(48, 48), kGrey) << name;
    }
}

// A file that exercises most record kinds, for cutting and corrupting.
Bytes RichWmf()
{
    // Objects of each kind, shapes, clipping inside a save/restore, text, a bitmap, a region and a
    // pattern brush, so that cuts and corrupted bytes reach many different handlers.
    WmfBuilder b;
    b.window(0, 0, 200, 200);
    b.brush(0, Rgb(10, 20, 30)).select(0).pen(2, 3, Rgb(1, 2, 3)).select(1).font(-20, "Times New Roman").select(2);
    b.brush(2, Rgb(9, 9, 9), 5).select(3);
    b.rectangle(1, 2, 100, 120).ellipse(10, 10, 50, 60).polygon({{1, 1}, {50, 80}, {90, 3}});
    b.words(0x061C, {20, 20, 90, 90, 30, 30});
    b.words(0x0817, {0, 50, 50, 100, 100, 100, 0, 0});
    b.words(0x0830, {0, 50, 50, 100, 100, 100, 0, 0});
    b.words(0x0538, {2, 3, 3, 0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 30, 30});
    b.saveDC().intersectClip(5, 5, 150, 150).excludeClip(20, 20, 30, 30).textOut(10, 100, "Text").restoreDC(-1);
    b.words(0x0A32, {30, 30, 3, 6, 0, 0, 60, 60, 0x4241, 0x0043, 10, 10, 10});
    b.stretchDib(0, 0, 50, 50, 0, 0, 2, 2, PackedDib(2, 2, 4, {0, 1, 1, 0}, {0xFF0000, 0x00FF00}));
    b.words(0x06FF, {0, 6, 0, 0, 26, 1, 2, 0, 0, 10, 10, 2, 0, 10, 0, 10, 2});
    b.words(0x012C, {4});
    b.words(0x061D, {0x0049, 0x005A, 10, 20, 5, 5});
    // An 8 x 8 one-bit pattern whose every pixel uses entry 1 of a black and white table. The two
    // 16-bit words 5 and 0 put before it are the record's leading parameters.
    Bytes pattern = PackedDib(8, 8, 1, std::vector<std::uint32_t>(64, 1), {0, 0xFFFFFF});
    pattern.insert(pattern.begin(), {5, 0, 0, 0});
    b.raw(0x0142, pattern);
    return b.build();
}

TEST(HostileWmf, EveryTruncationPlaysCleanly)
{
    const Bytes full = RichWmf();
    // Checked before the loop, so the cuts below remove drawing that really happens.
    EXPECT_GT(PaintedPixels(PlayWmfBytes(full)), 500);
    // Every prefix from 0 bytes up to one byte short, including cuts inside the file header, which
    // the parser must refuse.
    for (std::size_t length = 0; length < full.size(); ++length) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(RecordsInside(cut)) << length;
        PlayWmfBytes(cut); // must neither crash nor read past `cut`
    }
}

TEST(HostileWmf, CorruptedBytesPlayCleanly)
{
    const Bytes full = RichWmf();
    std::uint32_t seed = 12345;
    // A fixed-seed linear congruential generator makes the 400 rounds the same on every run. The
    // shift drops the low bits, which cycle with short periods in such a generator.
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (int round = 0; round < 400; ++round) {
        Bytes bad = full;
        for (int k = 0; k < 4; ++k)
            bad[18 + next() % (bad.size() - 18)] = static_cast<std::uint8_t>(next());
        EXPECT_TRUE(RecordsInside(bad)) << round;
        PlayWmfBytes(bad);
    }
}

// The enhanced version of the same test: damaging records, then a good tail that must still paint
// pixel (56, 56) red.
TEST(HostileEmf, BadRecordsAreSkippedAndPlayingGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&)> records;
    };
    // Turns an unsigned bit pattern into the int that ints() takes; 0xFFFFFFFF becomes -1, and the
    // record holds the same 32 bits.
    const auto uint = [](std::uint32_t v) { return static_cast<int>(v); };
    const Case cases[] = {
        {"huge point counts", [&](EmfBuilder& b) {
             // Each type gets four zero ints and then a count of 0xFFFFFFFF backed by only two
             // values.
             for (int type : {2, 3, 4, 5, 6, 85, 86, 87, 88, 89})
                 b.ints(static_cast<std::uint32_t>(type), {0, 0, 0, 0, uint(0xFFFFFFFF), 1, 2});
             b.ints(7, {0, 0, 0, 0, uint(0xFFFFFFFF), 2, 1, 1});
             b.ints(8, {0, 0, 0, 0, 2, 3, uint(0xFFFFFFFF), 3, 0, 0, 1, 1, 2, 2});
             b.ints(91, {0, 0, 0, 0, 1, 0x7FFFFFFF, 0x7FFFFFFF});
             b.ints(56, {0, 0, 0, 0, 0x40000000, 1, 1});
         }},
        {"records shorter than their fields", [&](EmfBuilder& b) {
             // Each type from 2 to 122, except 14, is written as a bare header with no fields.
             for (std::uint32_t type = 2; type <= 122; ++type)
                 if (type != 14)
                     b.ints(type, {});
         }},
        {"object indexes out of range", [&](EmfBuilder& b) {
             // Selection and deletion of handles far past any object table, and a brush created at
             // index 0x7FFFFFFF.
             b.select(0x7FFFFFFF).select(0x8FFFFFFF).ints(40, {uint(0xFFFFFFFF)});
             b.brush(uint(0x7FFFFFFF), 0, 0).ints(71, {0, 0, 0, 0, 48, uint(0xFFFFFFF0)});
         }},
        {"deep SaveDC nesting", [&](EmfBuilder& b) {
             for (int i = 0; i < 5000; ++i)
                 b.saveDC();
             // Restores at the int extremes and at -4999, one short of the 5000 saves.
             b.restoreDC(kMin).restoreDC(kMax).restoreDC(-4999);
         }},
        {"degenerate world transforms", [&](EmfBuilder& b) {
             const float inf = std::numeric_limits<float>::infinity();
             const float nan = std::numeric_limits<float>::quiet_NaN();
             // Zero, infinite, NaN, 1e30 and 1e-30 transforms, with rectangles drawn through the
             // huge and the tiny ones.
             b.worldTransform(0, 0, 0, 0, 0, 0).worldTransform(inf, 0, 0, 1, 0, 0).worldTransform(1, 0, 0, 1, nan, 0);
             b.worldTransform(1e30f, 0, 0, 1e30f, 0, 0).rectangle(0, 0, 1, 1);
             b.worldTransform(1e-30f, 0, 0, 1e-30f, 0, 0).rectangle(0, 0, 1, 1);
             b.ints(36, {0, 0, 0, 0, 0, 0, 1}); // back to identity
         }},
        {"enormous extents and coordinates", [&](EmfBuilder& b) {
             b.mapMode(8).windowExt(1, 1).viewportExt(kMax, kMax);
             b.rectangle(kMin, kMin, kMax, kMax).ellipse(-5, -5, 5, 5);
             b.ints(45, {kMin, kMin, kMax, kMax, 0, 0, kMax, kMin});
             b.ints(41, {0, 0, uint(0xFFFFFFFF), 0, 0x7F800000});
             b.pen(3, 1, kMax, 0).select(3).ints(27, {kMin, 0}).ints(54, {kMax, 0});
             b.font(4, kMin, u"Arial").select(4).textOutW(0, 0, u"big");
             b.mapMode(8).windowExt(kMax, kMax).viewportExt(1, 1).rectangle(0, 0, 5, 5);
             b.ints(32, {0, 0, 0, 0}).ints(31, {1, 0, 1, 0});
             b.mapMode(1);
         }},
        {"bitmaps that point outside their record", [&](EmfBuilder& b) {
             b.ints(81, {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, uint(0xFFFFFF00), 40, 200, uint(0xFFFFFFFF), 0,
                         0x00CC0020, 10, 10});
             b.ints(76, {0, 0, 0, 0, 0, 0, 10, 10, 0x00CC0020, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 100, 40, 140, 0x10000});
             b.ints(80, {0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 76, 40, 116, 100, 0, 0, 0x7FFFFFFF});
             b.ints(94, {5, 0, 24, 0x7FFFFFFF, 0, 0});
         }},
        {"self-referencing bitmap offsets", [&](EmfBuilder& b) {
             // The bitmap header is the record's own first bytes, its rows the header again.
             b.ints(81, {40, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0, 80, 0, 80, 0, 0x00CC0020, 10, 10});
             b.ints(94, {6, 0, 8, 40, 8, 40});
         }},
        {"text whose string lies outside the record", [&](EmfBuilder& b) {
             b.ints(84, {0, 0, 0, 0, 1, 0, 0, 5, 5, 0x7FFFFFFF, 76, 0, 0, 0, 0, 0, 0});
             b.ints(84, {0, 0, 0, 0, 1, 0, 0, 5, 5, 2, uint(0xFFFFFFF0), 0, 0, 0, 0, 0, 76});
             b.ints(97, {0, 0, 0, 0, 1, 0, 0, 0x7FFFFFFF});
             b.ints(108, {0, 0, 0x7FFFFFFF, 0x300, 0, 0, 0});
         }},
        {"region data beyond the record", [&](EmfBuilder& b) {
             b.ints(75, {0x7FFFFFFF, 1});
             b.ints(75, {48, 1, 32, 1, 0x7FFFFFFF, 16, 0, 0, 0, 0, 0, 0});
             b.ints(72, {0, 0, 0, 0, 32, 1, 5, 5, 32, 1, 0, 0, 0, 0, 0, 0});
         }},
        {"gradient with counts beyond the record", [&](EmfBuilder& b) {
             b.ints(118, {0, 0, 0, 0, 0x7FFFFFFF, 1, 0});
             b.ints(118, {0, 0, 0, 0, 1, 0x7FFFFFFF, 2, 0, 0, 0, 0});
             b.ints(118, {0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 7, 9, uint(0xFFFFFFFF)});
         }},
        {"paths without brackets", [&](EmfBuilder& b) {
             b.ints(62, {}).ints(64, {}).ints(63, {}).ints(60, {}).ints(61, {}).ints(67, {5}).ints(65, {}).ints(66, {});
             b.ints(59, {}).ints(59, {}).rectangle(0, 0, 5, 5);
             b.ints(68, {});
         }},
    };
    for (const Case& c : cases) {
        // The frame is 640 hundredths of a millimetre, 6.4 mm, and the reference device has 1000
        // pixels over 100 mm, 10 per mm, so the frame spans 64 device pixels, matching the image.
        EmfBuilder b(640, 640, 1000, 1000, 100, 100); // 64 x 64 device pixels
        c.records(b);
        // The tail pops one saved level and resets the map mode, both origins and the world
        // transform, so the red square lands where the test expects whatever the case left.
        b.restoreDC(-1);
        b.mapMode(1).windowOrg(0, 0).viewportOrg(0, 0).ints(36, {0, 0, 0, 0, 0, 0, 1});
        b.ints(20, {13});
        b.ints(75, {0, 5}); // no clip
        b.brush(1, 0, Rgb(255, 0, 0)).select(1).select(0x80000008);
        b.rectangle(48, 48, 64, 64);
        const QImage image = PlayEmfBytes(b.build());
        EXPECT_EQ(image.pixel(56, 56), kRed) << c.name;
    }
}

Bytes RichEmf()
{
    // A frame of 2000 hundredths of a millimetre is 20 mm, 200 device pixels at 10 per millimetre.
    EmfBuilder b(2000, 2000, 1000, 1000, 100, 100);
    b.brush(1, 2, Rgb(1, 200, 3), 3).select(1).pen(2, 0x00012000, 3, Rgb(4, 5, 6)).select(2);
    b.font(3, -12, u"Courier New", 450).select(3);
    b.rectangle(0, 0, 100, 100).ellipse(20, 20, 80, 90);
    b.points(4, {{0, 0}, {30, 40}, {60, 10}});
    b.points(2, {{0, 0}, {30, 40}, {60, 10}, {90, 90}});
    b.polyPolygon({{{0, 0}, {30, 0}, {30, 30}}, {{60, 60}, {90, 60}, {90, 90}}});
    b.ints(46, {0, 0, 100, 100, 100, 50, 0, 50});
    b.ints(59, {}).ints(27, {10, 10}).ints(54, {100, 10}).ints(54, {50, 100}).ints(61, {}).ints(60, {}).ints(63, {});
    // The clip set after the save is undone by restoreDC(-1), so only the text is clipped.
    b.saveDC().ints(30, {10, 10, 150, 150}).textOutW(20, 20, u"Hello", 6, {8, 8, 8, 8, 8});
    b.restoreDC(-1);
    b.stretchDiBits(100, 100, 50, 50, 0, 0, 3, 2, PackedDib(3, 2, 8, {0, 1, 2, 2, 1, 0}, {0xFF, 0xFF00, 0xFF0000}));
    // 0.7 is close to the cosine and sine of 45 degrees, so the last rectangle is drawn rotated
    // about (50, 50).
    b.mapMode(2).worldTransform(0.7f, 0.7f, -0.7f, 0.7f, 50, 50).rectangle(0, 0, 40, -40);
    return b.build();
}

// The enhanced counterpart of the truncation test: the full file must draw, and every shorter
// prefix must parse to records inside the bytes and play without a fault.
TEST(HostileEmf, EveryTruncationPlaysCleanly)
{
    const Bytes full = RichEmf();
    EXPECT_GT(PaintedPixels(PlayEmfBytes(full)), 500);
    for (std::size_t length = 0; length < full.size(); ++length) {
        Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(RecordsInside(cut)) << length;
        PlayEmfBytes(cut);
    }
}

TEST(HostileEmf, CorruptedBytesPlayCleanly)
{
    const Bytes full = RichEmf();
    std::uint32_t seed = 777;
    const auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (int round = 0; round < 400; ++round) {
        Bytes bad = full;
        for (int k = 0; k < 4; ++k)
            bad[108 + next() % (bad.size() - 108)] = static_cast<std::uint8_t>(next());
        EXPECT_TRUE(RecordsInside(bad)) << round;
        PlayEmfBytes(bad);
    }
}

} // namespace
