/*
 * Checks the text helpers used for metafile text. DecodeAnsiText turns bytes in a given character
 * set into a QString and can report how many bytes each character took. MergeAdvances uses those
 * counts to fold per-byte widths into per-character widths, and DecodeWideText reads two-byte
 * units. TextCharSet picks the set a font's text is decoded in, and FontFamilies lists the faces
 * to try in order.
 */
#include "platform/metafile/TextCodec.h"

#include <gtest/gtest.h>

#include <vector>

using namespace metafile;

namespace {

// Taking the vector by value lets the tests pass brace lists straight in.
QString Ansi(std::vector<BYTE> bytes, BYTE charSet, std::vector<int>* perChar = nullptr)
{
    return DecodeAnsiText(bytes, charSet, perChar);
}

TEST(TextCodec, SingleByteCodePages)
{
    struct Case {
        const char* name;
        BYTE charSet;
        std::vector<BYTE> bytes;
        QString expected;
    };
    // Set 1 decodes exactly like set 0 here, and set 2 turns plain ASCII letters into Greek and
    // maths signs, as the expected strings show.
    const Case cases[] = {
        {"Western", 0, {'A', 0x80, 0xE9, 0x93}, QStringLiteral(u"A\u20AC\u00E9\u201C")},
        {"default set reads as Western", 1, {0x9F}, QStringLiteral(u"\u0178")},
        {"symbol letters", 2, {'a', 'D', 'p', 0xA5, 0xB3}, QStringLiteral(u"\u03B1\u0394\u03C0\u221E\u2265")},
        {"Cyrillic", 204, {0xC0, 0xFF, 0xA8}, QStringLiteral(u"\u0410\u044F\u0401")},
        {"Greek", 161, {0xC1, 0xE1}, QStringLiteral(u"\u0391\u03B1")},
        {"Central European", 238, {0x8A, 0xE8}, QStringLiteral(u"\u0160\u010D")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ansi(c.bytes, c.charSet), c.expected) << c.name;
}

TEST(TextCodec, DoubleByteCodePagesReportBytesPerCharacter)
{
    std::vector<int> perChar;
    // Japanese: "A", then the two characters of "Nihon".
    EXPECT_EQ(Ansi({'A', 0x93, 0xFA, 0x96, 0x7B}, 128, &perChar), QStringLiteral(u"A\u65E5\u672C"));
    // One count per decoded character: 1 for the ASCII 'A' and 2 for each double-byte character.
    EXPECT_EQ(perChar, (std::vector<int>{1, 2, 2}));
    // Simplified Chinese: the name of a common face.
    EXPECT_EQ(Ansi({0xCB, 0xCE, 0xCC, 0xE5}, 134, &perChar), QStringLiteral(u"\u5B8B\u4F53"));
    EXPECT_EQ(perChar, (std::vector<int>{2, 2}));
    // A lead byte at the very end has no character to finish.
    EXPECT_EQ(Ansi({'x', 0xCB}, 134, &perChar), QStringLiteral(u"x?"));
    // A lead byte with no trail byte still yields one character, '?', counted as one byte.
    EXPECT_EQ(perChar, (std::vector<int>{1, 1}));
}

TEST(TextCodec, MergeAdvancesAddsUpEachCharactersBytes)
{
    // Worked example: widths {10, 4, 6, 7, 3} with counts {1, 2, 2} give 10, then 4 + 6, then 7 +
    // 3.
    EXPECT_EQ(MergeAdvances({10, 4, 6, 7, 3}, {1, 2, 2}), (std::vector<double>{10, 10, 10}));
    // Fewer widths than bytes: the missing ones count as nothing.
    EXPECT_EQ(MergeAdvances({5}, {1, 2}), (std::vector<double>{5, 0}));
}

TEST(TextCodec, WideTextAndSymbolPrivateUse)
{
    // The bytes are four little-endian units. 0xF061 is a private-use unit that comes out as the
    // symbol-set letter for 'a' even with set 0, while 0x00B1 and 0x0400 pass through unchanged.
    const std::vector<BYTE> bytes = {'H', 0, 0x61, 0xF0, 0xB1, 0x00, 0x00, 0x04};
    EXPECT_EQ(DecodeWideText(bytes, 4, 0), QStringLiteral(u"H\u03B1\u00B1\u0400"));
    // A count beyond the bytes stops at the bytes.
    EXPECT_EQ(DecodeWideText(bytes, 100, 0).size(), 4);
    const std::vector<BYTE> letter = {'a', 0};
    // With set 2 a plain 'a' unit is mapped to alpha as well.
    EXPECT_EQ(DecodeWideText(letter, 1, 2), QStringLiteral(u"\u03B1"));
}

TEST(TextCodec, SymbolFacesUseTheSymbolSet)
{
    FontObject font;
    // With no font at all the set is 0.
    EXPECT_EQ(TextCharSet(nullptr), 0);
    font.face = QStringLiteral("Euclid Symbol");
    font.charSet = 1;
    // A face whose name marks it as a symbol face turns set 1 into the symbol set 2.
    EXPECT_EQ(TextCharSet(&font), 2);
    font.charSet = 204; // a symbol face that names a real set keeps it
    EXPECT_EQ(TextCharSet(&font), 204);
    font.face = QStringLiteral("Arial");
    font.charSet = 0;
    EXPECT_EQ(TextCharSet(&font), 0);
}

TEST(TextCodec, FontFamiliesFallBackToAnInstalledFaceOfTheSameKind)
{
    struct Case {
        const char* face;
        BYTE pitchAndFamily;
        QStringList expected;
    };
    // Known faces come first and are followed by a fallback of the same kind. For unknown names
    // the pitch-and-family byte picks the kind: 0x12 gives serif and 0x01 gives mono. "Symbol" and
    // the empty name are not kept at all; only the sans fallback is tried.
    const Case cases[] = {
        {"Times New Roman", 0, {"Times New Roman", "DejaVu Serif"}},
        {"Courier New", 0, {"Courier New", "DejaVu Sans Mono"}},
        {"Arial", 0, {"Arial", "DejaVu Sans"}},
        {"Unknown Roman", 0x12, {"Unknown Roman", "DejaVu Serif"}},
        {"Unknown Fixed", 0x01, {"Unknown Fixed", "DejaVu Sans Mono"}},
        {"Symbol", 0, {"DejaVu Sans"}},
        {"", 0, {"DejaVu Sans"}},
    };
    for (const Case& c : cases) {
        FontObject font;
        font.face = QString::fromLatin1(c.face);
        font.pitchAndFamily = c.pitchAndFamily;
        EXPECT_EQ(FontFamilies(font), c.expected) << c.face;
    }
}

} // namespace
