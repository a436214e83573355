// TNarrowString: the 8-bit twin of TString, holding text in the host's code page (UTF-8).
// It exists to hand paths to the platform's 8-bit calls and texts to the archive; the block
// layout, sharing and copy-on-write are those of TString.
#pragma once

#include "foundation/text/StringBlock.h"

#include <climits>
#include <string_view>

class TString;

class TNarrowString {
 public:
  static constexpr int kLeading = 1;
  static constexpr int kTrailing = 4;
  static constexpr int kBothSides = kLeading | kTrailing;

  TNarrowString();
  // Null shares the empty block; otherwise a copy.
  TNarrowString(const char* text);  // NOLINT: implicit by design, like a literal
  TNarrowString(const char* text, int byteCount);
  // Conversion from 16-bit text; null shares the empty block.
  explicit TNarrowString(const char16_t* text);
  TNarrowString(const char16_t* text, int count);
  explicit TNarrowString(const TString& text);
  TNarrowString(const TNarrowString& other);
  TNarrowString(TNarrowString&& other) noexcept;
  ~TNarrowString();

  TNarrowString& operator=(const TNarrowString& other);
  TNarrowString& operator=(TNarrowString&& other) noexcept;
  TNarrowString& operator=(const char* text);

  int Length() const { return Header()->length; }
  bool IsEmpty() const { return Length() == 0; }
  int Capacity() const { return Header()->capacity; }
  int RefCount() const { return Header()->refCount; }
  const char* c_str() const { return m_chars; }
  const char* Chars() const { return m_chars; }
  std::string_view View() const { return {m_chars, static_cast<std::size_t>(Length())}; }
  char operator[](int index) const { return m_chars[index]; }

  void Assign(const TNarrowString& other);
  // Null or empty text shares the empty block.
  void Assign(const char* text);
  void MakeUnique(int minimumChars);
  // Sides as for TString. The leading run is measured in whole characters of the code page,
  // the trailing run byte by byte.
  void Trim(const char* set, int sides);

  // Three-way byte comparison; without case sensitivity A-Z and a-z fold together.
  int Compare(const TNarrowString& other, bool caseSensitive = true) const;
  friend bool operator==(const TNarrowString& a, const TNarrowString& b) {
    return a.View() == b.View();
  }
  friend bool operator==(const TNarrowString& a, const char* b) {
    return b != nullptr ? a.View() == std::string_view(b) : a.IsEmpty();
  }

 private:
  TStringHeader* Header() const { return string_block::HeaderOf(m_chars); }
  void ShareEmpty();

  char* m_chars;
};
