/*
 * Tests THashTable, which keeps all items in one linked list and each bucket's items as a run
 * headed by BucketHead. The bucket count comes from a table of primes and grows when an addition
 * would make the count exceed it. KeyItem hashes to its key, so an item's bucket is its key modulo
 * the bucket count, and CheckLinks checks the list after each change.
 */
#include "foundation/containers/THashTable.h"

#include "foundation/containers/TestItems.h"

#include <gtest/gtest.h>

namespace {

TEST(THashTable, BucketCountsComeFromThePrimeTable) {
  // Each result is taken from the table and is strictly greater than the argument; the table skips
  // most primes, so 2017 jumps to 4093.
  EXPECT_EQ(THashTable::BucketCountFor(0), 3u);
  EXPECT_EQ(THashTable::BucketCountFor(3), 7u);
  EXPECT_EQ(THashTable::BucketCountFor(2016), 2017u);
  EXPECT_EQ(THashTable::BucketCountFor(2017), 4093u);
  EXPECT_EQ(THashTable::BucketCountFor(1073741788), 1073741789u);
}

TEST(THashTable, GrowsFrom3To7To13) {
  // A request for 1 gives the smallest count, 3.
  THashTable table(1);
  EXPECT_EQ(table.BucketCount(), 3u);
  for (int i = 0; i < 3; ++i) table.Add(new KeyItem(i, i));
  EXPECT_EQ(table.BucketCount(), 3u);
  table.Add(new KeyItem(3, 3));
  EXPECT_EQ(table.BucketCount(), 7u);
  for (int i = 4; i < 7; ++i) table.Add(new KeyItem(i, i));
  EXPECT_EQ(table.BucketCount(), 7u);
  table.Add(new KeyItem(7, 7));
  EXPECT_EQ(table.BucketCount(), 13u);
  EXPECT_EQ(table.Count(), 8);
  EXPECT_EQ(CheckLinks(table), "");
  // Every item sits in its bucket's run, the bucket's first item first.
  for (TRootObject* p = table.First(); p != nullptr; p = p->Next()) {
    auto* item = static_cast<KeyItem*>(p);
    // Hash is the key, so with 13 buckets the bucket is key % 13.
    EXPECT_EQ(item->BucketIndex(), item->Key() % 13);
    EXPECT_EQ(table.BucketHead(static_cast<DWORD>(item->BucketIndex())), item);
  }
}

TEST(THashTable, ItemsOfABucketStayTogetherAndRemovalMovesTheHead) {
  THashTable table(10);  // 13 buckets
  auto* first = new KeyItem(1, 0);
  // 14 % 13 and 27 % 13 are both 1, the same bucket as key 1.
  auto* second = new KeyItem(14, 1);
  auto* third = new KeyItem(27, 2);
  auto* other = new KeyItem(2, 3);
  table.Add(first);
  table.Add(other);
  table.Add(second);  // right after the bucket's first item
  table.Add(third);
  // Each new item of a bucket goes right after its head, so 27 comes before 14.
  EXPECT_EQ(Describe(table), (std::vector<std::string>{"1:0", "27:2", "14:1", "2:3"}));
  EXPECT_EQ(table.BucketHead(1), first);

  table.RemoveAndDestroy(first);
  // Removing the head makes the next item of the run the head.
  EXPECT_EQ(table.BucketHead(1), third);
  table.Remove(second);
  EXPECT_EQ(table.BucketHead(1), third);
  // Remove only unlinks, so the item must be deleted here.
  delete second;
  table.RemoveAndDestroy(third);
  EXPECT_EQ(table.BucketHead(1), nullptr);  // the next item belongs to another bucket
  EXPECT_EQ(table.BucketHead(2), other);
  EXPECT_EQ(CheckLinks(table), "");
}

// Adds the visited item's tag to the int that data points to.
void CountTag(THashItem* item, void* data) {
  *static_cast<int*>(data) += static_cast<KeyItem*>(item)->Tag();
}

void RemoveIt(THashItem* item, void* data) {
  static_cast<THashTable*>(data)->RemoveAndDestroy(item);
}

TEST(THashTable, ForEachEqualVisitsOnlyEqualItemsOfTheBucket) {
  THashTable table(10);
  table.Add(new KeyItem(5, 1));
  table.Add(new KeyItem(18, 10));  // same bucket, other key
  table.Add(new KeyItem(5, 100));
  table.Add(new KeyItem(6, 1000));
  KeyItem key(5, 0);
  int sum = 0;
  // Only the two key-5 items match, 1 + 100 = 101; key 18 shares their bucket but differs.
  EXPECT_EQ(table.ForEachEqual(&key, CountTag, &sum), 2);
  EXPECT_EQ(sum, 101);
  EXPECT_EQ(table.ForEachEqual(&key, RemoveIt, &table), 2);
  EXPECT_EQ(table.Count(), 2);
  EXPECT_EQ(table.ForEachEqual(&key, CountTag, &sum), 0);
  EXPECT_EQ(CheckLinks(table), "");
}

TEST(THashTable, RehashRules) {
  // A request for 0 starts at 3 buckets, and 20 additions grow it.
  THashTable table(0);
  for (int i = 0; i < 20; ++i) table.Add(new KeyItem(i, i));
  DWORD grown = table.BucketCount();
  // With true a smaller request is ignored.
  table.Rehash(2, true);
  EXPECT_EQ(table.BucketCount(), grown);  // grow only: never smaller
  // With false the table shrinks to the count for 2, which is 3.
  table.Rehash(2, false);
  EXPECT_EQ(table.BucketCount(), 3u);
  // -1 sizes the table from its 20 items, giving 31.
  table.Rehash(-1, false);
  EXPECT_EQ(table.BucketCount(), 31u);
  EXPECT_EQ(table.Count(), 20);
  KeyItem key(17, 0);
  int sum = 0;
  EXPECT_EQ(table.ForEachEqual(&key, CountTag, &sum), 1);
  EXPECT_EQ(sum, 17);
  EXPECT_EQ(CheckLinks(table), "");
}

TEST(THashTable, OwnershipAndClear) {
  int destroyed = 0;
  {
    // true makes the table own its items.
    THashTable table(1, true);
    for (int i = 0; i < 5; ++i) table.Add(new KeyItem(i, i, &destroyed));
    table.Clear();
    EXPECT_EQ(destroyed, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(table.BucketHead(static_cast<DWORD>(i)), nullptr);
    table.Add(new KeyItem(1, 1, &destroyed));
  }
  // The item added after Clear is destroyed with the table.
  EXPECT_EQ(destroyed, 6);
  KeyItem kept(1, 0, &destroyed);
  {
    // A table that does not own its items leaves the stack item alone.
    THashTable borrowing(1, false);
    borrowing.Add(&kept);
  }
  EXPECT_EQ(destroyed, 6);
}

}  // namespace
