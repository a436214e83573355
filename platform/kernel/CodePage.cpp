/*
 * Converts between UTF-8 bytes and UTF-16 units in both directions. One decoder validates each
 * sequence, and a bounded Sink either stores units or only counts them, so a call with capacity 0
 * reports the size needed through the same path that writes. Bytes that fail to decode are escaped
 * one at a time into U+DC80..U+DCFF, and the reverse conversion turns exactly that range back into
 * single bytes. Finish turns overflow, and counts beyond int range, into 0.
 */
#include "platform/kernel/CodePage.h"

#include <cstring>

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // lone surrogate U+DC80..U+DCFF carries byte 0x80..0xFF

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence that starts at `p` (at most `left` bytes available),
// and its code point; 0 when the bytes there are not a valid, shortest-form sequence.
int DecodeSequence(const unsigned char* p, std::size_t left, char32_t* codePoint) {
  unsigned char b0 = p[0];
  if (b0 < 0x80) {
    *codePoint = b0;
    return 1;
  }
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;   // shorter forms are overlong
    if (b0 == 0xED) high = 0x9F;  // U+D800..U+DFFF are not characters
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut short by the end of the input is invalid, so the caller escapes its lead byte
  // alone. Each following continuation byte then fails as a lead byte and is escaped too.
  if (left < static_cast<std::size_t>(length)) return 0;
  // Checking the second byte against low and high rejects overlong forms, surrogates and code
  // points above U+10FFFF before any bits are gathered.
  if (p[1] < low || p[1] > high) return 0;
  // Worked example: E2 82 AC has length 3 and starting value 0x2. The continuation bytes give
  // (0x2<<6|0x02)<<6|0x2C = 0x20AC.
  for (int i = 1; i < length; ++i) {
    if (!IsContinuation(p[i])) return 0;
    value = (value << 6) | (p[i] & 0x3F);
  }
  *codePoint = value;
  return length;
}

// Writes into a bounded buffer, or only counts when there is none.
template <typename Unit>
struct Sink {
  Unit* out;
  int capacity;  // 0: count only
  long long written = 0;
  bool overflow = false;

  // Once a unit is refused, overflow stays set and written stops growing. The callers' loops then
  // end and Finish returns 0.
  void Put(Unit u) {
    if (capacity != 0) {
      if (written >= capacity) {
        overflow = true;
        return;
      }
      out[written] = u;
    }
    ++written;
  }
};

bool KnownCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

int Finish(long long written, bool overflow) {
  // A count above INT_MAX cannot be returned as an int, so it is reported like a buffer that was
  // too small.
  if (overflow || written > 0x7FFFFFFF) return 0;
  return static_cast<int>(written);
}

}  // namespace

UINT GetACP() { return CP_UTF8; }

BOOL GetCPInfo(UINT codePage, CPINFO* info) {
  if (!KnownCodePage(codePage) || info == nullptr) return FALSE;
  info->MaxCharSize = 4;
  return TRUE;
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, const char* bytes, int byteCount,
                        char16_t* units, int capacity) {
  if (!KnownCodePage(codePage) || bytes == nullptr || capacity < 0 ||
      (capacity > 0 && units == nullptr)) {
    return 0;
  }
  // With -1 the terminating zero is converted as well, so the count returned includes it.
  std::size_t total = byteCount < 0 ? std::strlen(bytes) + 1 : static_cast<std::size_t>(byteCount);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  Sink<char16_t> sink{units, capacity};
  std::size_t i = 0;
  while (i < total && !sink.overflow) {
    char32_t cp = 0;
    int length = DecodeSequence(p + i, total - i, &cp);
    if (length == 0) {
      // Example: a stray byte 0xFF becomes the unit 0xDCFF, which WideCharToMultiByte turns back
      // into 0xFF.
      sink.Put(static_cast<char16_t>(kEscapeBase | p[i]));
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600. That gives the pair 0xD83D (0xF600>>10 is 0x3D)
    // and 0xDE00 (the low ten bits are 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      sink.Put(static_cast<char16_t>(0xD800 | (cp >> 10)));
      sink.Put(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
    } else {
      sink.Put(static_cast<char16_t>(cp));
    }
    i += static_cast<std::size_t>(length);
  }
  return Finish(sink.written, sink.overflow);
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, const char16_t* units, int unitCount,
                        char* bytes, int capacity, const char* /*defaultChar*/,
                        BOOL* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (!KnownCodePage(codePage) || units == nullptr || capacity < 0 ||
      (capacity > 0 && bytes == nullptr)) {
    return 0;
  }
  std::size_t total;
  if (unitCount < 0) {
    total = 0;
    while (units[total] != 0) ++total;
    ++total;
  } else {
    total = static_cast<std::size_t>(unitCount);
  }
  Sink<char> sink{bytes, capacity};
  auto put = [&sink](unsigned value) { sink.Put(static_cast<char>(value)); };
  for (std::size_t i = 0; i < total && !sink.overflow; ++i) {
    char32_t cp = units[i];
    // A high surrogate is joined only with a low one that follows inside the count. A lone
    // surrogate outside U+DC80..U+DCFF falls through to the 3-byte form.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < total && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
      put(cp & 0xFF);  // an escaped byte goes back as itself
      continue;
    }
    if (cp < 0x80) {
      put(cp);
    } else if (cp < 0x800) {
      put(0xC0 | (cp >> 6));
      put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      put(0xE0 | (cp >> 12));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    } else {
      put(0xF0 | (cp >> 18));
      put(0x80 | ((cp >> 12) & 0x3F));
      put(0x80 | ((cp >> 6) & 0x3F));
      put(0x80 | (cp & 0x3F));
    }
  }
  return Finish(sink.written, sink.overflow);
}
