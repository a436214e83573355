// Every operation of TString, TNarrowString and TPath that takes a text, given a text that
// lies in the changed object's own block: the result is the one an independent copy of that
// text gives, and nothing reads freed memory (the block may move or be overwritten while
// the operation runs).
#include "foundation/files/TPath.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/text/TString.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Converts to UTF-8 through TNarrowString so results compare with the plain expected strings.
std::string Utf8(const TString& s) { return std::string(TNarrowString(s).View()); }

// `own` tells each case whether to pass the object's own text or a copy of it; the result
// is the object's text afterwards. Texts of 3 or 7 characters fill their blocks, so any
// growth moves them.
struct OwnTextCase {
  // Name that SCOPED_TRACE prints when the case fails.
  const char* operation;
  // Called once with true and once with false; the returned string is the changed object's text as
  // UTF-8.
  std::function<std::string(bool own)> run;
  const char* expected;
};

// The text `from` characters into the string's own block, or into a copy of it.
const char16_t* Text(const TString& s, bool own, TString& copy, int from = 0) {
  // The copy is made in both runs, so the runs differ only in which pointer comes back; it lives
  // in the caller's frame and so outlives the operation that reads through the pointer.
  copy = TString(s.Chars(), s.Length());
  return (own ? s.Chars() : copy.Chars()) + from;
}

const char* Narrow(const TNarrowString& s, bool own, TNarrowString& copy, int from = 0) {
  copy = TNarrowString(s.Chars(), s.Length());
  return (own ? s.Chars() : copy.Chars()) + from;
}

// Builds the string, lets op change it with a caller-owned slot for the copy, and returns the
// result as UTF-8.
std::string OnString(const char16_t* start, const std::function<void(TString&, TString&)>& op) {
  TString s(start);
  TString copy;
  op(s, copy);
  return Utf8(s);
}

// Same as OnString, for a TPath whose text is read back afterwards.
std::string OnPath(const char16_t* start, const std::function<void(TPath&, TString&)>& op) {
  TPath p(start);
  TString copy;
  op(p, copy);
  return Utf8(p.Text());
}

// Insert at 1 of two characters from index 4 of "abcdefg" adds "ef". Trim with "xy", the tail of
// "xyaxy", leaves "a". EnsureTrailing with "bc" keeps "abc", which ends in 'c', while
// EnsureLeading adds 'b' because 'a' is not in the set. ReplaceExtension appends "b" to "a.b"
// without a list, replaces it when "b" is listed, and removes it for a null extension.
const OwnTextCase kCases[] = {
    // TString
    {"TString Append of its own text",
     [](bool own) { return OnString(u"abc", [&](TString& s, TString& c) { s.Append(Text(s, own, c)); }); },
     "abcabc"},
    {"TString Append of a shared copy of itself",
     [](bool own) {
       // s and shared hold one block, so the own run passes a second holder of that block rather
       // than a pointer into it.
       return OnString(u"abc", [&](TString& s, TString& c) {
         TString shared = s;
         s.Append(own ? shared : TString(Text(s, false, c)));
       });
     },
     "abcabc"},
    {"TString Insert of its own tail",
     [](bool own) { return OnString(u"abcdefg", [&](TString& s, TString& c) { s.Insert(1, Text(s, own, c, 4), 2); }); },
     "aefbcdefg"},
    {"TString Insert of itself",
     [](bool own) { return OnString(u"ab", [&](TString& s, TString& c) { s.Insert(1, own ? s : TString(Text(s, false, c))); }); },
     "aabb"},
    {"TString InsertChars from its own block",
     [](bool own) { return OnString(u"abc", [&](TString& s, TString& c) { s.InsertChars(3, Text(s, own, c), 3); }); },
     "abcabc"},
    {"TString Assign of its own tail",
     [](bool own) { return OnString(u"abc", [&](TString& s, TString& c) { s.Assign(Text(s, own, c, 1)); }); },
     "bc"},
    {"TString operator= of its own tail",
     [](bool own) { return OnString(u"abc", [&](TString& s, TString& c) { s = Text(s, own, c, 2); }); },
     "c"},
    {"TString Trim with its own text as the set",
     [](bool own) { return OnString(u"xyaxy", [&](TString& s, TString& c) { s.Trim(Text(s, own, c, 3), TString::kBothSides); }); },
     "a"},
    {"TString EnsureTrailing with its own text as the set",
     [](bool own) { return OnString(u"abc", [&](TString& s, TString& c) { s.EnsureTrailing(Text(s, own, c, 1)); }); },
     "abc"},
    {"TString EnsureLeading with its own text as the set",
     [](bool own) { return OnString(u"abc", [&](TString& s, TString& c) { s.EnsureLeading(Text(s, own, c, 1)); }); },
     "babc"},
    {"TString ReplaceExtension with its own extension",
     [](bool own) { return OnString(u"a.b", [&](TString& s, TString& c) { s.ReplaceExtension(Text(s, own, c, 2), nullptr); }); },
     "a.b.b"},
    {"TString ReplaceExtension with its own extension, listed",
     [](bool own) { return OnString(u"a.b", [&](TString& s, TString& c) { s.ReplaceExtension(Text(s, own, c, 2), u"b"); }); },
     "a.b"},
    {"TString ReplaceExtension with its own extension as the list",
     [](bool own) { return OnString(u"a.b", [&](TString& s, TString& c) { s.ReplaceExtension(u"zz", Text(s, own, c, 2)); }); },
     "a.zz"},
    {"TString ReplaceExtension removing what its own text lists",
     [](bool own) { return OnString(u"a.b", [&](TString& s, TString& c) { s.ReplaceExtension(nullptr, Text(s, own, c, 2)); }); },
     "a"},
    // TNarrowString
    {"TNarrowString Assign of its own tail",
     [](bool own) {
       // Assigning from index 3 of "abcdefg" must give "defg", though in the own run the pointer
       // is into the block being replaced.
       TNarrowString s("abcdefg");
       TNarrowString c;
       s.Assign(Narrow(s, own, c, 3));
       return std::string(s.View());
     },
     "defg"},
    {"TNarrowString operator= of its own tail",
     [](bool own) {
       TNarrowString s("abcdefg");
       TNarrowString c;
       s = Narrow(s, own, c, 6);
       return std::string(s.View());
     },
     "g"},
    {"TNarrowString Trim with its own text as the set",
     [](bool own) {
       // The trim set is "xy", read from the string being trimmed.
       TNarrowString s("xyaxy");
       TNarrowString c;
       s.Trim(Narrow(s, own, c, 3), TNarrowString::kBothSides);
       return std::string(s.View());
     },
     "a"},
    // TPath
    {"TPath Append of its own text",
     [](bool own) { return OnPath(u"abc", [&](TPath& p, TString& c) { p.Append(Text(p.Text(), own, c)); }); },
     "abc/abc"},
    {"TPath Append of its own TString",
     [](bool own) { return OnPath(u"abc", [&](TPath& p, TString& c) { p.Append(own ? p.Text() : TString(Text(p.Text(), false, c))); }); },
     "abc/abc"},
    {"TPath SetRoot with its own text",
     [](bool own) { return OnPath(u"x", [&](TPath& p, TString& c) { p.SetRoot(Text(p.Text(), own, c)); }); },
     "x/x"},
    {"TPath MakeAbsolute against its own text",
     [](bool own) {
       return OnPath(u"a", [&](TPath& p, TString& c) { p.MakeAbsolute(PathBaseGiven, Text(p.Text(), own, c)); });
     },
     "a/a"},
    {"TPath SetText of its own text",
     [](bool own) {
       return OnPath(u"abc", [&](TPath& p, TString& c) { p.SetText(own ? p.Text() : TString(Text(p.Text(), false, c))); });
     },
     "abc"},
};

// Each case runs first with the copy and then with the object's own text, and both results must
// equal the expected text. The TPath rows join with '/': "abc" appended to itself gives "abc/abc",
// and SetRoot or MakeAbsolute with "x" or "a" puts that text in front.
TEST(OwnText, EveryOperationTakingATextAcceptsItsOwn) {
  for (const OwnTextCase& c : kCases) {
    SCOPED_TRACE(c.operation);
    EXPECT_EQ(c.run(false), c.expected);
    EXPECT_EQ(c.run(true), c.expected);
  }
}

}  // namespace
