/*
 * Turns the byte and 16-bit text of metafile records into Qt strings, and picks the font families
 * to render them with. DecodeAnsiText chooses one of three paths by character set. Double-byte
 * code pages convert each lead and trail pair through iconv. The other single-byte code pages that
 * CodePage knows go through a 256-entry table, built once per code page and cached under a mutex.
 * Western, Cyrillic and symbol text, and any set without a code page, map byte by byte through the
 * built-in tables. It can also report how many bytes each UTF-16 unit consumed, which
 * MergeAdvances uses to fold per-byte widths into per-character widths.
 */
#include "platform/metafile/TextCodec.h"

#include "platform/metafile/ByteReader.h"
#include "platform/metafile/RecordTypes.h"

#include <iconv.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace metafile {

namespace {

// AnsiChar uses kCyrillic80 and the U+0410 run for this charset value; CodePage has no entry for
// it, so this text never reaches iconv.
constexpr BYTE kRussianCharset = 204;

// Code points of bytes 0x80..0x9F in the Western code page (0 where undefined).
constexpr char16_t kWestern80[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Bytes 0x80..0xBF of the Cyrillic code page; 0xC0..0xFF run straight through U+0410..U+044F.
constexpr char16_t kCyrillic80[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// The symbol font's letters and signs, bytes 0x20..0x7F and 0xA0..0xFF (0: keep the byte).
constexpr char16_t kSymbol20[96] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, 0x0028, 0x0029, 0x2217,
    0x002B, 0x002C, 0x2212, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035,
    0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x2245,
    0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, 0x0397, 0x0399, 0x03D1, 0x039A,
    0x039B, 0x039C, 0x039D, 0x039F, 0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2,
    0x03A9, 0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F, 0x203E, 0x03B1,
    0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, 0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB,
    0x03BC, 0x03BD, 0x03BF, 0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9,
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0020,
};
constexpr char16_t kSymbolA0[96] = {
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, 0x2666, 0x2665, 0x2660,
    0x2194, 0x2190, 0x2191, 0x2192, 0x2193, 0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D,
    0x2202, 0x2022, 0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5, 0x2135,
    0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, 0x222A, 0x2283, 0x2287, 0x2284,
    0x2282, 0x2286, 0x2208, 0x2209, 0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A,
    0x22C5, 0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3, 0x25CA, 0x2329,
    0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, 0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7,
    0x23A8, 0x23A9, 0x23AA, 0x0020, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F,
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0020,
};

// Bytes 0x20..0x7F index kSymbol20 and bytes 0xA0..0xFF index kSymbolA0, so 0x41 reads
// kSymbol20[0x21]; bytes below 0x20 and in 0x80..0x9F come back unchanged.
char16_t SymbolChar(unsigned byte)
{
    if (byte >= 0x20 && byte < 0x80)
        return kSymbol20[byte - 0x20];
    if (byte >= 0xA0)
        return kSymbolA0[byte - 0xA0];
    return static_cast<char16_t>(byte);
}

// The symbol set is checked first, then the Russian set for bytes 0x80 and up, then the Western
// 0x80..0x9F table; every other byte, in any set, becomes the code point of the same value.
// Example: in the Russian set byte 0xC5 gives 0x0410 + 5 = 0x0415, while byte 0x98 hits the zero
// at kCyrillic80[24] and becomes '?'.
char16_t AnsiChar(unsigned byte, BYTE charSet)
{
    if (charSet == gdi::CharsetSymbol)
        return SymbolChar(byte);
    if (charSet == kRussianCharset && byte >= 0x80) {
        if (byte >= 0xC0)
            return static_cast<char16_t>(0x0410 + (byte - 0xC0));
        const char16_t c = kCyrillic80[byte - 0x80];
        return c ? c : u'?';
    }
    // Undefined Western slots, such as 0x81 where kWestern80[1] is 0, become '?' instead of
    // passing through as their byte value.
    if (byte >= 0x80 && byte < 0xA0) {
        const char16_t c = kWestern80[byte - 0x80];
        return c ? c : u'?';
    }
    return static_cast<char16_t>(byte);
}

} // namespace

namespace {

// The Windows code page of a character set, for the sets that are not handled by table.
const char* CodePage(BYTE charSet)
{
    switch (charSet) {
    case 128: return "CP932";   // Japanese
    case 129: return "CP949";   // Korean
    case 130: return "JOHAB";
    case 134: return "CP936";   // simplified Chinese
    case 136: return "CP950";   // traditional Chinese
    case 161: return "CP1253";  // Greek
    case 162: return "CP1254";  // Turkish
    case 163: return "CP1258";  // Vietnamese
    case 177: return "CP1255";  // Hebrew
    case 178: return "CP1256";  // Arabic
    case 186: return "CP1257";  // Baltic
    case 222: return "CP874";   // Thai
    case 238: return "CP1250";  // Central European
    case 255: return "CP437";   // OEM
    default: return nullptr;
    }
}

// These are the CodePage sets whose text is converted per character through iconv instead of
// through a cached 256-entry table.
bool IsDoubleByte(BYTE charSet)
{
    return charSet == 128 || charSet == 129 || charSet == 130 || charSet == 134 || charSet == 136;
}

// A lead byte starts a two-byte character in the double-byte code pages.
bool IsLeadByte(BYTE charSet, BYTE b)
{
    // Set 128 has two lead ranges, 0x81..0x9F and 0xE0..0xFC, so 0xA5 stands alone there; the
    // other double-byte sets treat any byte 0x81..0xFE as a lead.
    if (charSet == 128)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    return b >= 0x81 && b <= 0xFE;
}

// Converts one character's bytes to UTF-16 through the C library; empty when the code page
// or the bytes are unknown to it.
std::u16string Iconv(const char* codePage, const BYTE* bytes, std::size_t count)
{
    // A converter is opened and closed on every call, so TableFor pays this 256 times per code
    // page and the double-byte path once per character.
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    char in[4] = {};
    // At most four input bytes are converted; a longer count is cut to four.
    std::memcpy(in, bytes, std::min<std::size_t>(count, sizeof in));
    char out[16] = {};
    char* inPtr = in;
    char* outPtr = out;
    std::size_t inLeft = std::min<std::size_t>(count, sizeof in);
    std::size_t outLeft = sizeof out;
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A failed conversion or leftover input, such as a lone lead byte, gives an empty result,
    // which the callers turn into '?'.
    if (done == static_cast<std::size_t>(-1) || inLeft != 0)
        return {};
    std::u16string result;
    // The output is UTF-16LE, low byte first, and no byte order mark is read; a character outside
    // the basic plane comes back as two units.
    for (char* p = out; p + 1 < outPtr; p += 2)
        result.push_back(static_cast<char16_t>(static_cast<BYTE>(p[0]) | (static_cast<BYTE>(p[1]) << 8)));
    return result;
}

// Single-byte code pages are converted once into a table of 256 characters.
struct SingleByteTable {
    char16_t chars[256];
};

const SingleByteTable* TableFor(const char* codePage)
{
    // The map and its tables live until the program ends, and the returned pointer stays valid
    // because a unique_ptr's target does not move when the map grows. The lock is held while a
    // table is built, so a second caller waits instead of seeing a half-filled table.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<SingleByteTable>> tables;
    std::lock_guard<std::mutex> guard(lock);
    auto& slot = tables[codePage];
    if (!slot) {
        slot = std::make_unique<SingleByteTable>();
        for (int b = 0; b < 256; ++b) {
            const BYTE byte = static_cast<BYTE>(b);
            const std::u16string c = Iconv(codePage, &byte, 1);
            // A byte that iconv cannot turn into exactly one unit keeps its own value below 0x80
            // and becomes '?' from 0x80 up.
            slot->chars[b] = c.size() == 1 ? c[0] : (b < 0x80 ? static_cast<char16_t>(b) : u'?');
        }
    }
    return slot.get();
}

} // namespace

// bytesPerChar is cleared first, so after the call it has exactly one entry for each UTF-16 unit
// of the result.
QString DecodeAnsiText(std::span<const BYTE> bytes, BYTE charSet, std::vector<int>* bytesPerChar)
{
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    if (bytesPerChar)
        bytesPerChar->clear();
    const auto add = [&](char16_t c, int from) {
        out.append(QChar(c));
        if (bytesPerChar)
            bytesPerChar->push_back(from);
    };
    const char* codePage = CodePage(charSet);
    if (codePage && IsDoubleByte(charSet)) {
        for (std::size_t i = 0; i < bytes.size();) {
            // A lead byte takes its trail byte with it, but a lead byte in the last position is
            // converted alone. Example in set 128: {0x41, 0x82, 0xA0} gives 'A' with count 1, then
            // the pair with count 2, so bytesPerChar becomes {1, 2} when iconv returns a single
            // unit.
            const std::size_t count = (IsLeadByte(charSet, bytes[i]) && i + 1 < bytes.size()) ? 2 : 1;
            // A standalone ASCII byte skips iconv and keeps its value.
            const std::u16string c = bytes[i] < 0x80 && count == 1 ? std::u16string(1, bytes[i])
                                                                    : Iconv(codePage, &bytes[i], count);
            if (c.empty()) {
                add(u'?', static_cast<int>(count));
            } else {
                // Only the first unit of a multi-unit result carries the byte count; the others
                // get 0, so MergeAdvances gives them no width.
                for (std::size_t k = 0; k < c.size(); ++k)
                    add(c[k], k == 0 ? static_cast<int>(count) : 0);
            }
            i += count;
        }
        return out;
    }
    // Single-byte code pages read each byte from the cached table, one unit per byte.
    if (codePage && charSet != kRussianCharset) {
        const SingleByteTable* table = TableFor(codePage);
        for (BYTE b : bytes)
            add(table->chars[b], 1);
        return out;
    }
    for (BYTE b : bytes)
        add(AnsiChar(b, charSet), 1);
    return out;
}

// Walks perByte in step with bytesPerChar, taking count widths for each character. Example:
// perByte {5, 6, 7} and bytesPerChar {1, 2, 0} give {5, 13, 0}. If perByte runs out, later
// characters get what is left, down to 0, so the result always has as many entries as
// bytesPerChar.
std::vector<double> MergeAdvances(const std::vector<double>& perByte, const std::vector<int>& bytesPerChar)
{
    std::vector<double> merged;
    merged.reserve(bytesPerChar.size());
    std::size_t at = 0;
    for (int count : bytesPerChar) {
        double sum = 0;
        for (int k = 0; k < count && at < perByte.size(); ++k)
            sum += perByte[at++];
        merged.push_back(sum);
    }
    return merged;
}

QString DecodeWideText(std::span<const BYTE> bytes, std::size_t units, BYTE charSet)
{
    const ByteReader in(bytes);
    QString out;
    // units is clamped to the whole 16-bit units present: 7 bytes with units 10 read only 3 units
    // and leave out the odd byte.
    units = std::min(units, bytes.size() / 2);
    out.reserve(static_cast<qsizetype>(units));
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = in.u16(2 * i);
        // Symbol fonts put their glyphs in the private-use block F020..F0FF.
        if (c >= 0xF020 && c <= 0xF0FF)
            c = SymbolChar(c & 0xFF);
        else if (charSet == gdi::CharsetSymbol && c < 0x100)
            c = SymbolChar(c);
        out.append(QChar(c));
    }
    return out;
}

BYTE TextCharSet(const FontObject* font)
{
    if (!font)
        return gdi::CharsetAnsi;
    // A face containing "symbol" in any letter case counts only when the font claims the default
    // or ANSI set; any other set the font names is kept.
    const bool symbolFace = font->face.contains(QLatin1String("symbol"), Qt::CaseInsensitive);
    if (symbolFace && (font->charSet == gdi::CharsetDefault || font->charSet == gdi::CharsetAnsi))
        return gdi::CharsetSymbol;
    return font->charSet;
}

QStringList FontFamilies(const FontObject& font)
{
    static const char* const kSans[] = {
        "arial", "helvetica", "tahoma", "verdana", "ms sans serif", "ms shell dlg", "ms shell dlg 2",
        "calibri", "segoe ui", "system", "arial narrow", "trebuchet ms", "lucida sans", "univers",
        "swiss", "small fonts", "arial black", "franklin gothic", "century gothic", "symbol",
    };
    static const char* const kSerif[] = {
        "times new roman", "times", "georgia", "cambria", "garamond", "book antiqua", "palatino",
        "palatino linotype", "century schoolbook", "roman", "ms serif", "bookman old style",
        "century", "tms rmn",
    };
    static const char* const kMono[] = {
        "courier new", "courier", "consolas", "lucida console", "fixedsys", "terminal",
        "ms gothic", "modern", "andale mono",
    };
    // The trimmed, lowercased face must equal a list entry exactly, so "Arial " matches but "Arial
    // Bold" does not.
    const QString face = font.face.trimmed();
    const QString key = face.toLower();
    const auto in = [&](const auto& list) {
        for (const char* name : list)
            if (key == QLatin1String(name))
                return true;
        return false;
    };
    QString generic;
    // A known face wins over pitchAndFamily. For other faces, pitch bits equal to 1 or family
    // nibble 0x30 pick the monospaced fallback and nibble 0x10 the serif one. Example: 0x31 gives
    // mono, 0x12 gives serif, 0x22 gives sans.
    if (in(kMono))
        generic = QStringLiteral("DejaVu Sans Mono");
    else if (in(kSerif))
        generic = QStringLiteral("DejaVu Serif");
    else if (in(kSans))
        generic = QStringLiteral("DejaVu Sans");
    else if ((font.pitchAndFamily & 0x03) == 1 || (font.pitchAndFamily & 0xF0) == 0x30)
        generic = QStringLiteral("DejaVu Sans Mono");
    else if ((font.pitchAndFamily & 0xF0) == 0x10)
        generic = QStringLiteral("DejaVu Serif");
    else
        generic = QStringLiteral("DejaVu Sans");
    QStringList families;
    // The "symbol" face and an empty face are never requested by name; the list then holds only
    // the generic family.
    if (!face.isEmpty() && key != QLatin1String("symbol"))
        families << face;
    families << generic;
    return families;
}

} // namespace metafile
