// Builds Windows and enhanced metafiles byte by byte for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace metafile::testing {

using Bytes = std::vector<std::uint8_t>;

// Appends the low 16 bits of v little-endian, low byte first, and drops any higher bits: 0x12345
// appends 45 23.
inline void Put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Writes the low half and then the high half through Put16, so 0x11223344 appends 44 33 22 11.
inline void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Writes the float's IEEE bit pattern, not a rounded integer: 1.0f appends 00 00 80 3F. The memcpy
// reads the bits without casting a pointer.
inline void PutFloat(Bytes& b, float f)
{
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

// Overwrites four bytes that already exist, little-endian, starting at offset at. Unlike Put32 it
// never grows the buffer, so at + 4 must not exceed b.size().
inline void Set32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Packs a colour as 0x00BBGGRR with red in the low byte, so Rgb(255, 0, 0) is 0x0000FF. PackedDib
// pixels use 0x00RRGGBB instead, so the two forms can't be swapped.
inline std::uint32_t Rgb(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r | (g << 8) | (b << 16));
}

// A packed bitmap: 40-byte header, colour table, rows bottom-up padded to 4 bytes.
// `pixels` are 0x00RRGGBB values, top row first; 8-bit bitmaps use `palette`.
inline Bytes PackedDib(int width, int height, int bitCount, const std::vector<std::uint32_t>& pixels,
                       const std::vector<std::uint32_t>& palette = {})
{
    Bytes b;
    // Header fields in order: size 40, width, height, one plane, then the bit count at offset 14.
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, static_cast<std::uint32_t>(bitCount));
    // Four zero fields follow. The first sits at offset 16, where tests patch in a compression
    // value.
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    // The colour count lands at offset 32. EmfBuilder::stretchDiBits reads it back from bytes 32
    // and 33 to find where the colour table ends.
    Put32(b, static_cast<std::uint32_t>(palette.size()));
    Put32(b, 0);
    // Each table entry is blue, green, red and then a zero byte, so 0xFF0000 (red) becomes 00 00
    // FF 00.
    for (std::uint32_t c : palette) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(static_cast<std::uint8_t>(c >> 8));
        b.push_back(static_cast<std::uint8_t>(c >> 16));
        b.push_back(0);
    }
    // Row size in bytes, rounded up to a multiple of 4. Width 3 at 24 bits gives (72 + 31) / 32 *
    // 4 = 12; width 9 at 1 bit gives 4.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bitCount + 31) / 32) * 4;
    // Rows go out last row first, so the bytes run bottom-up while pixels stays top-first. pixels
    // needs at least width * height entries.
    for (int row = height - 1; row >= 0; --row) {
        Bytes line(stride, 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(row * width + x)];
            if (bitCount == 24) {
                // The low byte of 0x00RRGGBB is blue, so each pixel is stored blue, green, red.
                line[3 * x] = static_cast<std::uint8_t>(p);
                line[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                line[3 * x + 2] = static_cast<std::uint8_t>(p >> 16);
            } else if (bitCount == 32) {
                // The top byte is kept as a fourth byte, so 0x80400000 stores 0x80 there.
                line[4 * x] = static_cast<std::uint8_t>(p);
                line[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
                line[4 * x + 2] = static_cast<std::uint8_t>(p >> 16);
                line[4 * x + 3] = static_cast<std::uint8_t>(p >> 24);
            } else if (bitCount == 8) {
                // At 8 bits each value is a colour table index and is stored as it is.
                line[x] = static_cast<std::uint8_t>(p);
            } else if (bitCount == 4) {
                // An even x fills the high nibble and an odd x the low one, so indices 0, 1, 2
                // become bytes 0x01 and 0x20.
                line[x / 2] |= static_cast<std::uint8_t>((p & 0xF) << ((x % 2) ? 0 : 4));
            } else if (bitCount == 1) {
                // Pixel 0 takes the most significant bit, so setting it alone gives 0x80. Pixel 8
                // starts the second byte.
                line[x / 8] |= static_cast<std::uint8_t>((p & 1) << (7 - x % 8));
            }
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    return b;
}

// Collects records in m_records and tracks the largest one in m_maxWords. build puts a header in
// front of them, and buildPlaceable puts one more header before that. Each adder returns *this so
// calls can chain.
class WmfBuilder {
public:
    // A record from 16-bit words (given in file order).
    WmfBuilder& words(std::uint16_t function, std::initializer_list<int> values)
    {
        Bytes params;
        // Each int is masked to 16 bits, so -1 becomes 0xFFFF.
        for (int v : values)
            Put16(params, static_cast<std::uint32_t>(v) & 0xFFFF);
        return raw(function, params);
    }
    WmfBuilder& raw(std::uint16_t function, const Bytes& params)
    {
        Bytes padded = params;
        // An odd byte count gets a zero byte, so the size in words stays exact.
        if (padded.size() % 2)
            padded.push_back(0);
        // A record starts with its size in 16-bit words, then the function. The 6-byte prefix
        // counts as 3 words, so two parameter words give a size of 5.
        Put32(m_records, static_cast<std::uint32_t>(3 + padded.size() / 2));
        Put16(m_records, function);
        m_records.insert(m_records.end(), padded.begin(), padded.end());
        // m_maxWords starts at 3, the size of a record with no parameters, and build writes it
        // into the header.
        m_maxWords = std::max<std::uint32_t>(m_maxWords, static_cast<std::uint32_t>(3 + padded.size() / 2));
        return *this;
    }
    // Common records, with arguments in natural order.
    WmfBuilder& window(int x, int y, int w, int h)
    {
        // Vertical values come first in these records, so window(x, y, w, h) writes y, x and then
        // h, w.
        words(0x020B, {y, x});
        return words(0x020C, {h, w});
    }
    WmfBuilder& brush(int style, std::uint32_t colour, int hatch = 0)
    {
        // Style (16 bits), colour (32 bits) and hatch (16 bits) make 8 bytes, a record of 7 words.
        Bytes p;
        Put16(p, static_cast<std::uint32_t>(style));
        Put32(p, colour);
        Put16(p, static_cast<std::uint32_t>(hatch));
        return raw(0x02FC, p);
    }
    WmfBuilder& pen(int style, int width, std::uint32_t colour)
    {
        Bytes p;
        Put16(p, static_cast<std::uint32_t>(style));
        Put16(p, static_cast<std::uint32_t>(width));
        // A zero word sits between the width and the colour.
        Put16(p, 0);
        Put32(p, colour);
        return raw(0x02FA, p);
    }
    WmfBuilder& font(int height, const std::string& face, int escapement = 0, int weight = 400)
    {
        Bytes p;
        // Height is masked so a negative height keeps its 16-bit form. The escapement is then
        // written twice.
        Put16(p, static_cast<std::uint32_t>(height) & 0xFFFF);
        Put16(p, 0);
        Put16(p, static_cast<std::uint32_t>(escapement));
        Put16(p, static_cast<std::uint32_t>(escapement));
        Put16(p, static_cast<std::uint32_t>(weight));
        for (int i = 0; i < 8; ++i)
            p.push_back(0);
        // The face is copied byte for byte with a zero terminator after it. An odd total is padded
        // by raw.
        for (char c : face)
            p.push_back(static_cast<std::uint8_t>(c));
        p.push_back(0);
        return raw(0x02FB, p);
    }
    WmfBuilder& select(int index) { return words(0x012D, {index}); }
    WmfBuilder& remove(int index) { return words(0x01F0, {index}); }
    // These records store coordinates bottom, right, top, left, so the helpers take natural order
    // and write it reversed.
    WmfBuilder& rectangle(int l, int t, int r, int b) { return words(0x041B, {b, r, t, l}); }
    WmfBuilder& ellipse(int l, int t, int r, int b) { return words(0x0418, {b, r, t, l}); }
    WmfBuilder& intersectClip(int l, int t, int r, int b) { return words(0x0416, {b, r, t, l}); }
    WmfBuilder& excludeClip(int l, int t, int r, int b) { return words(0x0415, {b, r, t, l}); }
    WmfBuilder& moveTo(int x, int y) { return words(0x0214, {y, x}); }
    WmfBuilder& lineTo(int x, int y) { return words(0x0213, {y, x}); }
    WmfBuilder& saveDC() { return words(0x001E, {}); }
    // n is stored in 16 bits, so restoreDC(-1) writes 0xFFFF.
    WmfBuilder& restoreDC(int n) { return words(0x0127, {n}); }
    WmfBuilder& polygon(std::initializer_list<std::pair<int, int>> points)
    {
        Bytes p;
        // Unlike the other records, the points stay in natural x, y order after their count.
        Put16(p, static_cast<std::uint32_t>(points.size()));
        for (auto [x, y] : points) {
            Put16(p, static_cast<std::uint32_t>(x) & 0xFFFF);
            Put16(p, static_cast<std::uint32_t>(y) & 0xFFFF);
        }
        return raw(0x0324, p);
    }
    WmfBuilder& textOut(int x, int y, const std::string& text)
    {
        Bytes p;
        // Length first, then the text padded to an even size, then y and x after the string.
        Put16(p, static_cast<std::uint32_t>(text.size()));
        for (char c : text)
            p.push_back(static_cast<std::uint8_t>(c));
        if (text.size() % 2)
            p.push_back(0);
        Put16(p, static_cast<std::uint32_t>(y));
        Put16(p, static_cast<std::uint32_t>(x));
        return raw(0x0521, p);
    }
    WmfBuilder& stretchDib(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const Bytes& dib,
                           std::uint32_t rop = 0x00CC0020)
    {
        Bytes p;
        // The raster operation and a zero usage word come first. The eight coordinates follow
        // reversed, source height first and destination x last, and then the packed bitmap.
        Put32(p, rop);
        Put16(p, 0); // colour usage
        for (int v : {sh, sw, sy, sx, h, w, y, x})
            Put16(p, static_cast<std::uint32_t>(v) & 0xFFFF);
        p.insert(p.end(), dib.begin(), dib.end());
        return raw(0x0F43, p);
    }

    Bytes build(bool endRecord = true) const
    {
        // Works on a copy, so build can be called again and more records added afterwards.
        Bytes records = m_records;
        if (endRecord) {
            // The end record is 3 words with function 0. m_maxWords never drops below 3, so it
            // can't change the maximum.
            Put32(records, 3);
            Put16(records, 0);
        }
        Bytes b;
        Put16(b, 1);    // memory metafile
        Put16(b, 9);    // header words
        Put16(b, 0x0300);
        // The size in words counts the 18-byte header: one 5-word record plus the end record is
        // (18 + 16) / 2 = 17.
        Put32(b, static_cast<std::uint32_t>((18 + records.size()) / 2));
        // The object count is fixed at 16 whatever the records select.
        Put16(b, 16);   // objects
        Put32(b, m_maxWords);
        Put16(b, 0);
        b.insert(b.end(), records.begin(), records.end());
        return b;
    }

    // Adds a 22-byte header before build(): a key, a zero word, four 16-bit bounds, units per
    // inch, a zero 32-bit field and a checksum. The body always has its end record.
    Bytes buildPlaceable(int left, int top, int right, int bottom, int unitsPerInch) const
    {
        Bytes b;
        Put32(b, 0x9AC6CDD7);
        Put16(b, 0);
        for (int v : {left, top, right, bottom})
            Put16(b, static_cast<std::uint32_t>(v) & 0xFFFF);
        Put16(b, static_cast<std::uint32_t>(unitsPerInch));
        Put32(b, 0);
        std::uint16_t sum = 0;
        // XORs the ten little-endian words in bytes 0 to 19, which is everything before the
        // checksum.
        for (std::size_t i = 0; i < 20; i += 2)
            sum ^= static_cast<std::uint16_t>(b[i] | (b[i + 1] << 8));
        Put16(b, sum);
        const Bytes body = build();
        b.insert(b.end(), body.begin(), body.end());
        return b;
    }

private:
    Bytes m_records;
    std::uint32_t m_maxWords = 3;
};

// Each record is a 32-bit type and a 32-bit size in bytes, with parameters padded to 4 bytes.
// build adds a header record, and its record count includes that header.
class EmfBuilder {
public:
    // Frame in hundredths of a millimetre; reference device in pixels and millimetres.
    EmfBuilder(int frameRight, int frameBottom, int pixelsX = 1000, int pixelsY = 1000, int mmX = 100, int mmY = 100,
               int frameLeft = 0, int frameTop = 0)
        : m_frame{frameLeft, frameTop, frameRight, frameBottom}, m_device{pixelsX, pixelsY, mmX, mmY}
    {
    }

    EmfBuilder& record(std::uint32_t type, const Bytes& params)
    {
        Bytes padded = params;
        while (padded.size() % 4)
            padded.push_back(0);
        Put32(m_records, type);
        // The size counts the 8-byte prefix, so a record with one int is 12 bytes.
        Put32(m_records, static_cast<std::uint32_t>(8 + padded.size()));
        m_records.insert(m_records.end(), padded.begin(), padded.end());
        // m_count holds only records added here; build adds the header and the end record to it.
        ++m_count;
        return *this;
    }
    EmfBuilder& ints(std::uint32_t type, std::initializer_list<int> values)
    {
        Bytes p;
        for (int v : values)
            Put32(p, static_cast<std::uint32_t>(v));
        return record(type, p);
    }
    EmfBuilder& brush(int index, int style, std::uint32_t colour, int hatch = 0)
    {
        // Index, style, colour and hatch are each 32 bits. Casting the colour to int and back
        // keeps its bits.
        return ints(39, {index, style, static_cast<int>(colour), hatch});
    }
    EmfBuilder& pen(int index, int style, int width, std::uint32_t colour)
    {
        // The fourth value, zero, sits between width and colour.
        return ints(38, {index, style, width, 0, static_cast<int>(colour)});
    }
    // Indices with the top bit set, such as 0x80000004, keep their bits through the int cast.
    EmfBuilder& select(std::uint32_t index) { return ints(37, {static_cast<int>(index)}); }
    EmfBuilder& rectangle(int l, int t, int r, int b) { return ints(43, {l, t, r, b}); }
    EmfBuilder& ellipse(int l, int t, int r, int b) { return ints(42, {l, t, r, b}); }
    EmfBuilder& mapMode(int mode) { return ints(17, {mode}); }
    EmfBuilder& windowExt(int w, int h) { return ints(9, {w, h}); }
    EmfBuilder& windowOrg(int x, int y) { return ints(10, {x, y}); }
    EmfBuilder& viewportExt(int w, int h) { return ints(11, {w, h}); }
    EmfBuilder& viewportOrg(int x, int y) { return ints(12, {x, y}); }
    EmfBuilder& saveDC() { return ints(33, {}); }
    EmfBuilder& restoreDC(int n) { return ints(34, {n}); }
    EmfBuilder& worldTransform(float m11, float m12, float m21, float m22, float dx, float dy)
    {
        Bytes p;
        for (float f : {m11, m12, m21, m22, dx, dy})
            PutFloat(p, f);
        return record(35, p);
    }
    // Points as 32-bit pairs after a zero bounds rectangle and the count.
    EmfBuilder& points(std::uint32_t type, std::initializer_list<std::pair<int, int>> pts)
    {
        // The bounds are 16 zero bytes. Negative coordinates keep their two's-complement bits.
        Bytes p(16, 0);
        Put32(p, static_cast<std::uint32_t>(pts.size()));
        for (auto [x, y] : pts) {
            Put32(p, static_cast<std::uint32_t>(x));
            Put32(p, static_cast<std::uint32_t>(y));
        }
        return record(type, p);
    }
    EmfBuilder& polyPolygon(const std::vector<std::vector<std::pair<int, int>>>& polys)
    {
        // After zero bounds come the polygon count, the total point count, each polygon's own
        // count and then all points. Two squares give 2, 8, 4, 4 followed by eight pairs.
        Bytes p(16, 0);
        Put32(p, static_cast<std::uint32_t>(polys.size()));
        std::uint32_t total = 0;
        for (const auto& poly : polys)
            total += static_cast<std::uint32_t>(poly.size());
        Put32(p, total);
        for (const auto& poly : polys)
            Put32(p, static_cast<std::uint32_t>(poly.size()));
        for (const auto& poly : polys)
            for (auto [x, y] : poly) {
                Put32(p, static_cast<std::uint32_t>(x));
                Put32(p, static_cast<std::uint32_t>(y));
            }
        return record(8, p);
    }
    EmfBuilder& stretchDiBits(int x, int y, int w, int h, int sx, int sy, int sw, int sh, const Bytes& dib,
                              std::uint32_t rop = 0x00CC0020)
    {
        // The packed bitmap is split into its header (40 bytes + table) and its rows.
        const std::uint32_t colours = static_cast<std::uint32_t>(dib[32] | (dib[33] << 8));
        // Only bytes 32 and 33 of the colour count are read. A two-entry table gives 40 + 8 = 48.
        const std::size_t infoSize = 40 + 4 * colours;
        Bytes p(16, 0);
        // Destination x, y, then the source rectangle. Destination width and height come last,
        // after the raster operation.
        for (int v : {x, y, sx, sy, sw, sh})
            Put32(p, static_cast<std::uint32_t>(v));
        // 80 is the 8-byte prefix plus 72 fixed bytes. Offsets count from the start of the record,
        // so the header sits at 80 and the rows at 80 + infoSize.
        const std::uint32_t fixed = 8 + 72;
        Put32(p, fixed);                                                  // offBmi
        Put32(p, static_cast<std::uint32_t>(infoSize));                   // cbBmi
        Put32(p, static_cast<std::uint32_t>(fixed + infoSize));           // offBits
        // dib must be at least infoSize bytes long.
        Put32(p, static_cast<std::uint32_t>(dib.size() - infoSize));      // cbBits
        Put32(p, 0);                                                      // usage
        Put32(p, rop);
        Put32(p, static_cast<std::uint32_t>(w));
        Put32(p, static_cast<std::uint32_t>(h));
        p.insert(p.end(), dib.begin(), dib.end());
        return record(81, p);
    }
    EmfBuilder& font(int index, int height, const std::u16string& face, int escapement = 0)
    {
        Bytes p;
        Put32(p, static_cast<std::uint32_t>(index));
        // Height, a zero width, the escapement twice and weight 400.
        for (int v : {height, 0, escapement, escapement, 400})
            Put32(p, static_cast<std::uint32_t>(v));
        for (int i = 0; i < 8; ++i)
            p.push_back(0);
        // The face is exactly 32 UTF-16 units. Shorter names are zero-filled; longer ones are cut
        // at 32 with no terminator.
        for (int i = 0; i < 32; ++i)
            Put16(p, i < static_cast<int>(face.size()) ? face[static_cast<std::size_t>(i)] : 0);
        return record(82, p);
    }
    EmfBuilder& textOutW(int x, int y, const std::u16string& text, std::uint32_t options = 0,
                         const std::vector<int>& dx = {})
    {
        Bytes p(16, 0);
        // The graphics mode and two float scales of 1 follow the zero bounds.
        Put32(p, 1); // advanced graphics mode
        PutFloat(p, 1);
        PutFloat(p, 1);
        Put32(p, static_cast<std::uint32_t>(x));
        Put32(p, static_cast<std::uint32_t>(y));
        Put32(p, static_cast<std::uint32_t>(text.size()));
        // 76 is the 8-byte prefix plus 68 fixed bytes: bounds 16, mode 4, scales 8, x and y 8,
        // count 4, offset 4, options 4, rectangle 16, dx offset 4.
        const std::uint32_t stringAt = 8 + 68;
        Put32(p, stringAt);
        Put32(p, options);
        for (int i = 0; i < 4; ++i)
            Put32(p, 0);
        // Text bytes rounded up to 4: "II" takes 4 bytes, three characters take 8. The dx offset
        // is 0 when dx is empty.
        const std::size_t textBytes = (text.size() * 2 + 3) & ~std::size_t{3};
        Put32(p, dx.empty() ? 0 : static_cast<std::uint32_t>(stringAt + textBytes));
        for (char16_t c : text)
            Put16(p, c);
        // Pads until the record offset p.size() + 8 is a multiple of 4, matching textBytes. For
        // "II", 72 + 8 = 80 needs no padding.
        while ((p.size() + 8) % 4)
            p.push_back(0);
        for (int d : dx)
            Put32(p, static_cast<std::uint32_t>(d));
        return record(84, p);
    }

    Bytes build(bool endRecord = true) const
    {
        Bytes records = m_records;
        // The + 1 counts the header record; the end record adds another.
        std::uint32_t count = m_count + 1;
        if (endRecord) {
            // The end record is 20 bytes, and its last field repeats that size.
            Put32(records, 14);
            Put32(records, 20);
            Put32(records, 0);
            Put32(records, 16);
            Put32(records, 20);
            ++count;
        }
        Bytes b;
        // Header record type 1, 108 bytes long, with zero bounds and then the frame.
        Put32(b, 1);
        Put32(b, 108);
        for (int v : {0, 0, 0, 0})
            Put32(b, static_cast<std::uint32_t>(v)); // bounds
        for (int v : m_frame)
            Put32(b, static_cast<std::uint32_t>(v));
        Put32(b, 0x464D4520);
        Put32(b, 0x10000);
        Put32(b, 0); // total bytes, set below
        Put32(b, count);
        // The handle count is fixed at 32.
        Put16(b, 32); // handles
        Put16(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        for (int v : m_device)
            Put32(b, static_cast<std::uint32_t>(v));
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, 0);
        // Device width in micrometres from millimetres: 100 mm gives 100000.
        Put32(b, static_cast<std::uint32_t>(m_device[2] * 1000));
        Put32(b, static_cast<std::uint32_t>(m_device[3] * 1000));
        b.insert(b.end(), records.begin(), records.end());
        // Offset 48 is the total-size field (8 + 16 + 16 + 4 + 4). It is set last so it covers
        // every record.
        Set32(b, 48, static_cast<std::uint32_t>(b.size()));
        return b;
    }

private:
    // Left, top, right, bottom in hundredths of a millimetre.
    int m_frame[4];
    // Pixels across, pixels down, millimetres across, millimetres down.
    int m_device[4];
    Bytes m_records;
    std::uint32_t m_count = 0;
};

} // namespace metafile::testing
