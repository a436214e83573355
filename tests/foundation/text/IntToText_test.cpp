/*
 * Checks IntToText on both char and char16_t buffers. It covers decimal output zero-padded to a
 * minimum width, an optional plus sign, space-separated thousands, blank padding and Roman
 * numerals. The returned count must equal the characters written, and output must stop at the end
 * of the buffer.
 */
#include "foundation/text/IntToText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  int value;
  int width;
  int options;
  const char* expected;
};

// Width counts only digits, so -5 at width 4 gives "-0005". The plus sign is left off zero.
// Padding 1000 to width 6 shows no group spaces. Roman numerals cover 1 to 3999, in lowercase
// unless kIntToTextUpper is set, and any other value gives an empty text.
TEST(IntToText, WidthsSignsGroupsAndRomanNumerals) {
  const Case cases[] = {
      {7, 2, 0, "07"},
      {7, 0, 0, "7"},
      {42, 0, 0, "42"},
      {0, 0, 0, "0"},
      {42, 1, 0, "42"},
      {7, 4, 0, "0007"},
      {12345, 3, 0, "12345"},
      {123, 5, 0, "00123"},
      {-5, 4, 0, "-0005"},
      {-5, 0, 0, "-5"},
      {5, 0, kIntToTextPlus, "+5"},
      {0, 0, kIntToTextPlus, "0"},
      {-2147483647 - 1, 0, 0, "-2147483648"},
      {1000, 0, kIntToTextGroups, "1 000"},
      {99, 0, kIntToTextGroups, "99"},
      {100, 0, kIntToTextGroups, "100"},
      {1234567, 0, kIntToTextGroups, "1 234 567"},
      {-1234567, 0, kIntToTextGroups, "-1 234 567"},
      {1000, 6, kIntToTextGroups, "001000"},
      {7, 2, kIntToTextBlankZeros, " 7"},
      {5, 4, kIntToTextBlankZeros, "   5"},
      {1994, 0, kIntToTextRoman, "mcmxciv"},
      {3999, 0, kIntToTextRoman | kIntToTextUpper, "MMMCMXCIX"},
      {4000, 0, kIntToTextRoman, ""},
      {0, 0, kIntToTextRoman, ""},
  };
  for (const Case& c : cases) {
    char narrow[64];
    char16_t wide[64];
    int n = IntToText(c.value, narrow, c.width, c.options);
    EXPECT_EQ(std::string(narrow), c.expected) << c.value << " width " << c.width;
    EXPECT_EQ(n, static_cast<int>(std::string(c.expected).size()));
    int m = IntToText(c.value, wide, c.width, c.options);
    EXPECT_EQ(m, n);
    EXPECT_EQ(std::u16string(wide), std::u16string(c.expected, c.expected + n));
  }
}

TEST(IntToText, NeverWritesPastTheBuffer) {
  char small[4] = {'x', 'x', 'x', 'x'};
  // A 3-char span holds two digits and the terminator, so the count is 2 and small[3] keeps its
  // 'x'.
  int n = IntToText(123456, std::span<char>(small, 3), 0, 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(std::string(small), "12");
  EXPECT_EQ(small[3], 'x');
  char wide[8];
  // A huge width fills the 8-char buffer with 7 zeros and the terminator and returns 7, so padding
  // stops at the buffer's end.
  EXPECT_EQ(IntToText(1, wide, 2000000000, 0), 7);
  EXPECT_EQ(std::string(wide), "0000000");
  // An empty span receives nothing and gives 0.
  EXPECT_EQ(IntToText(1, std::span<char>(), 0, 0), 0);
}

}  // namespace
