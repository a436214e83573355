/*
 * Tests TString, a reference-counted 16-bit string whose copies share one heap block until one of
 * them changes. It covers the shared empty block and copy-on-write separation, traced through
 * StringHeap's block count. It also covers capacity rounding and growth, construction forms,
 * clipped insert and remove, trimming, search, hashing, file-extension editing and comparison.
 */
#include "foundation/text/TString.h"

#include "foundation/memory/TMemoryHeap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Copies the view into a std::u16string so expectations compare as plain strings.
std::u16string Str(const TString& s) { return std::u16string(s.View()); }

// The default constructor and a null pointer both take the shared empty block. Clear and Assign of
// an empty text move a string back to it, each holder raising the count by one. Once c and d leave
// scope only a and b hold it.
TEST(TStringSharing, EmptyValuesShareOneBlockWhoseCountRisesAndFalls) {
  TString a;
  int base = a.RefCount();
  TString b(static_cast<const char16_t*>(nullptr));
  EXPECT_EQ(a.Chars(), b.Chars());
  EXPECT_EQ(a.RefCount(), base + 1);
  {
    TString c(u"x");
    c.Clear();
    EXPECT_EQ(c.Chars(), a.Chars());
    EXPECT_EQ(a.RefCount(), base + 2);
    TString d(u"text");
    d.Assign(u"");
    EXPECT_EQ(d.Chars(), a.Chars());
    EXPECT_EQ(a.RefCount(), base + 3);
  }
  EXPECT_EQ(a.RefCount(), base + 1);
  EXPECT_EQ(a.Capacity(), 8);
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(a.Chars()[0], 0);
}

// An empty but non-null text gets a block of its own with count 1.
TEST(TStringSharing, EmptyButNonNullTextMakesItsOwnBlock) {
  TString shared;
  TString own(u"");
  EXPECT_NE(own.Chars(), shared.Chars());
  EXPECT_EQ(own.RefCount(), 1);
  EXPECT_EQ(own.Capacity(), 8);
  EXPECT_EQ(own.Length(), 0);
}

// Three holders of "abc" use one heap block; Append and Insert each give the changed copy its own
// block, so three are in use until all are freed at the end of the scope.
TEST(TStringSharing, ChangedCopiesSeparateAndTheLastReleaseFreesTheBlock) {
  TMemoryHeap& heap = StringHeap();
  std::size_t before = heap.BlocksInUse();
  {
    TString original(u"abc");
    EXPECT_EQ(heap.BlocksInUse(), before + 1);
    TString copy1(original);
    TString copy2 = copy1;
    EXPECT_EQ(original.Chars(), copy2.Chars());
    EXPECT_EQ(original.RefCount(), 3);
    EXPECT_EQ(heap.BlocksInUse(), before + 1);

    copy1.Append(u"1");
    EXPECT_EQ(original.RefCount(), 2);
    EXPECT_EQ(copy1.RefCount(), 1);
    copy2.Insert(0, u'2', 1);
    EXPECT_EQ(original.RefCount(), 1);
    EXPECT_EQ(Str(original), u"abc");
    EXPECT_EQ(Str(copy1), u"abc1");
    EXPECT_EQ(Str(copy2), u"2abc");
    EXPECT_NE(copy1.Chars(), original.Chars());
    EXPECT_NE(copy2.Chars(), original.Chars());
    EXPECT_EQ(heap.BlocksInUse(), before + 3);
  }
  EXPECT_EQ(heap.BlocksInUse(), before);
}

// Assigning a string to itself or to a holder of its own block leaves the count unchanged; the two
// holders stay at 2.
TEST(TStringSharing, SelfAssignmentKeepsTextAndCount) {
  TString s(u"keep");
  TString& alias = s;
  s = alias;
  EXPECT_EQ(Str(s), u"keep");
  EXPECT_EQ(s.RefCount(), 1);
  TString copy(s);
  s.Assign(copy);
  EXPECT_EQ(s.RefCount(), 2);
  copy.Assign(s);
  EXPECT_EQ(s.RefCount(), 2);
  EXPECT_EQ(Str(copy), u"keep");
}

// Capacity is in bytes, rounded up to a multiple of 8 and large enough for the text and terminator
// at 2 bytes each: "abcd" needs 10 bytes and gets 16, "abcdefgh" needs 18 and gets 24.
TEST(TStringCapacity, FollowsTheRoundingRule) {
  const struct {
    const char16_t* text;
    int capacity;
  } cases[] = {{u"abc", 8}, {u"abcd", 16}, {u"abcdefg", 16}, {u"abcdefgh", 24}};
  for (const auto& c : cases) {
    TString s(c.text);
    EXPECT_EQ(s.Capacity(), c.capacity) << std::string(s.View().begin(), s.View().end());
    EXPECT_EQ(s.Capacity() % 8, 0);
  }
}

TEST(TStringCapacity, GrowthLeavesRoomAndNeverShrinks) {
  TString s(u"abc");  // capacity 8 holds 3 characters and the terminator
  s.Append(u'd');
  // length 3 + 1, R = 3 + 0 + 1 + 1 = 5 -> 8 characters, 16 bytes
  EXPECT_EQ(s.Capacity(), 16);
  for (int i = 0; i < 100; ++i) s.Append(u'x');
  int grown = s.Capacity();
  // After growth there is at least room for the text and terminator, 2 bytes per unit, and
  // Truncate leaves the capacity as it was.
  EXPECT_GE(grown, 2 * (s.Length() + 1));
  s.Truncate(1);
  EXPECT_EQ(s.Capacity(), grown);
  EXPECT_EQ(Str(s), u"a");
}

// Counts are clipped, so (source, 4, 100) stops at the end with "ef", and a start at the end gives
// an empty string in a block of its own; the char forms read UTF-8.
TEST(TStringConstruction, Forms) {
  EXPECT_EQ(Str(TString(u"hello", 3)), u"hel");
  EXPECT_EQ(Str(TString(u'z', 4)), u"zzzz");
  EXPECT_EQ(Str(TString(u'z', 0)), u"");
  TString source(u"abcdef");
  EXPECT_EQ(Str(TString(source, 2, 3)), u"cde");
  EXPECT_EQ(Str(TString(source, 4, 100)), u"ef");
  TString past(source, 6, 2);
  EXPECT_EQ(past.Length(), 0);
  EXPECT_EQ(past.RefCount(), 1);  // a block of its own
  EXPECT_EQ(Str(TString("caf\xc3\xa9")), u"caf\u00e9");
  EXPECT_EQ(Str(TString("abc", 2)), u"ab");
  EXPECT_EQ(TString(static_cast<const char*>(nullptr)).Length(), 0);
}

// A format is used only when it holds one integer conversion, with flags, a width and the l size
// allowed and %% as a literal percent. Otherwise the number comes out as plain decimal. Output is
// capped, so %99d yields at most 79 characters.
TEST(TStringConstruction, FromNumber) {
  EXPECT_EQ(Str(TString::FromNumber(-42)), u"-42");
  EXPECT_EQ(Str(TString::FromNumber(255, u"%04X")), u"00FF");
  EXPECT_EQ(Str(TString::FromNumber(7, u"[%3d]")), u"[  7]");
  // -1 printed with %u shows the 32-bit unsigned value.
  EXPECT_EQ(Str(TString::FromNumber(-1, u"%u")), u"4294967295");
  EXPECT_EQ(Str(TString::FromNumber(5, u"%ld%%")), u"5%");
  // Formats that are not one integer conversion never reach the formatter as such.
  EXPECT_EQ(Str(TString::FromNumber(9, u"%s")), u"9");
  EXPECT_EQ(Str(TString::FromNumber(9, u"%d %d")), u"9");
  EXPECT_EQ(Str(TString::FromNumber(9, u"%n")), u"9");
  EXPECT_EQ(Str(TString::FromNumber(9, u"%*d")), u"9");
  EXPECT_LE(TString::FromNumber(1, u"%99d").Length(), 79);
}

// The inserted text must be read before the block changes: "ab" inserted into itself at 1 gives
// "aabb", and "yz" from inside "xyz" inserted at 0 gives "yzxyz".
TEST(TStringInsert, IntoItselfCopiesTheInsertedTextFirst) {
  TString s(u"ab");
  s.Insert(1, s);
  EXPECT_EQ(Str(s), u"aabb");
  TString t(u"xyz");
  t.Insert(0, t.Chars() + 1);  // text from inside the block that is about to grow
  EXPECT_EQ(Str(t), u"yzxyz");
  TString u(u"12");
  TString shared(u);
  u.Append(shared);
  EXPECT_EQ(Str(u), u"1212");
  EXPECT_EQ(Str(shared), u"12");
}

// Positions past the end append and negative ones insert at the start; a count limits how much of
// the text is used, and null text or a zero count changes nothing.
TEST(TStringInsert, PositionsAndCountsAreClipped) {
  TString s(u"abc");
  s.Insert(100, u"de");
  EXPECT_EQ(Str(s), u"abcde");
  s.Insert(-5, u'>', 2);
  EXPECT_EQ(Str(s), u">>abcde");
  s.Insert(2, u"XYZ", 2);
  EXPECT_EQ(Str(s), u">>XYabcde");
  s.Insert(0, static_cast<const char16_t*>(nullptr));
  s.Insert(0, u'q', 0);
  s.InsertChars(3, u"\0\0", 0);
  EXPECT_EQ(Str(s), u">>XYabcde");
}

// Truncate past the length keeps everything, Keep from beyond the end empties the string, and Mid
// clips its start and count the same way.
TEST(TStringRemove, TruncateKeepMid) {
  TString s(u"abcdef");
  s.Truncate(10);
  EXPECT_EQ(Str(s), u"abcdef");
  s.Keep(1, 3);
  EXPECT_EQ(Str(s), u"bcd");
  s.Keep(10, 1);
  EXPECT_EQ(Str(s), u"");
  TString m(u"hello");
  EXPECT_EQ(Str(m.Mid(1, 3)), u"ell");
  EXPECT_EQ(Str(m.Mid(3)), u"lo");
  EXPECT_EQ(m.Mid(5, 1).Length(), 0);
}

TEST(TStringTrim, SidesSetsAndQuotes) {
  TString s(u"\t a b \t");
  s.Trim(u" \t", TString::kBothSides);
  EXPECT_EQ(Str(s), u"a b");
  TString leading(u"xxaxx");
  leading.Trim(u"x", TString::kLeading);
  EXPECT_EQ(Str(leading), u"axx");
  TString trailing(u"xxaxx");
  trailing.Trim(u"x", TString::kTrailing);
  EXPECT_EQ(Str(trailing), u"xxa");
  TString all(u"   ");
  all.Trim(u" ", TString::kBothSides);
  EXPECT_EQ(all.Length(), 0);
  TString quoted(u"\"\"say \"hi\"\"\"");
  // Every quote at either end goes, here two leading and three trailing, while the inner quote
  // stays.
  quoted.Unquote();
  EXPECT_EQ(Str(quoted), u"say \"hi");
}

// EnsureTrailing appends the set's first character unless the text already ends in one of the set,
// so an empty text gets '\'; an empty or null set does nothing. EnsureLeading does the same at the
// front.
TEST(TStringTrim, EnsureTrailingAndLeading) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {{u"C:\\dir", u"C:\\dir\\"}, {u"C:/dir/", u"C:/dir/"}, {u"", u"\\"}};
  for (const auto& c : cases) {
    TString s(c.text);
    s.EnsureTrailing(u"\\/");
    EXPECT_EQ(Str(s), c.expected);
  }
  TString s(u"dir");
  s.EnsureTrailing(u"");
  s.EnsureTrailing(nullptr);
  EXPECT_EQ(Str(s), u"dir");
  s.EnsureLeading(u"/\\");
  EXPECT_EQ(Str(s), u"/dir");
  s.EnsureLeading(u"\\/");
  EXPECT_EQ(Str(s), u"/dir");
}

// In "Picture.JPG.jpg", Find matches case by default, so "jpg" is at 12, and with false "JPG" at 8
// is found. FindLast with true matches case, finding 'P' at 9, while false also takes the 'p' at
// 13. FindLastOf matches case too. An empty needle matches at 0.
TEST(TStringSearch, FindFindLastFindLastOf) {
  TString s(u"Picture.JPG.jpg");
  EXPECT_EQ(s.Find(u""), 0);
  EXPECT_EQ(s.Find(u"jpg"), 12);
  EXPECT_EQ(s.Find(u"jpg", false), 8);
  EXPECT_EQ(s.Find(u"png", false), -1);
  EXPECT_EQ(s.FindLast(u'.'), 11);
  EXPECT_EQ(s.FindLast(u'p', true), 13);
  EXPECT_EQ(s.FindLast(u'P', true), 9);
  EXPECT_EQ(s.FindLast(u'P', false), 13);
  EXPECT_EQ(s.FindLastOf(u"PJ"), 9);
  TString empty;
  EXPECT_EQ(empty.Find(u""), 0);
  EXPECT_EQ(empty.FindLast(u'a'), -1);
  EXPECT_EQ(empty.FindLastOf(u"a"), -1);
  EXPECT_EQ(empty.LastChar(), 0);
  EXPECT_EQ(s.LastChar(), u'g');
}

TEST(TStringHash, CaseInsensitiveHashIgnoresAsciiCase) {
  TString lower(u"picture_01.jpeg");
  TString upper(u"PICTURE_01.JPEG");
  EXPECT_EQ(lower.Hash(false), upper.Hash(false));
  EXPECT_NE(lower.Hash(true), upper.Hash(true));
  // The empty string hashes to 0.
  EXPECT_EQ(TString().Hash(false), 0u);
  // h = (h << 2) ^ byte, low byte of each character first.
  TString ab(u"ab");
  // For "ab" the steps run over the bytes 'a', 0, 'b', 0: each shifts the hash left by 2 and XORs
  // in the byte.
  DWORD expected = ((((0u << 2) ^ 'a') << 2 ^ 0) << 2 ^ 'b') << 2 ^ 0;
  EXPECT_EQ(ab.Hash(true), expected);
  // Bytes above 0x7F are taken as signed.
  TString high(u"\u00ff");
  // The byte FF taken as signed is -1, so it XORs in as 0xFFFFFFFF; the zero high byte then adds
  // only a shift.
  EXPECT_EQ(high.Hash(true), ((0u ^ 0xFFFFFFFFu) << 2) ^ 0u);
}

// Only a dot after the last separator of either kind marks an extension. A leading dot, as in
// ".profile", does not. Only the last extension is removed.
TEST(TStringExtension, RemoveExtension) {
  const struct {
    const char16_t* text;
    const char16_t* expected;
  } cases[] = {{u".profile", u".profile"},
               {u"dir.x\\name", u"dir.x\\name"},
               {u"dir.x/name", u"dir.x/name"},
               {u"name.tar.gz", u"name.tar"},
               {u"a.b\\c.d", u"a.b\\c"},
               {u"plain", u"plain"}};
  for (const auto& c : cases) {
    TString s(c.text);
    s.RemoveExtension();
    EXPECT_EQ(Str(s), c.expected);
  }
}

// Without a list the new extension is appended after dropping trailing dots, and a null extension
// removes the old one. A list's entries are split at '|', trimmed and compared without case. A
// listed or "*" extension is replaced, any other is kept with the new one appended, and one
// already equal to the new extension stays. An empty text stays empty.
TEST(TStringExtension, ReplaceExtension) {
  const struct {
    const char16_t* text;
    const char16_t* extension;
    const char16_t* list;
    const char16_t* expected;
  } cases[] = {
      {u"a.txt", u"bak", nullptr, u"a.txt.bak"},
      {u"a...", u"bak", nullptr, u"a.bak"},
      {u"a.txt", u"", nullptr, u"a.txt"},
      {u"a.", u"", nullptr, u"a"},
      {u"a.txt", nullptr, nullptr, u"a"},
      {u"a.txt", nullptr, u"*", u"a"},
      {u"a.txt", nullptr, u"doc | TXT", u"a"},
      {u"a.txt", nullptr, u"doc|jpg", u"a.txt"},
      {u"a.txt", u"bak", u"txt", u"a.bak"},
      {u"a.doc", u"bak", u"txt", u"a.doc.bak"},
      {u"a.bak", u"bak", u"txt", u"a.bak"},
      {u"", u"bak", nullptr, u""},
      {u".profile", u"bak", u"profile", u".profile.bak"},
  };
  for (const auto& c : cases) {
    TString s(c.text);
    s.ReplaceExtension(c.extension, c.list);
    EXPECT_EQ(Str(s), c.expected) << std::string(TString(c.text).View().begin(),
                                                 TString(c.text).View().end());
  }
}

// Case folding covers ASCII letters only, so é and É compare unequal even when case is ignored.
TEST(TStringCompare, CaseFoldingOnlyTouchesAsciiLetters) {
  EXPECT_EQ(TString(u"ABC").Compare(TString(u"abc"), false), 0);
  EXPECT_LT(TString(u"ABC").Compare(TString(u"abc"), true), 0);
  EXPECT_LT(TString(u"ab").Compare(TString(u"abc"), false), 0);
  EXPECT_NE(TString(u"\u00e9").Compare(TString(u"\u00c9"), false), 0);
  EXPECT_TRUE(TString(u"x") == u"x");
  EXPECT_FALSE(TString(u"x") == TString(u"X"));
}

}  // namespace
