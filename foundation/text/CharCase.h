// Case folding of the foundation's text. Only the letters A to Z and a to z have a case here,
// as in the standard library's "C" locale: the results never depend on the user's locale.
#pragma once

#include <cstdint>
#include <type_traits>

namespace text_case {

template <typename Char>
constexpr Char Upper(Char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<Char>(c - ('a' - 'A')) : c;
}

template <typename Char>
constexpr Char Lower(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// Three-way comparison of two runs of characters (by unsigned value), optionally ignoring
// case by folding both to lower case; a run that is a prefix of the other sorts first.
template <typename Char>
int Compare(const Char* a, int lengthA, const Char* b, int lengthB, bool caseSensitive) {
  using Unsigned = std::make_unsigned_t<Char>;
  int n = lengthA < lengthB ? lengthA : lengthB;
  for (int i = 0; i < n; ++i) {
    Unsigned x = static_cast<Unsigned>(a[i]);
    Unsigned y = static_cast<Unsigned>(b[i]);
    if (!caseSensitive) {
      x = Lower(x);
      y = Lower(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

}  // namespace text_case
