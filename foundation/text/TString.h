// TString: a reference-counted string of 16-bit characters with copy-on-write.
//
// A value is one pointer to zero-terminated characters; the block header (length, capacity
// in bytes, reference count) lies just before them. Copies share the block; every change
// first takes a private copy when the block is shared. Positions and counts are clipped,
// never rejected.
#pragma once

#include "foundation/text/StringBlock.h"

#include <climits>
#include <string_view>

class TString {
 public:
  // Sides for Trim.
  static constexpr int kLeading = 1;
  static constexpr int kTrailing = 4;
  static constexpr int kBothSides = kLeading | kTrailing;

  TString();
  // Null shares the empty block; otherwise a copy up to the terminator.
  TString(const char16_t* text);  // NOLINT: implicit by design, like a literal
  // Exactly `count` characters (the caller guarantees they exist) plus a terminator.
  TString(const char16_t* text, int count);
  // 8-bit text in the host's code page (UTF-8), converted; null shares the empty block.
  explicit TString(const char* ansi);
  TString(const char* ansi, int byteCount);
  TString(char16_t ch, int count);
  // At most `count` characters of `other` from `start`; empty when start is at or past the end.
  TString(const TString& other, int start, int count);
  TString(const TString& other);
  TString(TString&& other) noexcept;
  ~TString();

  TString& operator=(const TString& other);
  TString& operator=(TString&& other) noexcept;
  TString& operator=(const char16_t* text);

  // Decimal text of value; with a format, the text that format gives the value. A format
  // must hold exactly one integer conversion (d, i, u, x, X or o); any other format gives the
  // decimal text. The result is at most 79 characters.
  static TString FromNumber(int value, const char16_t* format = nullptr);

  int Length() const { return Header()->length; }
  bool IsEmpty() const { return Length() == 0; }
  int Capacity() const { return Header()->capacity; }
  int RefCount() const { return Header()->refCount; }
  const char16_t* Chars() const { return m_chars; }
  const char16_t* c_str() const { return m_chars; }
  std::u16string_view View() const { return {m_chars, static_cast<std::size_t>(Length())}; }
  char16_t operator[](int index) const { return m_chars[index]; }
  // Whether `address` lies in this value's block. A text taken from there moves or changes
  // when the value is changed, so operations that take a text copy such a text first.
  bool IsInBlock(const void* address) const;

  void Assign(const TString& other);
  // Null or empty text shares the empty block.
  void Assign(const char16_t* text);
  void Clear();
  void MakeUnique(int minimumChars);

  void Insert(int position, char16_t ch, int count);
  void Insert(int position, const char16_t* text, int maxCount = INT_MAX);
  void Insert(int position, const TString& other, int maxCount = INT_MAX);
  void InsertChars(int position, const char16_t* chars, int count);
  void Append(char16_t ch, int count = 1) { Insert(INT_MAX, ch, count); }
  void Append(const char16_t* text, int maxCount = INT_MAX) { Insert(INT_MAX, text, maxCount); }
  void Append(const TString& other, int maxCount = INT_MAX) { Insert(INT_MAX, other, maxCount); }

  void Truncate(int length);
  void Keep(int start, int count);
  TString Mid(int start, int count = INT_MAX) const;
  void Trim(const char16_t* set, int sides);
  void Unquote();
  void EnsureTrailing(const char16_t* set);
  void EnsureLeading(const char16_t* set);

  int Find(const char16_t* text, bool caseSensitive = true) const;
  int FindLast(char16_t ch, bool caseSensitive = true) const;
  int FindLastOf(const char16_t* set) const;
  char16_t LastChar() const;
  DWORD Hash(bool caseSensitive = true) const;

  void RemoveExtension();
  // Either argument may be null; the list holds extensions separated by "|".
  void ReplaceExtension(const char16_t* newExtension, const char16_t* oldExtensions);

  // Three-way comparison; without case sensitivity the letters A-Z and a-z fold together.
  int Compare(const TString& other, bool caseSensitive = true) const;
  friend bool operator==(const TString& a, const TString& b) { return a.View() == b.View(); }
  friend bool operator==(const TString& a, const char16_t* b) {
    return b != nullptr ? a.View() == std::u16string_view(b) : a.IsEmpty();
  }

 private:
  TStringHeader* Header() const { return string_block::HeaderOf(m_chars); }
  void Adopt(TStringHeader* header);
  void ShareEmpty();
  // Makes room for `count` characters at `position` (clipped) and returns where they go.
  char16_t* OpenGap(int position, int count);

  char16_t* m_chars;
};

// Length of a zero-terminated 16-bit text; 0 for null.
int TextLength(const char16_t* text);
