// TStringArray: a growable array of TString values, and the splitting of a text into a list
// or an array of strings.
#pragma once

#include "foundation/containers/TGrowArray.h"
#include "foundation/text/TString.h"

class TItemList;

class TStringArray : public TGrowArray {
 public:
  explicit TStringArray(int granularity = 8);
  ~TStringArray() override;

  const TString& operator[](int index) const { return *static_cast<TString*>(Element(index)); }
  TString& operator[](int index) { return *static_cast<TString*>(Element(index)); }
  void Add(const TString& text);
  // Releases every element, sets the count to 0 and frees the element buffer.
  void Clear();
};

// Splits `text` at any of the characters of `separators` into new items appended to `list`
// after clearing it. With trim, spaces and tabs around each piece are removed; without
// keepEmpty, empty pieces are left out. An empty separator set reads `text` as a sequence of
// zero-terminated pieces ended by an empty one.
void SplitToList(TItemList& list, const char16_t* text, const char16_t* separators, bool trim,
                 bool keepEmpty);
// The same over 8-bit text, giving TNarrowStringItems.
void SplitToList(TItemList& list, const char* text, const char* separators, bool trim,
                 bool keepEmpty);
void SplitToArray(TStringArray& array, const char16_t* text, const char16_t* separators,
                  bool trim, bool keepEmpty);
