// TItemList: an intrusive doubly linked list of TRootObject items. The list allocates
// nothing: the links live in the items. When it owns its items it destroys them (through
// Destroy) when they are removed with RemoveAndDestroy or Clear and when it is destroyed.
// Sort is a stable merge sort driven by the items' Compare.
#pragma once

#include "foundation/containers/TContainer.h"
#include "foundation/containers/TRootObject.h"

class TItemList : public TContainer {
 public:
  explicit TItemList(bool ownsItems = true, std::intptr_t userValue = 0)
      : TContainer(ownsItems, userValue) {}
  ~TItemList() override;

  TRootObject* First() const { return m_first; }
  TRootObject* Last() const { return m_last; }
  TCompareArgument CompareArgument() const { return m_compareArgument; }
  void SetCompareArgument(TCompareArgument argument) { m_compareArgument = argument; }

  void Append(TRootObject* item);
  void Prepend(TRootObject* item);
  // Before `before`, or at the end when it is null.
  void InsertBefore(TRootObject* item, TRootObject* before);
  // After `after`, or at the front when it is null.
  void InsertAfter(TRootObject* item, TRootObject* after);
  // Before the first item that `item` compares below; after any equal items.
  void InsertSorted(TRootObject* item);

  // Unlinks without destroying; null does nothing. Returns the item.
  TRootObject* Remove(TRootObject* item);
  void RemoveAndDestroy(TRootObject* item);
  // Removes and destroys every item (whether or not the list owns them).
  void Clear();

  // The item at `index`; index must be below Count.
  TRootObject* Nth(int index) const;

  // Inserts a Clone of each item of `other`, in order, before `before`.
  void CopyFrom(const TItemList& other, TRootObject* before, TCompareArgument argument);
  // Moves all of other's items, in order, before `before` (at the end when null).
  void Splice(TItemList& other, TRootObject* before);
  // Empties `out`, then moves `item` and everything after it into `out`.
  void SplitAt(TItemList& out, TRootObject* item);
  // Merges other's items into this list; of equal items, this list's come first.
  void Merge(TItemList& other);
  void Sort();

  // Walks the items in order; `visit` may not unlink the item it is given.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (TRootObject* p = m_first; p != nullptr; p = p->m_next) visit(p);
  }

 private:
  void Link(TRootObject* item, TRootObject* before);
  void Unlink(TRootObject* item);
  // Forgets every item without touching them.
  void Forget();
  // Sorts the `count` items from `*head` on, stably, into a run of their own, and returns its
  // first item (*tail its last); `*head` is left at the item after the run.
  TRootObject* SortRun(TRootObject** head, int count, TRootObject** tail);
  TRootObject* MergeRuns(TRootObject* a, TRootObject* b, TRootObject** tail) const;

  TCompareArgument m_compareArgument = 0;
  TRootObject* m_first = nullptr;
  TRootObject* m_last = nullptr;
};
