/*
 * Compares and clones the wide and narrow string items. A comparison with an object of another
 * type falls back to TRootObject's comparison, and a clone is a new item built from this item's
 * text.
 */
#include "foundation/text/TStringItem.h"

int TStringItem::Compare(const TRootObject* other, TCompareArgument ignoreCase) const {
  const auto* item = dynamic_cast<const TStringItem*>(other);
  if (item == nullptr) return TRootObject::Compare(other, ignoreCase);
  // The flag is inverted before it reaches TString::Compare: a zero argument passes true.
  return m_text.Compare(item->m_text, ignoreCase == 0);
}

TRootObject* TStringItem::Clone(TCompareArgument) const { return new TStringItem(m_text); }

int TNarrowStringItem::Compare(const TRootObject* other, TCompareArgument ignoreCase) const {
  const auto* item = dynamic_cast<const TNarrowStringItem*>(other);
  if (item == nullptr) return TRootObject::Compare(other, ignoreCase);
  return m_text.Compare(item->m_text, ignoreCase == 0);
}

TRootObject* TNarrowStringItem::Clone(TCompareArgument) const {
  return new TNarrowStringItem(m_text);
}
