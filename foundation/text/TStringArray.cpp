#include "foundation/text/TStringArray.h"

#include "foundation/containers/TItemList.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/text/TStringItem.h"

#include <cstring>
#include <new>
#include <string>

TStringArray::TStringArray(int granularity)
    : TGrowArray(sizeof(TString), 0, granularity, true) {}

TStringArray::~TStringArray() { Clear(); }

void TStringArray::Add(const TString& text) {
  TString copy(text);  // taken first: `text` may be an element that moves when the array grows
  new (AddSlot()) TString(std::move(copy));
}

void TStringArray::Clear() {
  for (int i = 0; i < Count(); ++i) (*this)[i].~TString();
  FreeBuffer();
}

namespace {

// Walks the pieces of a text and hands each one (start, length) to `take`.
template <typename Char, typename Take>
void ForEachPiece(const Char* text, const Char* separators, bool keepEmpty, Take take) {
  if (text == nullptr) return;
  bool zeroSeparated = separators == nullptr || *separators == 0;
  std::size_t extent = 0;
  if (zeroSeparated) {
    while (text[extent] != 0 || text[extent + 1] != 0) ++extent;
  } else {
    extent = std::char_traits<Char>::length(text);
  }
  auto isSeparator = [&](Char c) {
    if (zeroSeparated) return c == 0;
    for (const Char* s = separators; *s; ++s) {
      if (*s == c) return true;
    }
    return false;
  };
  std::size_t pos = 0;
  while (pos < extent) {
    if (!keepEmpty) {
      while (pos < extent && isSeparator(text[pos])) ++pos;
      if (pos == extent) break;
    }
    std::size_t start = pos;
    while (pos < extent && !isSeparator(text[pos])) ++pos;
    take(text + start, pos - start);
    if (pos < extent) {
      ++pos;
      if (keepEmpty && pos == extent) take(text + pos, 0);  // a final separator ends an empty piece
    }
  }
}

int Clip(std::size_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(n); }

}  // namespace

void SplitToList(TItemList& list, const char16_t* text, const char16_t* separators, bool trim,
                 bool keepEmpty) {
  // The text may belong to one of the list's own items: split first, clear after.
  TItemList pieces;
  ForEachPiece(text, separators, keepEmpty, [&](const char16_t* start, std::size_t length) {
    TString piece(start, Clip(length));
    if (trim) piece.Trim(u" \t", TString::kBothSides);
    if (!piece.IsEmpty() || keepEmpty) pieces.Append(new TStringItem(piece));
  });
  list.Clear();
  list.Splice(pieces, nullptr);
}

void SplitToList(TItemList& list, const char* text, const char* separators, bool trim,
                 bool keepEmpty) {
  TItemList pieces;
  ForEachPiece(text, separators, keepEmpty, [&](const char* start, std::size_t length) {
    TNarrowString piece(start, Clip(length));
    if (trim) piece.Trim(" \t", TNarrowString::kBothSides);
    if (!piece.IsEmpty() || keepEmpty) pieces.Append(new TNarrowStringItem(piece));
  });
  list.Clear();
  list.Splice(pieces, nullptr);
}

void SplitToArray(TStringArray& array, const char16_t* text, const char16_t* separators,
                  bool trim, bool keepEmpty) {
  // As above: the text may be one of the array's own strings.
  TStringArray pieces;
  ForEachPiece(text, separators, keepEmpty, [&](const char16_t* start, std::size_t length) {
    TString piece(start, Clip(length));
    if (trim) piece.Trim(u" \t", TString::kBothSides);
    if (!piece.IsEmpty() || keepEmpty) pieces.Add(piece);
  });
  array.Clear();
  for (int i = 0; i < pieces.Count(); ++i) array.Add(pieces[i]);
}
