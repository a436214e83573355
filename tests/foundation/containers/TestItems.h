// Small items for the container tests: a key to sort by and a tag to tell equal keys apart.
#pragma once

#include "foundation/containers/THashTable.h"

#include <string>
#include <vector>

class KeyItem : public THashItem {
 public:
  KeyItem(int key, int tag, int* destroyed = nullptr)
      : m_key(key), m_tag(tag), m_destroyed(destroyed) {}
  ~KeyItem() override {
    if (m_destroyed) ++*m_destroyed;
  }
  int Compare(const TRootObject* other, TCompareArgument) const override {
    int k = static_cast<const KeyItem*>(other)->m_key;
    return m_key < k ? -1 : m_key > k ? 1 : 0;
  }
  TRootObject* Clone(TCompareArgument argument) const override {
    return new KeyItem(m_key, m_tag + static_cast<int>(argument), m_destroyed);
  }
  DWORD Hash() const override { return static_cast<DWORD>(m_key); }
  int Key() const { return m_key; }
  int Tag() const { return m_tag; }

 private:
  int m_key;
  int m_tag;
  int* m_destroyed;
};

// "key:tag" of every item in list order.
inline std::vector<std::string> Describe(const TItemList& list) {
  std::vector<std::string> out;
  list.ForEach([&](TRootObject* p) {
    auto* item = static_cast<KeyItem*>(p);
    out.push_back(std::to_string(item->Key()) + ":" + std::to_string(item->Tag()));
  });
  return out;
}

// Checks the links both ways and the count; returns a message, empty when all is well.
inline std::string CheckLinks(const TItemList& list) {
  int n = 0;
  TRootObject* previous = nullptr;
  for (TRootObject* p = list.First(); p != nullptr; p = p->Next()) {
    if (p->Previous() != previous) return "previous link broken at " + std::to_string(n);
    previous = p;
    ++n;
  }
  if (previous != list.Last()) return "last item wrong";
  if (n != list.Count()) return "count " + std::to_string(list.Count()) + " for " + std::to_string(n);
  return {};
}
