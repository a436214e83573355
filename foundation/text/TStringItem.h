// List items holding one string, made in the "StringHeap" heap. The list's compare argument
// is a case flag: non-zero compares without case, zero with case.
#pragma once

#include "foundation/containers/TRootObject.h"
#include "foundation/memory/StringHeapObject.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/text/TString.h"

class TStringItem : public TRootObject, public TStringHeapObject {
 public:
  TStringItem() = default;
  explicit TStringItem(const TString& text) : m_text(text) {}

  const TString& Text() const { return m_text; }
  TString& Text() { return m_text; }

  int Compare(const TRootObject* other, TCompareArgument ignoreCase) const override;
  // A new item sharing this item's text.
  TRootObject* Clone(TCompareArgument argument) const override;

 private:
  TString m_text;
};

class TNarrowStringItem : public TRootObject, public TStringHeapObject {
 public:
  TNarrowStringItem() = default;
  explicit TNarrowStringItem(const TNarrowString& text) : m_text(text) {}

  const TNarrowString& Text() const { return m_text; }
  TNarrowString& Text() { return m_text; }

  int Compare(const TRootObject* other, TCompareArgument ignoreCase) const override;
  TRootObject* Clone(TCompareArgument argument) const override;

 private:
  TNarrowString m_text;
};
