// Integer to text into a caller's buffer. The buffer's size travels with it, so a wide field
// can never write past the end; the output is always zero-terminated.
#pragma once

#include <span>

// Option bits.
constexpr int kIntToTextGroups = 0x10;       // width 0, 100 or more: "1 000"
constexpr int kIntToTextPlus = 0x20;         // positive values get a "+"
constexpr int kIntToTextBlankZeros = 0x400;  // leading "0" characters become spaces
constexpr int kIntToTextRoman = 0x1000;      // Roman numerals, below 4000
constexpr int kIntToTextUpper = 0x2000;      // upper-case Roman numerals

// Writes `value` and returns the number of characters written (the sign counted, the
// terminator not). Width 2 writes two digits, 0 the digits the value needs, any other width
// pads with zeros on the left up to that many digits (the sign is not counted in the width).
// A buffer too small for the text gets as much of it as fits.
int IntToText(int value, std::span<char> buffer, int width, int options);
int IntToText(int value, std::span<char16_t> buffer, int width, int options);
