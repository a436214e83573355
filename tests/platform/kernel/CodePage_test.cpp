/*
 * Tests conversion between bytes and UTF-16 in the host code page, which is UTF-8. Valid text
 * converts both ways unchanged. Each invalid byte b becomes the lone surrogate 0xDC00 + b and
 * converts back to b, so any byte string survives a round trip. The helpers use the two-call
 * pattern: first ask for the needed length, then convert into a buffer of exactly that size.
 */
#include "platform/kernel/CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::u16string ToWide(const std::string& bytes) {
  // A null buffer with size 0 makes the call return the number of units needed without writing
  // anything.
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(), static_cast<int>(bytes.size()),
                              nullptr, 0);
  std::u16string out(static_cast<std::size_t>(n), u'\0');
  // With empty input n is 0, so the second call is skipped and the result is an empty string.
  if (n > 0) {
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, bytes.data(),
                                  static_cast<int>(bytes.size()), out.data(), n),
              n);
  }
  return out;
}

std::string ToBytes(const std::u16string& units) {
  int n = WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  if (n > 0) {
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, units.data(), static_cast<int>(units.size()),
                                  out.data(), n, nullptr, nullptr),
              n);
  }
  return out;
}

TEST(CodePage, TheHostCodePageIsUtf8) {
  EXPECT_EQ(GetACP(), CP_UTF8);
  CPINFO info{};
  ASSERT_TRUE(GetCPInfo(CP_ACP, &info));
  EXPECT_GE(info.MaxCharSize, 2u);
  // CP_ACP is the only page these tests convert with; a named code page such as 1252 is refused.
  EXPECT_FALSE(GetCPInfo(1252, &info));
}

TEST(CodePage, ValidTextConvertsBothWays) {
  const struct {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"plain.jpg", u"plain.jpg"},
      {"caf\xc3\xa9", u"caf\u00e9"},
      {"\xe4\xb8\xad", u"\u4e2d"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWide(c.bytes), c.units);
    EXPECT_EQ(ToBytes(c.units), c.bytes);
  }
}

TEST(CodePage, InvalidBytesBecomeLoneSurrogatesAndComeBack) {
  const struct {
    std::string bytes;
    std::u16string units;
  } cases[] = {
      {"\xff", u"\xdcff"},
      {"a\x80z", u"a\xdc80z"},
      {"\xc0\xaf", u"\xdcc0\xdcaf"},                  // overlong "/"
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},        // an encoded surrogate
      {"\xe2\x82", u"\xdce2\xdc82"},                  // cut short
      {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},  // above U+10FFFF
      {"\xc3\xa9\xc3", u"\u00e9\xdcc3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWide(c.bytes), c.units);
    EXPECT_EQ(ToBytes(c.units), c.bytes);
  }
}

TEST(CodePage, AnyByteStringSurvivesTheRoundTrip) {
  // A fixed seed makes the 2000 strings, each 0 to 23 random bytes long, the same on every run.
  std::mt19937 random(99);
  for (int i = 0; i < 2000; ++i) {
    std::string bytes(random() % 24, '\0');
    for (char& b : bytes) b = static_cast<char>(random() % 256);
    EXPECT_EQ(ToBytes(ToWide(bytes)), bytes);
  }
}

TEST(CodePage, OtherLoneSurrogatesAreKeptInTheirLongForm) {
  // A lone surrogate that does not stand for a raw byte is written in its three-byte encoded form:
  // 0xD800 becomes ED A0 80.
  EXPECT_EQ(ToBytes(u"\xd800"), "\xed\xa0\x80");
  EXPECT_EQ(ToBytes(u"\xdc00x"), "\xed\xb0\x80x");
}

TEST(CodePage, CapacityAndArguments) {
  char16_t units[2];
  // Three characters do not fit in two units, so the call writes nothing and returns 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, units, 2), 0);  // does not fit
  // A length of -1 means the input ends at its NUL, and the count includes the terminator: 2 + 1 =
  // 3.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab", -1, nullptr, 0), 3);  // terminator counted
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, nullptr, 3, units, 2), 0);
  // Code page 437 is not supported, so nothing is converted.
  EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, units, 2), 0);
  char bytes[3];
  BOOL usedDefault = TRUE;
  // Each é takes two bytes, so two need 4, which is more than the 3 given. The call still sets
  // usedDefault to FALSE.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00e9\u00e9", 2, bytes, 3, nullptr, &usedDefault), 0);
  EXPECT_EQ(usedDefault, FALSE);
  // Two bytes for é plus one for the terminator gives 3.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
}

}  // namespace
