/*
 * Checks WildcardMatch, which tests a whole name against a pattern in which '*' stands for any run
 * of characters, including none, and '?' for exactly one, with the letters A to Z compared without
 * case.
 */
#include "foundation/pattern/Wildcard.h"

#include <gtest/gtest.h>

namespace {

// The rows show that the whole name must be consumed, that "*.*" matches names without a dot and
// even the empty name, and that the empty pattern matches only the empty name.
TEST(WildcardMatch, TableOfCases) {
  const struct {
    const char16_t* pattern;
    const char16_t* name;
    bool expected;
  } cases[] = {
      {u"*.BMP", u"photo.bmp", true},
      {u"*.BMP", u"photo.bmpx", false},
      {u"*.BMP", u"photo.bmp.BMP", true},
      {u"*.JPG", u"a.JPG.JPG", true},
      {u"?.?", u"a.b", true},
      {u"?.?", u"a.", false},
      {u"?.?", u"ab.c", false},
      {u"*", u"", true},
      {u"*.*", u"README", true},
      {u"*.*", u"", true},
      {u"a*b*c", u"aXbYc", true},
      {u"a*b*c", u"abc", true},
      {u"a*b*c", u"abcX", false},
      {u"a*b*c", u"Xabc", false},
      {u"*b*", u"abc", true},
      {u"**x", u"abx", true},
      {u"x.jpeg", u"X.JPEG", true},
      {u"*.jpeg", u"x.jpeg.txt", false},
      {u"*.TIF", u"scan.tiff", false},
      {u"", u"", true},
      {u"", u"a", false},
      {u"?", u"", false},
      {u"*?", u"", false},
      {u"*?", u"a", true},
      {u"\u00e9*", u"\u00c9t\u00e9", false},  // only A-Z and a-z have a case
      {u"\u00e9*", u"\u00e9t\u00e9", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.expected)
        << std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern))
        << " / "
        << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  // A null pattern or a null name gives false rather than a match.
  EXPECT_FALSE(WildcardMatch(nullptr, u"a"));
  EXPECT_FALSE(WildcardMatch(u"*", nullptr));
}

}  // namespace
