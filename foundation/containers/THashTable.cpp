/*
 * Keeps every item in one inherited TItemList and an array of bucket heads pointing into it, each
 * bucket's items running together in the list. Insert places a new item just after its bucket's
 * head, or at the list's end as a new head, so that grouping holds; Remove hands a bucket's head
 * on to the next item only when that item shares the bucket. Add grows the buckets once the count
 * reaches the bucket count, and Rehash rebuilds by taking the whole list apart and reinserting
 * each item.
 */
#include "foundation/containers/THashTable.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/errors/TException.h"
#include "foundation/memory/TMemoryHeap.h"

namespace {

constexpr DWORD kPrimes[] = {
    3,         7,         13,        31,        61,        127,       251,      509,
    1021,      2017,      4093,      5987,      9551,      15683,     19609,    31397,
    65521,     131071,    262139,    524287,    1048573,   2097143,   4194301,  8388593,
    16777213,  33554393,  67108859,  134217689, 268435399, 536870909, 1073741789};

// The buckets are zeroed, so each starts empty.
THashItem** AllocateBuckets(DWORD count) {
  std::uint64_t bytes = std::uint64_t{count} * sizeof(THashItem*);
  if (bytes > TMemoryHeap::kMaxBlockSize) RaiseOutOfMemory();
  void* block = DefaultHeap().AllocateZeroed(static_cast<DWORD>(bytes), true);
  if (block == nullptr) RaiseOutOfMemory();
  return static_cast<THashItem**>(block);
}

}  // namespace

DWORD THashTable::BucketCountFor(std::int64_t size) {
  for (DWORD prime : kPrimes) {
    // Strictly above: a size of 3 gives 7, a size of 0 gives 3.
    if (prime > size) return prime;
  }
  return kPrimes[std::size(kPrimes) - 1];  // beyond the contract; the largest table is kept
}

THashTable::THashTable(int sizeHint, bool ownsItems) : TItemList(ownsItems) {
  m_bucketCount = BucketCountFor(sizeHint);
  m_buckets = AllocateBuckets(m_bucketCount);
  m_ready = 1;
}

THashTable::~THashTable() {
  if (OwnsItems()) Clear();
  TMemoryHeap::Free(m_buckets);
}

THashItem* THashTable::BucketHead(DWORD bucket) const {
  return bucket < m_bucketCount ? m_buckets[bucket] : nullptr;
}

void THashTable::Insert(THashItem* item) {
  DWORD index = item->Hash() % m_bucketCount;
  item->m_bucketIndex = static_cast<LONG>(index);
  THashItem* head = m_buckets[index];
  if (head != nullptr) {
    // Going right after the head keeps the head in place and the bucket's items together.
    TItemList::InsertAfter(item, head);
  } else {
    TItemList::Append(item);
    m_buckets[index] = item;
  }
}

void THashTable::Add(THashItem* item) {
  // With 3 items in 3 buckets, adding a fourth rehashes for 3 and gets 7 buckets.
  if (static_cast<DWORD>(Count()) >= m_bucketCount) Rehash(Count(), true);
  Insert(item);
}

THashItem* THashTable::Remove(THashItem* item) {
  if (item == nullptr) return nullptr;
  auto index = static_cast<DWORD>(item->m_bucketIndex);
  if (index < m_bucketCount && m_buckets[index] == item) {
    auto* next = static_cast<THashItem*>(item->Next());
    // The following item becomes head only if it is in the same bucket; otherwise the bucket is
    // left empty.
    m_buckets[index] = (next != nullptr && next->m_bucketIndex == item->m_bucketIndex) ? next
                                                                                        : nullptr;
  }
  TItemList::Remove(item);
  return item;
}

void THashTable::RemoveAndDestroy(THashItem* item) {
  if (item == nullptr) return;
  Remove(item);
  TRootObject::Destroy(item);
}

void THashTable::Clear() {
  while (First() != nullptr) RemoveAndDestroy(static_cast<THashItem*>(First()));
}

int THashTable::ForEachEqual(const TRootObject* key, EqualFunction function, void* data) {
  DWORD index = key->Hash() % m_bucketCount;
  int calls = 0;
  THashItem* item = m_buckets[index];
  while (item != nullptr && static_cast<DWORD>(item->m_bucketIndex) == index) {
    // Taken before the call, so the function may remove the current item without breaking the
    // walk.
    auto* next = static_cast<THashItem*>(item->Next());
    if (item->Compare(key, CompareArgument()) == 0) {
      function(item, data);
      ++calls;
    }
    item = next;
  }
  return calls;
}

void THashTable::Rehash(std::int64_t size, bool growOnly) {
  if (size < 0) size = Count();
  DWORD wanted = BucketCountFor(size);
  if (wanted == m_bucketCount || (growOnly && m_bucketCount >= wanted)) return;
  THashItem** buckets = nullptr;
  try {
    buckets = AllocateBuckets(wanted);
  } catch (const AException&) {
    return;  // the table keeps working with its present buckets
  }
  TMemoryHeap::Free(m_buckets);
  m_buckets = buckets;
  m_bucketCount = wanted;
  TItemList all(false);
  // The whole list moves to `all`, which does not own the items, and each is inserted again under
  // the new bucket count.
  TItemList::SplitAt(all, First());
  while (all.First() != nullptr) {
    auto* item = static_cast<THashItem*>(all.Remove(all.First()));
    Insert(item);
  }
}
