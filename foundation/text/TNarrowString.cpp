/*
 * Implements the 8-bit string value: a pointer to characters that sit right after a
 * reference-counted block header. Copies share the block, and any change goes through MakeUnique
 * first. Text made from 16-bit units is converted through the host's code page. Every empty value,
 * including a value that has been moved from, shares the static empty block.
 */
#include "foundation/text/TNarrowString.h"

#include "foundation/text/CharCase.h"
#include "foundation/text/TString.h"
#include "platform/kernel/CodePage.h"

#include <algorithm>
#include <cstring>

namespace sb = string_block;

namespace {

TStringHeader* FromBytes(const char* text, int count) {
  // A negative count, or a null text with a positive count, gives an empty string.
  if (count < 0 || (text == nullptr && count > 0)) count = 0;
  TStringHeader* header = sb::Allocate(sb::NarrowCapacity(count));
  char* chars = sb::CharsOf<char>(header);
  if (count > 0) std::memcpy(chars, text, static_cast<std::size_t>(count));
  // NarrowCapacity always leaves room at index count: 8 bytes asks for capacity 16, and 7 bytes
  // asks for 8.
  chars[count] = 0;
  header->length = count;
  return header;
}

TStringHeader* FromUnits(const char16_t* text, int count) {
  if (count < 0 || (text == nullptr && count > 0)) count = 0;
  // Five units get (15 + 8) & ~7 = 16 bytes, which is three bytes per unit plus the terminator.
  std::int64_t capacity = sb::ConvertedNarrowCapacity(count);
  TStringHeader* header = sb::Allocate(capacity);
  char* chars = sb::CharsOf<char>(header);
  int n = 0;
  if (count > 0) {
    // The output limit is capacity - 1, which keeps a byte for the terminator. A failed conversion
    // returns 0, which leaves an empty string.
    n = WideCharToMultiByte(CP_ACP, 0, text, count, chars, static_cast<int>(capacity - 1),
                            nullptr, nullptr);
  }
  chars[n] = 0;
  header->length = n;
  return header;
}

// Byte length of the character of the host's code page that starts with `lead`.
int CharacterBytes(const char* p, int left) {
  auto b = static_cast<unsigned char>(p[0]);
  // The lead byte gives the length: 0xE2 means 3 bytes. Bytes below 0xC0, stray continuation bytes
  // included, count as one.
  int n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  n = std::min(n, left);
  for (int i = 1; i < n; ++i) {
    // A sequence broken by a byte that is not a continuation byte ends there, so only the bytes
    // before it are counted.
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return i;
  }
  return n;
}

// Whether the character of `n` bytes at `p` occurs as a whole character in `set`.
bool CharacterInSet(const char* set, const char* p, int n) {
  int setLength = static_cast<int>(std::strlen(set));
  for (int i = 0; i < setLength;) {
    int m = CharacterBytes(set + i, setLength - i);
    // Only a whole character of the same length matches, so a byte inside a multi-byte character
    // of the set never matches on its own.
    if (m == n && std::memcmp(set + i, p, static_cast<std::size_t>(n)) == 0) return true;
    i += m;
  }
  return false;
}

}  // namespace

void TNarrowString::ShareEmpty() {
  TStringHeader* empty = sb::NarrowEmpty();
  sb::AddRef(empty);
  m_chars = sb::CharsOf<char>(empty);
}

TNarrowString::TNarrowString() { ShareEmpty(); }

TNarrowString::TNarrowString(const char* text) {
  if (text == nullptr) {
    ShareEmpty();
  } else {
    std::size_t n = std::strlen(text);
    // Lengths above INT_MAX are clamped to fit the int count.
    m_chars = sb::CharsOf<char>(FromBytes(text, n > INT_MAX ? INT_MAX : static_cast<int>(n)));
  }
}

TNarrowString::TNarrowString(const char* text, int byteCount)
    : m_chars(sb::CharsOf<char>(FromBytes(text, byteCount))) {}

TNarrowString::TNarrowString(const char16_t* text) {
  if (text == nullptr) {
    ShareEmpty();
  } else {
    m_chars = sb::CharsOf<char>(FromUnits(text, TextLength(text)));
  }
}

TNarrowString::TNarrowString(const char16_t* text, int count)
    : m_chars(sb::CharsOf<char>(FromUnits(text, count))) {}

TNarrowString::TNarrowString(const TString& text)
    : m_chars(sb::CharsOf<char>(FromUnits(text.Chars(), text.Length()))) {}

TNarrowString::TNarrowString(const TNarrowString& other) : m_chars(other.m_chars) {
  sb::AddRef(Header());
}

TNarrowString::TNarrowString(TNarrowString&& other) noexcept : m_chars(other.m_chars) {
  // The source keeps a valid block of its own, so its destructor releases the empty block and not
  // the one just taken over.
  other.ShareEmpty();
}

TNarrowString::~TNarrowString() { sb::Release(Header()); }

TNarrowString& TNarrowString::operator=(const TNarrowString& other) {
  Assign(other);
  return *this;
}

TNarrowString& TNarrowString::operator=(TNarrowString&& other) noexcept {
  if (this != &other) {
    // The self check keeps a value from releasing its own block and then reading it back.
    sb::Release(Header());
    m_chars = other.m_chars;
    other.ShareEmpty();
  }
  return *this;
}

TNarrowString& TNarrowString::operator=(const char* text) {
  Assign(text);
  return *this;
}

void TNarrowString::Assign(const TNarrowString& other) {
  // Both already share the block, so the counts are left as they are.
  if (m_chars == other.m_chars) return;
  sb::AddRef(other.Header());
  sb::Release(Header());
  m_chars = other.m_chars;
}

void TNarrowString::Assign(const char* text) {
  // Null or empty text reuses the shared empty block without allocating.
  TNarrowString copy = (text == nullptr || *text == 0) ? TNarrowString() : TNarrowString(text);
  Assign(copy);
}

void TNarrowString::MakeUnique(int minimumChars) {
  TStringHeader* header = Header();
  // A sole owner writes in place; only a shared block or an empty block is copied.
  if (!sb::MustCopy(header)) return;
  std::int64_t capacity = header->capacity;
  if (minimumChars > 0) capacity = std::max(capacity, sb::NarrowCapacity(minimumChars));
  TStringHeader* copy = sb::Allocate(capacity);
  copy->length = header->length;
  // Copies length + 1 bytes so that the terminator comes along.
  std::memcpy(sb::CharsOf<char>(copy), m_chars, static_cast<std::size_t>(header->length) + 1);
  // Released only after the copy, since m_chars still points into the old block.
  sb::Release(header);
  m_chars = sb::CharsOf<char>(copy);
}

void TNarrowString::Trim(const char* set, int sides) {
  if (set == nullptr || *set == 0) return;
  int length = Length();
  int begin = 0;
  int end = length;
  if (sides & kLeading) {
    while (begin < end) {
      // The leading side steps through whole characters of the host's code page.
      int n = CharacterBytes(m_chars + begin, end - begin);
      if (!CharacterInSet(set, m_chars + begin, n)) break;
      begin += n;
    }
  }
  if (sides & kTrailing) {
    // The trailing side compares single bytes against the set.
    while (end > begin && m_chars[end - 1] != 0 && std::strchr(set, m_chars[end - 1]) != nullptr) {
      --end;
    }
  }
  // Nothing to trim, so no private copy is made.
  if (begin == 0 && end == length) return;
  MakeUnique(0);
  // The source and destination overlap, so memmove is used rather than memcpy.
  std::memmove(m_chars, m_chars + begin, static_cast<std::size_t>(end - begin));
  m_chars[end - begin] = 0;
  Header()->length = end - begin;
}

int TNarrowString::Compare(const TNarrowString& other, bool caseSensitive) const {
  return text_case::Compare(m_chars, Length(), other.m_chars, other.Length(), caseSensitive);
}
