/*
 * Tests SplitToList and SplitToArray, which replace a container's contents with the pieces of a
 * text cut at any separator character from a set, optionally trimming each piece and keeping empty
 * ones. Each table case starts from a container holding "old", so a result without it shows the
 * old contents were dropped. Further tests cover TStringArray growth and release, TStringItem
 * compare and clone, and texts taken from the target's own items.
 */
#include "foundation/text/TStringArray.h"

#include "foundation/containers/TItemList.h"
#include "foundation/memory/TMemoryHeap.h"
#include "foundation/text/TStringItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects the text of each item in list order, taking every item as a TStringItem.
std::vector<std::u16string> Items(const TItemList& list) {
  std::vector<std::u16string> out;
  list.ForEach([&](TRootObject* p) {
    out.emplace_back(static_cast<TStringItem*>(p)->Text().View());
  });
  return out;
}

std::vector<std::u16string> Items(const TStringArray& array) {
  std::vector<std::u16string> out;
  for (int i = 0; i < array.Count(); ++i) out.emplace_back(array[i].View());
  return out;
}

using Pieces = std::vector<std::u16string>;

struct SplitCase {
  const char16_t* text;
  const char16_t* separators;
  bool trim;
  bool keepEmpty;
  Pieces expected;
};

// Empty pieces, between the bars of "a||b|" and after its last bar, survive only with keepEmpty.
// With trim, the lone space between commas becomes empty and is dropped unless keepEmpty is set.
// An empty text yields no pieces even with keepEmpty. With no separators, the text is read as
// NUL-ended pieces up to an empty one.
const SplitCase kSplitCases[] = {
    {u"a||b|", u"|", false, false, {u"a", u"b"}},
    {u"a||b|", u"|", false, true, {u"a", u"", u"b", u""}},
    {u" x , y ", u",", true, false, {u"x", u"y"}},
    {u" x , y ", u",", false, false, {u" x ", u" y "}},
    {u"|a", u"|", false, true, {u"", u"a"}},
    {u"a , ,b", u",", true, false, {u"a", u"b"}},
    {u"a , ,b", u",", true, true, {u"a", u"", u"b"}},
    {u"a;b|c", u"|;", false, false, {u"a", u"b", u"c"}},
    {u"", u"|", false, true, {}},
    {u"one", u"|", false, false, {u"one"}},
    {u"a\0bc\0\0", u"", false, false, {u"a", u"bc"}},
};

TEST(SplitToList, TableOfCases) {
  for (const SplitCase& c : kSplitCases) {
    TItemList list(true);
    list.Append(new TStringItem(TString(u"old")));
    SplitToList(list, c.text, c.separators, c.trim, c.keepEmpty);
    EXPECT_EQ(Items(list), c.expected) << std::string(c.text, c.text + 3);
    EXPECT_EQ(list.Count(), static_cast<int>(c.expected.size()));
  }
}

TEST(SplitToArray, TableOfCases) {
  for (const SplitCase& c : kSplitCases) {
    TStringArray array;
    array.Add(TString(u"old"));
    SplitToArray(array, c.text, c.separators, c.trim, c.keepEmpty);
    EXPECT_EQ(Items(array), c.expected);
  }
}

TEST(SplitToList, NarrowTwinSplitsFieldPaths) {
  TItemList list(true);
  // The narrow form trims and drops empties the same way, so the leading "/", the spaces and the
  // doubled "//" leave just a, b and c.
  SplitToList(list, "/ a / b//c ", "/", true, false);
  std::vector<std::string> out;
  list.ForEach([&](TRootObject* p) {
    out.emplace_back(static_cast<TNarrowStringItem*>(p)->Text().View());
  });
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "c"}));
}

// With granularity 4, nine additions give capacity 12; every element holds the one shared block,
// so its count is 10 including shared itself.
TEST(TStringArray, GrowsByGranularityAndReleasesEveryElement) {
  TMemoryHeap& heap = StringHeap();
  std::size_t before = heap.BlocksInUse();
  {
    TStringArray array(4);
    TString shared(u"shared");
    for (int i = 0; i < 9; ++i) array.Add(shared);
    EXPECT_EQ(array.Count(), 9);
    EXPECT_EQ(array.Capacity(), 12);
    EXPECT_EQ(shared.RefCount(), 10);
    array.Add(array[0]);  // an element of the array itself, while it may move
    EXPECT_EQ(array[9], u"shared");
    // Clear drops every element's hold and frees the storage, leaving no capacity and a null data
    // pointer; after the scope the heap's block count is back where it began.
    array.Clear();
    EXPECT_EQ(shared.RefCount(), 1);
    EXPECT_EQ(array.Count(), 0);
    EXPECT_EQ(array.Capacity(), 0);
    EXPECT_EQ(array.Data(), nullptr);
  }
  EXPECT_EQ(heap.BlocksInUse(), before);
}

// A compare flag of 1 ignores case and 0 does not, so "Apple" sorts before "apple"; Clone shares
// the text block, raising its count to 2 until the clone is destroyed.
TEST(TStringItem, CompareWithCaseFlagAndCloneSharesTheText) {
  TStringItem a(TString(u"Apple"));
  TStringItem b(TString(u"apple"));
  EXPECT_EQ(a.Compare(&b, 1), 0);
  EXPECT_LT(a.Compare(&b, 0), 0);
  TRootObject* clone = a.Clone(0);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(static_cast<TStringItem*>(clone)->Text().Chars(), a.Text().Chars());
  EXPECT_EQ(a.Text().RefCount(), 2);
  TRootObject::Destroy(clone);
  EXPECT_EQ(a.Text().RefCount(), 1);
}

}  // namespace

// The text to split may live in the target's own items; clearing the target first would
// free it before it is read.
TEST(SplitToList, TextFromTheTargetsOwnItem) {
  TItemList list;
  list.Append(new TStringItem(TString(u"a|b|c")));
  SplitToList(list, static_cast<TStringItem*>(list.First())->Text().Chars(), u"|", false, false);
  EXPECT_EQ(Items(list), (Pieces{u"a", u"b", u"c"}));

  TItemList narrow;
  narrow.Append(new TNarrowStringItem(TNarrowString("x/y")));
  SplitToList(narrow, static_cast<TNarrowStringItem*>(narrow.First())->Text().Chars(), "/", false,
              false);
  EXPECT_EQ(narrow.Count(), 2);

  TStringArray array;
  array.Add(TString(u"p,q"));
  // The pointer passed is into element 0 of the very array being refilled.
  SplitToArray(array, array[0].Chars(), u",", false, false);
  EXPECT_EQ(Items(array), (Pieces{u"p", u"q"}));
}
