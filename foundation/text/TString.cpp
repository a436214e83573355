/*
 * Implements TString, a reference-counted string of 16-bit characters. Each constructor either
 * shares the empty block or fills a new block from FromChars or FromBytes and takes it with Adopt.
 * Methods that change the string first call MakeUnique, either directly or through OpenGap, so a
 * shared block is copied before any write. Insertion goes through InsertChars and OpenGap, and
 * removal through Truncate and Keep. A text argument that may point into the string's own block is
 * copied before the block changes. The file also edits path extensions and formats integers
 * through a checked printf format.
 */
#include "foundation/text/TString.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/text/CharCase.h"
#include "foundation/text/TStringArray.h"
#include "platform/kernel/CodePage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace sb = string_block;

namespace {

std::int64_t RoundUp8(std::int64_t n) { return (n + 7) & ~std::int64_t{7}; }

bool InSet(const char16_t* set, char16_t c) {
  for (; *set; ++set) {
    // The terminating zero of `set` ends the loop, so a character of 0 is never reported as a
    // member.
    if (*set == c) return true;
  }
  return false;
}

}  // namespace

int TextLength(const char16_t* text) {
  if (text == nullptr) return 0;
  std::size_t n = std::char_traits<char16_t>::length(text);
  // Lengths past INT_MAX are clamped so the result always fits the int counts used throughout.
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

// --- construction -----------------------------------------------------------------------

void TString::ShareEmpty() {
  TStringHeader* empty = sb::WideEmpty();
  sb::AddRef(empty);
  // Sharing the empty block still takes a reference, because every destructor and Release path
  // releases whatever block m_chars points at.
  m_chars = sb::CharsOf<char16_t>(empty);
}

void TString::Adopt(TStringHeader* header) { m_chars = sb::CharsOf<char16_t>(header); }

TString::TString() { ShareEmpty(); }

namespace {

TStringHeader* FromChars(const char16_t* text, int count) {
  // A negative count, or a null text with a positive count, gives an empty block instead of
  // reading through the pointer.
  if (count < 0 || (text == nullptr && count > 0)) count = 0;
  TStringHeader* header = sb::Allocate(sb::WideCapacity(count));
  char16_t* chars = sb::CharsOf<char16_t>(header);
  if (count > 0) std::memcpy(chars, text, static_cast<std::size_t>(count) * 2);
  chars[count] = 0;
  header->length = count;
  return header;
}

TStringHeader* FromBytes(const char* ansi, int byteCount) {
  if (ansi == nullptr || byteCount < 0) byteCount = 0;
  // UTF-8 never needs more 16-bit units than it has bytes.
  TStringHeader* header = sb::Allocate(sb::WideCapacity(byteCount));
  char16_t* chars = sb::CharsOf<char16_t>(header);
  int n = 0;
  if (byteCount > 0) {
    // The Windows conversion returns 0 on failure, so a bad byte sequence yields an empty string
    // and not an unterminated one.
    n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi, byteCount, chars, byteCount);
  }
  chars[n] = 0;
  header->length = n;
  return header;
}

}  // namespace

TString::TString(const char16_t* text) {
  if (text == nullptr) {
    ShareEmpty();
  } else {
    Adopt(FromChars(text, TextLength(text)));
  }
}

TString::TString(const char16_t* text, int count) { Adopt(FromChars(text, count)); }

TString::TString(const char* ansi) {
  if (ansi == nullptr) {
    ShareEmpty();
  } else {
    std::size_t n = std::strlen(ansi);
    Adopt(FromBytes(ansi, n > INT_MAX ? INT_MAX : static_cast<int>(n)));
  }
}

TString::TString(const char* ansi, int byteCount) { Adopt(FromBytes(ansi, byteCount)); }

TString::TString(char16_t ch, int count) {
  if (count < 0) count = 0;
  Adopt(sb::Allocate(sb::WideCapacity(count)));
  std::fill_n(m_chars, count, ch);
  m_chars[count] = 0;
  Header()->length = count;
}

TString::TString(const TString& other, int start, int count) {
  int length = other.Length();
  if (start < 0) start = 0;
  if (count < 0) count = 0;
  int n = start >= length ? 0 : std::min(count, length - start);
  // When n is 0 the source pointer is not offset, so a start past the end is never added to it.
  Adopt(FromChars(other.m_chars + (n > 0 ? start : 0), n));
}

TString::TString(const TString& other) : m_chars(other.m_chars) { sb::AddRef(Header()); }

// The source is left holding the empty block, so its destructor still releases a valid block.
TString::TString(TString&& other) noexcept : m_chars(other.m_chars) { other.ShareEmpty(); }

TString::~TString() { sb::Release(Header()); }

TString& TString::operator=(const TString& other) {
  Assign(other);
  return *this;
}

TString& TString::operator=(TString&& other) noexcept {
  if (this != &other) {
    sb::Release(Header());
    m_chars = other.m_chars;
    other.ShareEmpty();
  }
  return *this;
}

TString& TString::operator=(const char16_t* text) {
  Assign(text);
  return *this;
}

// --- assignment -------------------------------------------------------------------------

void TString::Assign(const TString& other) {
  if (m_chars == other.m_chars) return;
  // The new reference is taken before the old one is dropped.
  sb::AddRef(other.Header());
  sb::Release(Header());
  m_chars = other.m_chars;
}

void TString::Assign(const char16_t* text) {
  // A temporary is built first, so text pointing into this value's own block is copied before that
  // block is released.
  TString copy = (text == nullptr || *text == 0) ? TString() : TString(text);
  Assign(copy);
}

void TString::Clear() {
  sb::Release(Header());
  ShareEmpty();
}

void TString::MakeUnique(int minimumChars) {
  TStringHeader* header = Header();
  // Returns at once when sb::MustCopy reports that no copy is needed; otherwise the characters and
  // terminator go to a block at least as large as the old one.
  if (!sb::MustCopy(header)) return;
  std::int64_t capacity = header->capacity;
  if (minimumChars > 0) capacity = std::max(capacity, sb::WideCapacity(minimumChars));
  TStringHeader* copy = sb::Allocate(capacity);
  copy->length = header->length;
  std::memcpy(sb::CharsOf<char16_t>(copy), m_chars,
              (static_cast<std::size_t>(header->length) + 1) * 2);
  sb::Release(header);
  Adopt(copy);
}

bool TString::IsInBlock(const void* address) const {
  if (address == nullptr) return false;
  const TStringHeader* header = Header();
  auto at = reinterpret_cast<std::uintptr_t>(address);
  auto start = reinterpret_cast<std::uintptr_t>(header);
  // The range runs from the header through the whole capacity, so pointers into unused capacity
  // also count as inside.
  auto end = reinterpret_cast<std::uintptr_t>(m_chars) + static_cast<std::uintptr_t>(header->capacity);
  return at >= start && at < end;
}

// --- insertion --------------------------------------------------------------------------

char16_t* TString::OpenGap(int position, int count) {
  // A shared block must become private before characters are moved inside it.
  MakeUnique(0);
  TStringHeader* header = Header();
  std::int64_t length = header->length;
  if (position < 0) position = 0;
  if (position > length) position = static_cast<int>(length);
  std::int64_t newLength = length + count;
  // Capping the length at INT_MAX / 4 characters keeps the byte sizes computed below well inside
  // int range.
  if (newLength > INT_MAX / 4) RaiseOutOfMemory();
  // Capacity is in bytes, and the terminator needs 2 more, so growth happens whenever 2 *
  // newLength is not strictly below it. Example: length 20 plus 5 gives room RoundUp8(20 + 2 + 5 +
  // 1) = 32 characters, which is a 64-byte block.
  if (2 * newLength >= header->capacity) {
    std::int64_t room = RoundUp8(length + length / 10 + count + 1);
    header = sb::Resize(header, 2 * room);
    // Resize may return a different block, so m_chars is re-pointed before it is used.
    Adopt(header);
  }
  // The tail moves together with its terminator (length - position + 1 units), so the string stays
  // terminated.
  std::memmove(m_chars + position + count, m_chars + position,
               static_cast<std::size_t>(length - position + 1) * 2);
  header->length = static_cast<std::int32_t>(newLength);
  return m_chars + position;
}

void TString::InsertChars(int position, const char16_t* chars, int count) {
  if (count <= 0 || chars == nullptr) return;
  // Characters taken from this very block would move under our feet: copy them first.
  if (IsInBlock(chars)) {
    // The copy lives in its own block, so the recursive call passes the IsInBlock test and goes
    // straight to OpenGap.
    TString copy(chars, count);
    InsertChars(position, copy.m_chars, count);
    return;
  }
  std::memcpy(OpenGap(position, count), chars, static_cast<std::size_t>(count) * 2);
}

void TString::Insert(int position, char16_t ch, int count) {
  if (count <= 0) return;
  std::fill_n(OpenGap(position, count), count, ch);
}

void TString::Insert(int position, const char16_t* text, int maxCount) {
  if (text == nullptr || maxCount <= 0) return;
  int n = 0;
  while (n < maxCount && text[n] != 0) ++n;
  InsertChars(position, text, n);
}

void TString::Insert(int position, const TString& other, int maxCount) {
  if (maxCount <= 0) return;
  int n = std::min(maxCount, other.Length());
  // When `other` is this value or shares its block, OpenGap would copy or move the characters
  // being read.
  if (&other == this || other.m_chars == m_chars) {
    TString copy(other.m_chars, n);
    InsertChars(position, copy.m_chars, n);
    return;
  }
  InsertChars(position, other.m_chars, n);
}

// --- removal ----------------------------------------------------------------------------

void TString::Truncate(int length) {
  if (length < 0) length = 0;
  // A length that is not shorter leaves the block untouched and unshared.
  if (length >= Length()) return;
  MakeUnique(0);
  m_chars[length] = 0;
  Header()->length = length;
}

void TString::Keep(int start, int count) {
  int length = Length();
  if (start < 0) start = 0;
  int drop = std::min(start, length);
  if (drop > 0) {
    MakeUnique(0);
    std::memmove(m_chars, m_chars + drop, static_cast<std::size_t>(length - drop + 1) * 2);
    Header()->length = length - drop;
  }
  // After the leading `start` characters are dropped, Truncate cuts the rest to `count`. Example:
  // Keep(2, 3) on "abcdefg" gives "cdefg" and then "cde".
  Truncate(count);
}

TString TString::Mid(int start, int count) const { return TString(*this, start, count); }

void TString::Trim(const char16_t* set, int sides) {
  if (set == nullptr || *set == 0) return;
  int length = Length();
  int begin = 0;
  int end = length;
  if (sides & kLeading) {
    while (begin < end && InSet(set, m_chars[begin])) ++begin;
  }
  if (sides & kTrailing) {
    while (end > begin && InSet(set, m_chars[end - 1])) --end;
  }
  if (begin == 0 && end == length) return;
  // Truncating first keeps `end` valid as an index. Example: "  ab " with set " " gives begin 2
  // and end 4, then "  ab", then "ab".
  Truncate(end);
  Keep(begin, INT_MAX);
}

void TString::Unquote() { Trim(u"\"", kBothSides); }

void TString::EnsureTrailing(const char16_t* set) {
  if (set == nullptr || *set == 0) return;
  if (Length() > 0 && InSet(set, LastChar())) return;
  // Only the first character of the set is added, even to an empty string. Example: "dir" with
  // u"\\/" becomes "dir\\".
  Append(set[0]);
}

void TString::EnsureLeading(const char16_t* set) {
  if (set == nullptr || *set == 0) return;
  if (Length() > 0 && InSet(set, m_chars[0])) return;
  Insert(0, set[0], 1);
}

// --- searching --------------------------------------------------------------------------

int TString::Find(const char16_t* text, bool caseSensitive) const {
  int n = TextLength(text);
  // An empty search text matches at position 0.
  if (n == 0) return 0;
  int length = Length();
  for (int i = 0; i + n <= length; ++i) {
    int j = 0;
    if (caseSensitive) {
      while (j < n && m_chars[i + j] == text[j]) ++j;
    } else {
      while (j < n && text_case::Upper(m_chars[i + j]) == text_case::Upper(text[j])) ++j;
    }
    if (j == n) return i;
  }
  return -1;
}

int TString::FindLast(char16_t ch, bool caseSensitive) const {
  char16_t wanted = caseSensitive ? ch : text_case::Upper(ch);
  for (int i = Length() - 1; i >= 0; --i) {
    char16_t c = caseSensitive ? m_chars[i] : text_case::Upper(m_chars[i]);
    if (c == wanted) return i;
  }
  return -1;
}

int TString::FindLastOf(const char16_t* set) const {
  if (set == nullptr) return -1;
  for (int i = Length() - 1; i >= 0; --i) {
    if (InSet(set, m_chars[i])) return i;
  }
  return -1;
}

char16_t TString::LastChar() const {
  int length = Length();
  return length > 0 ? m_chars[length - 1] : char16_t{0};
}

DWORD TString::Hash(bool caseSensitive) const {
  DWORD h = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(m_chars);
  std::size_t count = static_cast<std::size_t>(Length()) * 2;
  for (std::size_t i = 0; i < count; ++i) {
    // Memory order: the low byte of each character comes first on this host.
    unsigned char b = bytes[i];
    if (!caseSensitive) b = text_case::Upper(b);
    // Each byte is sign-extended before the xor. Example: "A" is the bytes 0x41, 0x00, which give
    // h = 0x41 and then 0x104.
    h = (h << 2) ^ static_cast<DWORD>(static_cast<std::int32_t>(static_cast<std::int8_t>(b)));
  }
  return h;
}

int TString::Compare(const TString& other, bool caseSensitive) const {
  return text_case::Compare(m_chars, Length(), other.m_chars, other.Length(), caseSensitive);
}

// --- extensions -------------------------------------------------------------------------

void TString::RemoveExtension() {
  int slash = FindLastOf(u"\\/");
  int dot = FindLast(u'.', true);
  // Requiring dot > 0 leaves names that start with a dot unchanged, and a dot before the last
  // slash belongs to a folder. Example: "dir.d/file" stays as it is.
  if (dot > 0 && (slash < 0 || slash < dot)) Truncate(dot);
}

void TString::ReplaceExtension(const char16_t* newExtension, const char16_t* oldExtensions) {
  if (IsEmpty()) return;
  // Both arguments are copied when either points into this block, because truncating and appending
  // would change them mid-use.
  if (IsInBlock(newExtension) || IsInBlock(oldExtensions)) {
    TString newCopy(newExtension);
    TString oldCopy(oldExtensions);
    ReplaceExtension(newExtension != nullptr ? newCopy.Chars() : nullptr,
                     oldExtensions != nullptr ? oldCopy.Chars() : nullptr);
    return;
  }
  // Drops the present extension when the list names it (or holds "*").
  auto dropListed = [this](const TString& list) {
    if (list.Find(u"*") >= 0) {
      RemoveExtension();
      return;
    }
    int slash = FindLastOf(u"\\/");
    int dot = FindLast(u'.', true);
    if (!(dot > 0 && (slash < 0 || slash < dot))) return;
    TString extension = Mid(dot + 1);
    TStringArray items;
    SplitToArray(items, list.Chars(), u"|", true, false);
    for (int i = 0; i < items.Count(); ++i) {
      // An item matches when it starts with the present extension, compared without case. Example:
      // "photo.JPG" with the list "jpg|png" becomes "photo".
      if (items[i].Find(extension.Chars(), false) == 0) {
        Truncate(dot);
        return;
      }
    }
  };

  if (newExtension == nullptr) {
    if (oldExtensions == nullptr) {
      RemoveExtension();
    } else {
      dropListed(TString(oldExtensions));
    }
    return;
  }
  if (oldExtensions == nullptr) {
    // With no list, the new extension is added after the current one. Example: "a.txt" with "md"
    // becomes "a.txt.md".
    Trim(u".", kTrailing);
    if (*newExtension == 0) return;
    EnsureTrailing(u".");
    Append(newExtension);
    return;
  }
  TString list(oldExtensions);
  if (*newExtension != 0) {
    // The new extension joins the list, so an existing copy of it is dropped and then added again.
    // Example: "a.md" with new "md" and old "txt" gives "a" and then "a.md".
    list.Append(u'|');
    list.Append(newExtension);
  }
  dropListed(list);
  if (*newExtension != 0) {
    EnsureTrailing(u".");
    Append(newExtension);
  }
}

// --- numbers ----------------------------------------------------------------------------

namespace {

// Checks that a format holds literal text, "%%" and exactly one integer conversion, and
// rewrites that conversion to take a 64-bit argument. Empty result: the format is refused.
std::string SafeIntegerFormat(const std::string& format, bool* isUnsigned) {
  std::string out;
  int conversions = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += "%%";
      ++i;
      continue;
    }
    std::string spec = "%";
    ++i;
    while (i < format.size() && std::strchr("-+ #0", format[i]) != nullptr) spec += format[i++];
    int digits = 0;
    // Width takes at most two digits, so a third digit reaches the conversion check below and the
    // format is refused.
    while (i < format.size() && format[i] >= '0' && format[i] <= '9' && digits < 2) {
      spec += format[i++];
      ++digits;
    }
    if (i < format.size() && format[i] == '.') {
      spec += format[i++];
      digits = 0;
      while (i < format.size() && format[i] >= '0' && format[i] <= '9' && digits < 2) {
        spec += format[i++];
        ++digits;
      }
    }
    while (i < format.size() && std::strchr("hljzt", format[i]) != nullptr) ++i;
    // A conversion letter outside d, i, u, x, X and o refuses the whole format. Length modifiers
    // are dropped and replaced with "ll" to match the 64-bit argument.
    if (i >= format.size() || std::strchr("diuxXo", format[i]) == nullptr) return {};
    *isUnsigned = std::strchr("uxXo", format[i]) != nullptr;
    spec += "ll";
    spec += format[i];
    out += spec;
    ++conversions;
  }
  return conversions == 1 ? out : std::string{};
}

}  // namespace

TString TString::FromNumber(int value, const char16_t* format) {
  std::string narrowFormat;
  bool isUnsigned = false;
  if (format != nullptr) {
    std::u16string_view view(format);
    // Each 16-bit unit becomes at most 3 UTF-8 bytes. If the conversion fails it returns 0, and
    // the empty format then falls back to plain decimal.
    std::string bytes(view.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_ACP, 0, format, static_cast<int>(view.size()), bytes.data(),
                                static_cast<int>(bytes.size()), nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(n));
    narrowFormat = SafeIntegerFormat(bytes, &isUnsigned);
  }
  char buffer[80];
  if (narrowFormat.empty()) {
    std::snprintf(buffer, sizeof buffer, "%d", value);
  } else if (isUnsigned) {
    std::snprintf(buffer, sizeof buffer, narrowFormat.c_str(),
                  static_cast<unsigned long long>(static_cast<std::uint32_t>(value)));
  } else {
    std::snprintf(buffer, sizeof buffer, narrowFormat.c_str(), static_cast<long long>(value));
  }
  // snprintf cuts longer output to the 80-byte buffer, so the result is at most 79 characters.
  return TString(buffer);
}
