/*
 * Tests TItemList, a doubly linked list of TRootObject items that can own them, together with the
 * defaults of TRootObject itself. KeyItem from TestItems.h orders items by key, while tags reveal
 * which of several equal keys came first. Describe prints key:tag in list order, and CheckLinks
 * verifies both link directions, the last item and the count after each change. The tests cover
 * linking, ownership, stable sorting, merging, sorted insertion, splitting, splicing and copying,
 * including copying a list into itself.
 */
#include "foundation/containers/TItemList.h"

#include "foundation/containers/TestItems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Strings = std::vector<std::string>;

// Tags count up from firstTag, so the order of equal keys stays visible after sorting.
void Fill(TItemList& list, std::initializer_list<int> keys, int firstTag = 0,
          int* destroyed = nullptr) {
  int tag = firstTag;
  for (int k : keys) list.Append(new KeyItem(k, tag++, destroyed));
}

TEST(TRootObject, RootBehaviour) {
  TRootObject a;
  TRootObject b;
  // The base Compare returns -1 even against itself, and IsEqual is false for itself.
  EXPECT_EQ(a.Compare(&b, 0), -1);
  EXPECT_EQ(a.Compare(&a, 0), -1);
  EXPECT_FALSE(a.IsEqual(&a, 0));
  EXPECT_EQ(a.Clone(0), nullptr);
  EXPECT_EQ(a.Hash(), 0u);
  EXPECT_FALSE(a.Query(0));
  TRootObject::Destroy(nullptr);  // nothing happens
  int destroyed = 0;
  // Destroy runs KeyItem's destructor, which counts the deletion.
  TRootObject::Destroy(new KeyItem(1, 0, &destroyed));
  EXPECT_EQ(destroyed, 1);
}

TEST(TItemList, LinkingOperations) {
  TItemList list(true);
  auto* b = new KeyItem(2, 0);
  list.Append(b);
  list.Prepend(new KeyItem(1, 0));
  list.InsertBefore(new KeyItem(3, 0), nullptr);  // null: at the end
  list.InsertAfter(new KeyItem(0, 0), nullptr);   // null: at the front
  list.InsertBefore(new KeyItem(15, 0), b);
  list.InsertAfter(new KeyItem(25, 0), b);
  EXPECT_EQ(Describe(list), (Strings{"0:0", "1:0", "15:0", "2:0", "25:0", "3:0"}));
  EXPECT_EQ(CheckLinks(list), "");
  EXPECT_EQ(list.Nth(3), b);
  EXPECT_EQ(list.Remove(b), b);
  EXPECT_EQ(list.Remove(nullptr), nullptr);
  EXPECT_EQ(b->Next(), nullptr);
  EXPECT_EQ(CheckLinks(list), "");
  delete b;
  list.RemoveAndDestroy(list.First());
  list.RemoveAndDestroy(list.Last());
  EXPECT_EQ(Describe(list), (Strings{"1:0", "15:0", "25:0"}));
  EXPECT_EQ(CheckLinks(list), "");
}

TEST(TItemList, OwningListDestroysItsItemsAndOtherListsDoNot) {
  int destroyed = 0;
  {
    TItemList owning(true);
    Fill(owning, {1, 2, 3}, 0, &destroyed);
  }
  // Destroying an owning list destroys its three items.
  EXPECT_EQ(destroyed, 3);
  KeyItem a(1, 0, &destroyed);
  KeyItem b(2, 0, &destroyed);
  {
    // a and b live on the stack, so this list must not delete them.
    TItemList borrowing(false);
    borrowing.Append(&a);
    borrowing.Append(&b);
    EXPECT_FALSE(borrowing.OwnsItems());
  }
  EXPECT_EQ(destroyed, 3);
  EXPECT_EQ(a.Key(), 1);
}

TEST(TItemList, SortIsStable) {
  TItemList list;
  Fill(list, {3, 1, 2, 1});
  EXPECT_FALSE(list.IsSorted());
  list.Sort();
  // The two 1s keep their insertion order: tag 1, then tag 3.
  EXPECT_EQ(Describe(list), (Strings{"1:1", "1:3", "2:2", "3:0"}));
  EXPECT_TRUE(list.IsSorted());
  EXPECT_EQ(CheckLinks(list), "");
  TItemList empty;
  empty.Sort();
  EXPECT_TRUE(empty.IsSorted());
}

TEST(TItemList, SortMatchesAStableSortOnManyRandomLists) {
  // A fixed seed makes every run produce the same lists.
  std::mt19937 random(1234);
  for (int n : {2, 3, 5, 16, 17, 100, 1001}) {
    TItemList list;
    std::vector<std::pair<int, int>> reference;
    for (int i = 0; i < n; ++i) {
      // Keys 0 to 9 make duplicates common, so stability is tested often.
      int key = static_cast<int>(random() % 10);
      list.Append(new KeyItem(key, i));
      reference.emplace_back(key, i);
    }
    list.Sort();
    // The reference is a stable sort on key alone.
    std::stable_sort(reference.begin(), reference.end(),
                     [](auto& x, auto& y) { return x.first < y.first; });
    Strings expected;
    for (auto& [key, tag] : reference) expected.push_back(std::to_string(key) + ":" + std::to_string(tag));
    EXPECT_EQ(Describe(list), expected) << n;
    EXPECT_EQ(CheckLinks(list), "");
  }
}

TEST(TItemList, MergeOfSortedListsPutsThisListsEqualItemsFirst) {
  TItemList mine;
  TItemList other;
  Fill(mine, {1, 3, 5, 5}, 0);
  // Tags from 10 mark the items taken from other.
  Fill(other, {0, 3, 5, 6, 7}, 10);
  mine.Sort();
  other.Sort();
  mine.Merge(other);
  // On equal keys this list's items come first: 3:1 before 3:11.
  EXPECT_EQ(Describe(mine),
            (Strings{"0:10", "1:0", "3:1", "3:11", "5:2", "5:3", "5:12", "6:13", "7:14"}));
  EXPECT_EQ(other.Count(), 0);
  EXPECT_EQ(other.First(), nullptr);
  EXPECT_EQ(CheckLinks(mine), "");
}

TEST(TItemList, MergeOfUnsortedListsInsertsEachItemSorted) {
  TItemList mine;
  TItemList other;
  Fill(mine, {1, 4}, 0);
  Fill(other, {4, 0, 2}, 10);
  // other is unsorted, so each of its items is placed by sorted insertion.
  mine.Merge(other);
  // Each inserted item goes after the equal ones already there: 4:1, then 4:10.
  EXPECT_EQ(Describe(mine), (Strings{"0:11", "1:0", "2:12", "4:1", "4:10"}));
  EXPECT_EQ(CheckLinks(mine), "");
}

TEST(TItemList, InsertSortedPlacesAfterEqualItems) {
  TItemList list;
  Fill(list, {1, 2, 2, 3});
  // Goes after both existing 2s.
  list.InsertSorted(new KeyItem(2, 9));
  list.InsertSorted(new KeyItem(0, 8));
  list.InsertSorted(new KeyItem(4, 7));
  EXPECT_EQ(Describe(list), (Strings{"0:8", "1:0", "2:1", "2:2", "2:9", "3:3", "4:7"}));
  EXPECT_EQ(CheckLinks(list), "");
}

TEST(TItemList, SplitAtSpliceAndCopyFrom) {
  int destroyed = 0;
  TItemList list;
  Fill(list, {1, 2, 3, 4, 5});
  TItemList tail(true);
  tail.Append(new KeyItem(99, 0, &destroyed));
  // Moves the item at index 3 and everything after it into tail.
  list.SplitAt(tail, list.Nth(3));
  EXPECT_EQ(destroyed, 1);  // the owning target was emptied first
  EXPECT_EQ(Describe(list), (Strings{"1:0", "2:1", "3:2"}));
  EXPECT_EQ(Describe(tail), (Strings{"4:3", "5:4"}));
  EXPECT_EQ(CheckLinks(list), "");
  EXPECT_EQ(CheckLinks(tail), "");

  // Moves all of tail in front of the item at index 1 and leaves tail empty.
  list.Splice(tail, list.Nth(1));
  EXPECT_EQ(Describe(list), (Strings{"1:0", "4:3", "5:4", "2:1", "3:2"}));
  EXPECT_EQ(tail.Count(), 0);
  EXPECT_EQ(CheckLinks(list), "");
  // Splitting at the first item moves the whole list.
  list.SplitAt(tail, list.First());
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(tail.Count(), 5);
  EXPECT_EQ(CheckLinks(list), "");

  TItemList copies;
  Fill(copies, {0});
  // Clones every item of tail with argument 100, which adds 100 to the tag, and inserts the clones
  // before the old first item; tail keeps its items.
  copies.CopyFrom(tail, copies.First(), 100);
  EXPECT_EQ(Describe(copies), (Strings{"1:100", "4:103", "5:104", "2:101", "3:102", "0:0"}));
  EXPECT_EQ(tail.Count(), 5);
  EXPECT_EQ(CheckLinks(copies), "");
  TItemList roots(true);
  roots.Append(new TRootObject);
  copies.CopyFrom(roots, nullptr, 0);  // a class without Clone adds nothing
  EXPECT_EQ(copies.Count(), 6);
}

// An item whose copies run out after a budget, so that a copy that never ends shows as a
// wrong list instead of a hang.
class BudgetItem : public KeyItem {
 public:
  BudgetItem(int key, int tag, int* budget) : KeyItem(key, tag), m_budget(budget) {}
  TRootObject* Clone(TCompareArgument argument) const override {
    // Once the shared budget runs out, Clone returns null.
    if (--*m_budget < 0) return nullptr;
    return new BudgetItem(Key(), Tag() + static_cast<int>(argument), m_budget);
  }

 private:
  int* m_budget;
};

TEST(TItemList, CopyFromItselfCopiesTheOriginalItemsOnce) {
  struct Case {
    const char* where;
    int before;  // index of the item the copies go before; -1: the end
    Strings expected;
  };
  const Case cases[] = {
      {"at the end", -1, {"1:0", "2:1", "3:2", "1:10", "2:11", "3:12"}},
      {"at the front", 0, {"1:10", "2:11", "3:12", "1:0", "2:1", "3:2"}},
      {"in the middle", 1, {"1:0", "1:10", "2:11", "3:12", "2:1", "3:2"}},
      {"before the last", 2, {"1:0", "2:1", "1:10", "2:11", "3:12", "3:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // 100 is far more than the three copies each case needs.
    int budget = 100;
    TItemList list;
    for (int i = 0; i < 3; ++i) list.Append(new BudgetItem(i + 1, i, &budget));
    // The source is the list itself, and the clones get tags raised by 10; only the three original
    // items may be copied, wherever the copies go.
    list.CopyFrom(list, c.before < 0 ? nullptr : list.Nth(c.before), 10);
    EXPECT_EQ(Describe(list), c.expected);
    EXPECT_EQ(CheckLinks(list), "");
  }
}

TEST(TItemList, ClearDestroysEvenWhenNotOwning) {
  int destroyed = 0;
  TItemList list(false);
  Fill(list, {1, 2}, 0, &destroyed);
  list.Clear();
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.Last(), nullptr);
}

}  // namespace
