// THashTable: a bucket array over one TItemList. The items of a bucket stand next to each
// other in the list, the bucket's first item first, so walking the table is walking the list
// and a bucket walk stops at the first item of another bucket.
#pragma once

#include "foundation/containers/TItemList.h"

// An item that can live in a THashTable: it records the bucket the table put it in.
class THashItem : public TRootObject {
 public:
  THashItem() = default;
  // A copy is in no table.
  THashItem(const THashItem& other) : TRootObject(other) {}
  THashItem& operator=(const THashItem&) { return *this; }

  LONG BucketIndex() const { return m_bucketIndex; }

 private:
  friend class THashTable;
  LONG m_bucketIndex = 0;
};

class THashTable : public TItemList {
 public:
  using EqualFunction = void (*)(THashItem* item, void* data);

  // Bucket count for a wanted size: the smallest table prime strictly above it.
  static DWORD BucketCountFor(std::int64_t size);

  explicit THashTable(int sizeHint = 0, bool ownsItems = true);
  ~THashTable() override;

  DWORD BucketCount() const { return m_bucketCount; }
  // The first item of a bucket, or null.
  THashItem* BucketHead(DWORD bucket) const;

  void Add(THashItem* item);
  THashItem* Remove(THashItem* item);
  void RemoveAndDestroy(THashItem* item);
  void Clear();

  // Calls `function` for every item of key's bucket that compares equal (0) to `key`, and
  // returns how many calls were made. The function may remove the item it is given.
  int ForEachEqual(const TRootObject* key, EqualFunction function, void* data);

  // Rebuilds the buckets for `size` items (negative: the present count). With growOnly the
  // table never shrinks. Without memory for new buckets the table stays as it was.
  void Rehash(std::int64_t size, bool growOnly);

 private:
  // These would break the bucket order; the table places its items itself.
  using TItemList::Append;
  using TItemList::CopyFrom;
  using TItemList::InsertAfter;
  using TItemList::InsertBefore;
  using TItemList::InsertSorted;
  using TItemList::Merge;
  using TItemList::Prepend;
  using TItemList::Sort;
  using TItemList::Splice;
  using TItemList::SplitAt;

  void Insert(THashItem* item);

  THashItem** m_buckets = nullptr;
  DWORD m_bucketCount = 0;
  BYTE m_ready = 0;
};
