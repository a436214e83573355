/*
 * Formats an int as decimal or Roman text into a caller's char or char16_t buffer. Format builds
 * the whole text as a std::string: Roman or Decimal produce it, and Format then blanks leading
 * zeros if asked. Write copies it into the span, cutting it short if needed and always adding a
 * terminator.
 */
#include "foundation/text/IntToText.h"

#include <cstdint>
#include <string>

namespace {

// "00" to "99": values below 100 need no division.
struct TwoDigitTable {
  // Entry i holds its tens and units digits, so 7 is "07" and 42 is "42".
  char text[100][2];
  constexpr TwoDigitTable() : text{} {
    for (int i = 0; i < 100; ++i) {
      text[i][0] = static_cast<char>('0' + i / 10);
      text[i][1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr TwoDigitTable kTwoDigits;

std::string Roman(int value, bool upper) {
  static constexpr struct {
    int value;
    const char* text;
  } kPairs[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"},
                {90, "xc"},  {50, "l"},   {40, "xl"}, {10, "x"},   {9, "ix"},
                {5, "v"},    {4, "iv"},   {1, "i"}};
  std::string out;
  for (const auto& pair : kPairs) {
    // Greedy from the largest value: 1994 takes m, cm, xc and iv, giving "mcmxciv".
    while (value >= pair.value) {
      out += pair.text;
      value -= pair.value;
    }
  }
  if (upper) {
    for (char& c : out) c = static_cast<char>(c - ('a' - 'A'));
  }
  return out;
}

std::string Decimal(int value, int width, int options) {
  std::string out;
  // Widening to 64 bits before negating means INT_MIN gives 2147483648 without overflow.
  std::int64_t signedValue = value;
  std::uint64_t magnitude = signedValue < 0 ? static_cast<std::uint64_t>(-signedValue)
                                            : static_cast<std::uint64_t>(signedValue);
  if (value < 0) {
    out += '-';
  } else if (value > 0 && (options & kIntToTextPlus)) {
    out += '+';
  }
  std::string digits;
  // Fast path without division. Width 0 writes one or two digits (5 gives "5"), while width 2
  // always writes two (5 gives "05").
  if (magnitude < 100 && (width == 0 || width == 2)) {
    const char* pair = kTwoDigits.text[magnitude];
    if (width == 2 || magnitude >= 10) digits += pair[0];
    digits += pair[1];
  } else {
    digits = std::to_string(magnitude);
    if (width == 0 && (options & kIntToTextGroups)) {
      std::string grouped;
      std::size_t lead = digits.size() % 3;
      for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes before each group of three counted from the right. For 1234567 the lead is
        // 1, so spaces fall before index 1 and 4, giving "1 234 567". For 123456 the lead is 0,
        // giving "123 456".
        if (i > 0 && (i + 3 - lead) % 3 == 0) grouped += ' ';
        grouped += digits[i];
      }
      digits = grouped;
    } else if (width > 0 && static_cast<std::size_t>(width) > digits.size()) {
      // Zero padding: 42 at width 5 becomes "00042". A value that already has more digits than the
      // width is left as it is.
      digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
  }
  return out + digits;
}

template <typename Char>
int Write(const std::string& text, std::span<Char> buffer) {
  if (buffer.empty()) return 0;
  // Leaves room for the terminator: 10 characters into a buffer of 5 writes 4 of them and a zero
  // at index 4.
  std::size_t n = text.size() < buffer.size() ? text.size() : buffer.size() - 1;
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<Char>(text[i]);
  buffer[n] = 0;
  return static_cast<int>(n);
}

template <typename Char>
int Format(int value, std::span<Char> buffer, int width, int options) {
  std::string text;
  if (options & kIntToTextRoman) {
    // A value of 0, a negative value or a value of 4000 or more leaves the text empty, so an empty
    // string is written and 0 is returned.
    if (value > 0 && value < 4000) text = Roman(value, (options & kIntToTextUpper) != 0);
  } else {
    // Very wide fields are cut to what the buffer can take anyway.
    if (width > 2 && static_cast<std::size_t>(width) > buffer.size() + 3) {
      width = static_cast<int>(buffer.size() + 3);
    }
    text = Decimal(value, width, options);
  }
  if (options & kIntToTextBlankZeros) {
    // Only the zeros before the first other character are changed, so "007" becomes "  7". A
    // leading sign ends the scan at once.
    for (char& c : text) {
      if (c != '0') break;
      c = ' ';
    }
  }
  return Write(text, buffer);
}

}  // namespace

int IntToText(int value, std::span<char> buffer, int width, int options) {
  return Format(value, buffer, width, options);
}

int IntToText(int value, std::span<char16_t> buffer, int width, int options) {
  return Format(value, buffer, width, options);
}
