// Case folding of the foundation's text. Only the letters A to Z and a to z have a case here,
// as in the standard library's "C" locale: the results never depend on the user's locale.
#pragma once

#include <cstdint>
#include <cstring>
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
  int i = 0;
  for (;;) {
    // Identical characters are equal either way: skip them at full speed, eight bytes at a
    // time while they last.
    constexpr int kStep = static_cast<int>(8 / sizeof(Char));
    while (i + kStep <= n) {
      std::uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) break;
      i += kStep;
    }
    while (i < n && a[i] == b[i]) ++i;
    if (i == n) break;
    Unsigned x = static_cast<Unsigned>(a[i]);
    Unsigned y = static_cast<Unsigned>(b[i]);
    if (!caseSensitive) {
      x = Lower(x);
      y = Lower(y);
    }
    if (x != y) return x < y ? -1 : 1;
    ++i;
  }
  return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

}  // namespace text_case
