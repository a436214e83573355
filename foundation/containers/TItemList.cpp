/*
 * Maintains a doubly linked list of TRootObjects threaded through their own previous and next
 * links, with first, last and the inherited count changed together. Link and Unlink are the steps
 * that move one item; the insert and remove methods build on them, while Splice, SplitAt, Merge
 * and Sort relink whole chains and update the count themselves. Sorting is a recursive merge sort
 * over next links whose merge also restores previous links, and equal items keep their order. An
 * owning list destroys its items on Clear and at destruction.
 */
#include "foundation/containers/TItemList.h"

TItemList::~TItemList() {
  if (OwnsItems() && m_first != nullptr) Clear();
}

// Puts item before `before`, or at the end when `before` is null.
void TItemList::Link(TRootObject* item, TRootObject* before) {
  TRootObject* after = before != nullptr ? before->m_previous : m_last;
  item->m_previous = after;
  item->m_next = before;
  if (after != nullptr) {
    after->m_next = item;
  } else {
    m_first = item;
  }
  if (before != nullptr) {
    before->m_previous = item;
  } else {
    m_last = item;
  }
  ++m_count;
}

void TItemList::Unlink(TRootObject* item) {
  if (item->m_previous != nullptr) {
    item->m_previous->m_next = item->m_next;
  } else {
    m_first = item->m_next;
  }
  if (item->m_next != nullptr) {
    item->m_next->m_previous = item->m_previous;
  } else {
    m_last = item->m_previous;
  }
  // The item leaves with null links, ready to be linked into any list.
  item->m_next = nullptr;
  item->m_previous = nullptr;
  --m_count;
}

void TItemList::Forget() {
  m_first = nullptr;
  m_last = nullptr;
  m_count = 0;
}

void TItemList::Append(TRootObject* item) { Link(item, nullptr); }

void TItemList::Prepend(TRootObject* item) { Link(item, m_first); }

void TItemList::InsertBefore(TRootObject* item, TRootObject* before) { Link(item, before); }

void TItemList::InsertAfter(TRootObject* item, TRootObject* after) {
  // A null `after` means the front.
  Link(item, after != nullptr ? after->m_next : m_first);
}

void TItemList::InsertSorted(TRootObject* item) {
  TRootObject* p = m_first;
  while (p != nullptr && item->Compare(p, m_compareArgument) >= 0) p = p->m_next;
  Link(item, p);
}

TRootObject* TItemList::Remove(TRootObject* item) {
  if (item != nullptr) Unlink(item);
  return item;
}

void TItemList::RemoveAndDestroy(TRootObject* item) {
  if (item == nullptr) return;
  Unlink(item);
  TRootObject::Destroy(item);
}

void TItemList::Clear() {
  while (m_first != nullptr) RemoveAndDestroy(m_first);
}

TRootObject* TItemList::Nth(int index) const {
  TRootObject* p = m_first;
  // An index past the end gives null; a negative one gives the first item.
  for (int i = 0; i < index && p != nullptr; ++i) p = p->m_next;
  return p;
}

void TItemList::CopyFrom(const TItemList& other, TRootObject* before, TCompareArgument argument) {
  // The copies gather apart and join at the end: `other` may be this very list, which must
  // not see them while it is walked.
  TItemList copies(true);
  for (TRootObject* p = other.m_first; p != nullptr; p = p->m_next) {
    TRootObject* copy = p->Clone(argument);
    // A null clone is skipped; until the splice `copies` owns what was made, so its destructor
    // destroys them if a later Clone throws.
    if (copy != nullptr) copies.Link(copy, nullptr);
  }
  Splice(copies, before);
}

void TItemList::Splice(TItemList& other, TRootObject* before) {
  if (&other == this || other.m_first == nullptr) return;
  TRootObject* head = other.m_first;
  TRootObject* tail = other.m_last;
  TRootObject* after = before != nullptr ? before->m_previous : m_last;
  head->m_previous = after;
  tail->m_next = before;
  if (after != nullptr) {
    after->m_next = head;
  } else {
    m_first = head;
  }
  if (before != nullptr) {
    before->m_previous = tail;
  } else {
    m_last = tail;
  }
  m_count += other.m_count;
  // Forget rather than Clear: the items now belong to this list.
  other.Forget();
}

void TItemList::SplitAt(TItemList& out, TRootObject* item) {
  if (&out == this) return;
  // `out` is emptied first, destroying its items only when it owns them.
  if (out.OwnsItems()) {
    out.Clear();
  } else {
    out.Forget();
  }
  if (item == nullptr) return;
  TRootObject* before = item->m_previous;
  out.m_first = item;
  out.m_last = m_last;
  item->m_previous = nullptr;
  if (before != nullptr) {
    before->m_next = nullptr;
  } else {
    m_first = nullptr;
  }
  m_last = before;
  int moved = 0;
  // Counted by walking: splitting five items at the third moves three and leaves two.
  for (TRootObject* p = item; p != nullptr; p = p->m_next) ++moved;
  out.m_count = moved;
  m_count -= moved;
}

// Merges two runs chained through their next links into one run with both links right; of
// equal items the first run's item goes first. Returns the head (whose previous link is null);
// *tail receives the last item.
TRootObject* TItemList::MergeRuns(TRootObject* a, TRootObject* b, TRootObject** tail) const {
  TRootObject* head = nullptr;
  TRootObject* last = nullptr;
  TRootObject** link = &head;
  while (a != nullptr && b != nullptr) {
    TRootObject* taken;
    if (a->Compare(b, m_compareArgument) > 0) {
      taken = b;
      b = b->m_next;
    } else {
      taken = a;
      a = a->m_next;
    }
    *link = taken;
    taken->m_previous = last;
    last = taken;
    link = &taken->m_next;
  }
  // The rest of one run follows as it is; only its previous links need setting.
  TRootObject* rest = a != nullptr ? a : b;
  *link = rest;
  for (; rest != nullptr; rest = rest->m_next) {
    rest->m_previous = last;
    last = rest;
  }
  *tail = last;
  return head;
}

void TItemList::Merge(TItemList& other) {
  if (&other == this || other.m_first == nullptr) return;
  // Both sorted takes one linear merge; otherwise each of other's items is inserted in order, one
  // at a time.
  if (IsSorted() && other.IsSorted()) {
    m_first = MergeRuns(m_first, other.m_first, &m_last);
    m_count += other.m_count;
    other.Forget();
    return;
  }
  while (other.m_first != nullptr) {
    TRootObject* item = other.m_first;
    other.Unlink(item);
    InsertSorted(item);
  }
}

TRootObject* TItemList::SortRun(TRootObject** head, int count, TRootObject** tail) {
  if (count == 1) {
    TRootObject* item = *head;
    *head = item->m_next;
    item->m_next = nullptr;
    item->m_previous = nullptr;
    *tail = item;
    return item;
  }
  // The first half holds count / 2 items, as a split at index count / 2 leaves it.
  TRootObject* ignored = nullptr;
  TRootObject* left = SortRun(head, count / 2, &ignored);
  // The left call has already advanced *head, so this one takes the next count - count / 2 items:
  // five split as two and three.
  TRootObject* right = SortRun(head, count - count / 2, &ignored);
  return MergeRuns(left, right, tail);
}

void TItemList::Sort() {
  if (m_count > 1) {
    TRootObject* cursor = m_first;
    m_first = SortRun(&cursor, m_count, &m_last);
  }
  // Set even for zero or one item, which are already in order.
  m_flags |= kSorted;
}
