/*
 * Tests the pattern engine through its two entry points. One is the free function PatternSearch,
 * which returns a match length and writes the match start through a pointer. The other is
 * TPattern, whose constructor compiles a pattern and whose Match takes a start pointer, a text, a
 * starting index, a mode, a whole-word flag and a per-match callback. Table tests pin the syntax,
 * malformed patterns must stay uncompiled and never match, node checks pin parts of the compiled
 * program, and later tests cover modes, callbacks, groups, runaway backtracking, the compile cache
 * and random inputs. A length of -1 means no match throughout.
 */
#include "foundation/pattern/TPattern.h"

#include "foundation/text/TString.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The UNC root pattern of the path code, in the engine's syntax.
constexpr const char16_t* kUncPattern = u"\\\\[^/*/?<>:\"//|\\]+[\\//][^/*/?<>:\"//|\\]+";

// Result of one search: length is -1 when nothing matched, and start is checked only when length
// is positive.
struct Found {
  int length;
  int start;
};

// Starts start at -7, which no match position can be, so a start the call never wrote fails the
// start checks instead of passing by chance; the search ignores case unless asked.
Found Search(const char16_t* text, const char16_t* pattern, bool caseSensitive = false) {
  int start = -7;
  int length = PatternSearch(text, pattern, caseSensitive, &start);
  return {length, start};
}

// Traced: the text \\srv\share\x matches its first 11 characters, which are the two backslashes,
// srv, one separator and share. Without a second name part nothing matches, and a '/' separator
// counts like a backslash.
TEST(PatternSearch, UncRoots) {
  Found f = Search(u"\\\\srv\\share\\x", kUncPattern);
  EXPECT_EQ(f.length, 11);
  EXPECT_EQ(f.start, 0);
  EXPECT_EQ(Search(u"\\\\srv", kUncPattern).length, -1);
  f = Search(u"x\\\\a\\b", kUncPattern);
  EXPECT_GT(f.length, 0);
  EXPECT_EQ(f.start, 1);
  EXPECT_EQ(Search(u"\\\\srv\\sh?re", kUncPattern).length, 8);  // stops before the '?'
  EXPECT_EQ(Search(u"\\\\srv/share", kUncPattern).length, 11);
}

TEST(PatternSearch, EdgeCasesOfTheSyntax) {
  const struct {
    const char16_t* pattern;
    const char16_t* text;
    bool caseSensitive;
    int length;
    int start;
  } cases[] = {
      {u"a|bc", u"xbc", false, 2, 1},
      {u"[^0-9]+", u"12ab3", false, 2, 2},
      {u"colou?r", u"color", false, 5, 0},
      {u"colou?r", u"colour", false, 6, 0},
      {u"/d/d", u"a42", false, 2, 1},
      {u"ABC", u"abc", false, 3, 0},
      {u"ABC", u"abc", true, -1, 0},
      {u"[A-C]+", u"xbca", false, 3, 1},
      {u"b$", u"ab", false, 1, 1},
      {u"b$", u"ab\nc", false, 1, 1},
      {u"^a", u"ba", false, -1, 0},
      {u"^a", u"b\na", false, 1, 2},
      {u"a.c", u"a\nc abc", false, 3, 4},
      {u"x*", u"aaa", false, -1, 0},  // only empty matches: none of length 1 or more
      {u"a+", u"baaa", false, 3, 1},
      {u"(ab)+", u"xababa", false, 4, 1},
      {u"/w+", u"  word_1 ", false, 6, 2},
      {u"/bfoo/b", u"afoo foo", false, 3, 5},
      {u"/s", u"a\tb", false, 1, 1},
      {u"/X", u"ab\u00e9", false, 1, 2},
      {u"/x0041", u"zA", true, 1, 1},
      {u"/65", u"zA", true, 1, 1},
      {u"/065b", u"zAb", true, 2, 1},
      {u"/t", u"a\tb", false, 1, 1},
      {u"a/*", u"a*", false, 2, 0},
      {u"[/]]", u"x]", false, 1, 1},
      {u"[a-]x", u"", false, -1, 0},
      {u"a*?", u"aa?", false, 3, 0},   // '?' after a repetition is a literal
      {u"?a", u"x?a", false, 2, 1},    // and so is a leading '?'
      {u"a-b", u"a-b", false, 3, 0},
      {u"ab)cd", u"xab", false, 2, 1},  // an unmatched ')' ends the pattern
      {u"~a", u"ba", false, 1, 1},
      {u"[^$]", u"$", false, 1, 0},    // '$' is no item in a class
  };
  for (const auto& c : cases) {
    Found f = Search(c.text, c.pattern, c.caseSensitive);
    std::u16string p(c.pattern);
    // The pattern is narrowed to char one unit at a time for the failure message, so only ASCII
    // patterns print readably.
    EXPECT_EQ(f.length, c.length) << std::string(p.begin(), p.end());
    if (c.length > 0) {
      EXPECT_EQ(f.start, c.start) << std::string(p.begin(), p.end());
    }
  }
}

// Covers the empty pattern, unbalanced brackets and parentheses, a repeat with nothing before it,
// a dangling '/', empty alternatives and a lone '~'. Each must stay uncompiled, and Match must
// then return -1 for every mode number from 0 to 3.
TEST(TPattern, MalformedPatternsNeverCompileNorMatch) {
  const char16_t* malformed[] = {u"(ab",  u"[ab",    u"**",  u"a**",  u"+a",   u"]",
                                 u"/",    u"a/",     u"{a",  u"[a-]", u"[a\nb]", u"",
                                 u"a|",   u"|a",     u"()",  u"/x12", u"~",    u"(a|)"};
  for (const char16_t* text : malformed) {
    TPattern pattern(text, false);
    EXPECT_FALSE(pattern.IsCompiled()) << std::string(text, text + std::u16string(text).size());
    int start = 3;
    for (int mode = 0; mode < 4; ++mode) {
      EXPECT_EQ(pattern.Match(&start, u"ab**ab", 0, mode, false, nullptr, nullptr), -1);
    }
  }
}

// The compiled program is reached through Nodes and NodeCount; the test pins fixed kind and value
// numbers for the first node of a plain and of a grouped pattern.
TEST(TPattern, ProgramLayout) {
  TPattern plain(u"ab", true);
  ASSERT_TRUE(plain.IsCompiled());
  const TPatternNode* nodes = plain.Nodes();
  EXPECT_EQ(nodes[0].kind, 1);
  EXPECT_EQ(nodes[0].value, 101);
  TPattern grouped(u"{a}b", true);
  ASSERT_TRUE(grouped.IsCompiled());
  EXPECT_TRUE(grouped.HasGroups());
  EXPECT_EQ(grouped.Nodes()[0].value, 100);
  // With the case flag false, the range [A-C] must sit in a kind 50 node with its bounds lowered
  // to 'a' in value and 'c' in next1, and the literal X must sit in a kind 3 node as 'x'.
  TPattern lowered(u"[A-C]X", false);
  bool sawRange = false;
  for (int i = 0; i < lowered.NodeCount(); ++i) {
    const TPatternNode& node = lowered.Nodes()[i];
    if (node.kind == 50) {
      sawRange = true;
      EXPECT_EQ(node.value, 'a');
      EXPECT_EQ(node.next1, 'c');
    }
    if (node.kind == 3) {
      EXPECT_EQ(node.value, 'x');
    }
  }
  // Requiring the range node keeps the loop's checks from passing with nothing checked.
  EXPECT_TRUE(sawRange);
}

// One callback report: a group index plus the first and last positions of the reported text, both
// inclusive, as the expected values show.
struct Call {
  int group;
  int first;
  int last;
};

// Callback handed to Match; the opaque argument is the vector that collects the reports, and the
// text pointer is ignored.
void Collect(int group, int first, int last, const char16_t*, void* argument) {
  static_cast<std::vector<Call>*>(argument)->push_back({group, first, last});
}

TEST(TPattern, ModesAndCallbacks) {
  TPattern digits(u"/d+", false);
  const char16_t* text = u"a1 22 333";
  int start = 0;
  std::vector<Call> calls;
  // With MatchAll the callback hears each run of digits in "a1 22 333", at 1..1, 3..4 and 6..8,
  // while the result and start describe the first run, "1" at index 1.
  EXPECT_EQ(digits.Match(&start, text, 0, MatchAll, false, Collect, &calls), 1);
  EXPECT_EQ(start, 1);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].first, 3);
  EXPECT_EQ(calls[1].last, 4);
  EXPECT_EQ(calls[2].first, 6);
  EXPECT_EQ(calls[2].last, 8);

  // Searching back from index 9 of this 9-unit text, the first position that yields a match is 8,
  // the last '3', so the length is 1.
  EXPECT_EQ(digits.Match(&start, text, 9, MatchBackward, false, nullptr, nullptr), 1);
  EXPECT_EQ(start, 8);  // the first position going back with a match
  // Anchored at index 2, a space, the match fails and start is rewritten to 2, the index the call
  // was given.
  EXPECT_EQ(digits.Match(&start, text, 2, MatchAnchored, false, nullptr, nullptr), -1);
  EXPECT_EQ(start, 2);
  EXPECT_EQ(digits.Match(&start, text, 3, MatchAnchored, false, nullptr, nullptr), 2);
  TPattern maybe(u"x?", false);
  // An empty match counts when anchored, so x? returns 0 here, while the forward search x* in the
  // syntax table reports -1.
  EXPECT_EQ(maybe.Match(&start, text, 0, MatchAnchored, false, nullptr, nullptr), 0);
  // Mode 7 lies outside the four modes and yields -1, as does a search of an empty text.
  EXPECT_EQ(digits.Match(&start, text, 0, 7, false, nullptr, nullptr), -1);
  EXPECT_EQ(digits.Match(&start, u"", 0, MatchForward, false, nullptr, nullptr), -1);
  TPattern anchor(u"^", false);
  EXPECT_EQ(anchor.Match(&start, u"", 0, MatchAnchored, false, nullptr, nullptr), 0);
}

// With the whole-word flag, the "cat" inside "concat" is passed over and the separate word at 7 is
// found; in "cats" a forward search finds nothing, while an anchored search returns 0.
TEST(TPattern, WholeWordMatchesOnly) {
  TPattern cat(u"cat", false);
  int start = 0;
  EXPECT_EQ(cat.Match(&start, u"concat cat", 0, MatchForward, true, nullptr, nullptr), 3);
  EXPECT_EQ(start, 7);
  EXPECT_EQ(cat.Match(&start, u"cats", 0, MatchForward, true, nullptr, nullptr), -1);
  EXPECT_EQ(cat.Match(&start, u"cats", 0, MatchAnchored, true, nullptr, nullptr), 0);
}

// Braces mark groups. The callback gets one report per group, numbered from 0 with inclusive
// bounds: "aa" at 1..2 and "bbb" at 4..6. The whole match "aa-bbb" starts at 1 with length 6.
TEST(TPattern, GroupsAreReportedByTheBacktrackingMatcher) {
  TPattern pattern(u"{a+}-{b+}", false);
  ASSERT_TRUE(pattern.HasGroups());
  std::vector<Call> calls;
  int start = 0;
  EXPECT_EQ(pattern.Match(&start, u"xaa-bbb!", 0, MatchForward, false, Collect, &calls), 6);
  EXPECT_EQ(start, 1);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].group, 0);
  EXPECT_EQ(calls[0].first, 1);
  EXPECT_EQ(calls[0].last, 2);
  EXPECT_EQ(calls[1].group, 1);
  EXPECT_EQ(calls[1].first, 4);
  EXPECT_EQ(calls[1].last, 6);
}

TEST(TPattern, EmptyRepetitionsAndNestedStarsEndQuickly) {
  // Patterns that send naive backtracking into endless or exponential work.
  std::u16string text(400, u'a');
  // The text is 400 'a' characters with no 'b', so patterns ending in 'b' must fail and the others
  // must match; the test sets no time limit and relies on each search ending at all.
  for (const char16_t* p : {u"{(a*)*}b", u"{(a|a)*}b", u"{(a*)*}", u"{(^)*}a", u"((a*)*)*b"}) {
    TPattern pattern(p, false);
    ASSERT_TRUE(pattern.IsCompiled());
    int start = 0;
    int length = pattern.Match(&start, text.c_str(), 0, MatchForward, false, nullptr, nullptr);
    std::u16string s(p);
    if (s.back() == u'b') {
      EXPECT_EQ(length, -1) << std::string(s.begin(), s.end());
    } else {
      EXPECT_GT(length, 0) << std::string(s.begin(), s.end());
    }
  }
}

// The seventeen patterns differ only in their last letter. After the first and sixteen more are
// built, the first is gone while the second and the last remain. PatternCompileCount shows whether
// a construction compiled.
TEST(PatternCache, SeventeenPatternsEvictTheFirst) {
  std::vector<std::u16string> patterns;
  for (int i = 0; i < 17; ++i) patterns.push_back(u"cache-evict-" + std::u16string(1, u'a' + i));
  TPattern first(patterns[0].c_str(), false);
  EXPECT_TRUE(PatternCacheContains(patterns[0].c_str(), false));
  std::uint64_t compiled = PatternCompileCount();
  TPattern again(patterns[0].c_str(), false);  // a hit: nothing compiled
  EXPECT_EQ(PatternCompileCount(), compiled);
  EXPECT_FALSE(PatternCacheContains(patterns[0].c_str(), true));  // the flag is part of the key
  for (int i = 1; i < 17; ++i) TPattern p(patterns[static_cast<std::size_t>(i)].c_str(), false);
  EXPECT_FALSE(PatternCacheContains(patterns[0].c_str(), false));
  EXPECT_TRUE(PatternCacheContains(patterns[1].c_str(), false));
  EXPECT_TRUE(PatternCacheContains(patterns[16].c_str(), false));
  compiled = PatternCompileCount();
  int start = 0;
  // The existing object still matches all 13 characters after its cache entry has gone.
  EXPECT_EQ(first.Match(&start, u"cache-evict-a", 0, MatchForward, false, nullptr, nullptr), 13);
  // Building the pattern again is a miss: it compiles exactly once and puts the entry back.
  TPattern recompiled(patterns[0].c_str(), false);
  EXPECT_EQ(PatternCompileCount(), compiled + 1);
  EXPECT_TRUE(PatternCacheContains(patterns[0].c_str(), false));
}

// Random patterns over the engine's alphabet against random texts: whatever they are,
// compiling and matching ends without a fault (the sanitizers watch every access).
TEST(TPattern, RandomPatternsAndTextsRunClean) {
  // The fixed seed makes every run draw the same patterns and texts, so a failure repeats.
  std::mt19937 random(2024);
  const std::u16string alphabet = u"|*+()[]-^/.?${}~abAB01 \n\\xwdbs";
  auto make = [&](std::size_t length) {
    std::u16string s;
    for (std::size_t i = 0; i < length; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  int compiled = 0;
  for (int i = 0; i < 3000; ++i) {
    // Patterns are 0 to 13 units long and texts 0 to 39; the case flag, mode and whole-word flag
    // are drawn at random, and the starting index lies inside the text or is 0 for an empty one.
    std::u16string p = make(random() % 14);
    TPattern pattern(p.c_str(), random() % 2 == 0);
    compiled += pattern.IsCompiled();
    for (int j = 0; j < 4; ++j) {
      std::u16string text = make(random() % 40);
      int start = 0;
      int mode = static_cast<int>(random() % 4);
      int from = text.empty() ? 0 : static_cast<int>(random() % text.size());
      int length = pattern.Match(&start, text.c_str(), from, mode, random() % 2 == 0, nullptr,
                                 nullptr);
      // Any reported match must lie wholly within the text.
      if (length > 0) {
        EXPECT_LE(start + length, static_cast<int>(text.size()));
        EXPECT_GE(start, 0);
      }
    }
  }
  EXPECT_GT(compiled, 100);  // the generator does reach valid programs

  // Very long patterns: deep nesting is refused, long flat ones compile and run.
  std::u16string deep(100000, u'(');
  // A hundred thousand open parentheses must be refused rather than compiled.
  EXPECT_FALSE(TPattern(deep.c_str(), false).IsCompiled());
  std::u16string alternatives;
  // Twenty thousand "ab" alternatives end in "zz"; the flat alternation compiles and finds "zz" at
  // index 2 of "xxzz".
  for (int i = 0; i < 20000; ++i) alternatives += u"ab|";
  alternatives += u"zz";
  TPattern wide(alternatives.c_str(), false);
  ASSERT_TRUE(wide.IsCompiled());
  int start = 0;
  EXPECT_EQ(wide.Match(&start, u"xxzz", 0, MatchForward, false, nullptr, nullptr), 2);
  std::u16string tildes(100000, u'~');
  // A hundred thousand tildes before 'a' are refused as well.
  EXPECT_FALSE(TPattern((tildes + u"a").c_str(), false).IsCompiled());
}

}  // namespace
