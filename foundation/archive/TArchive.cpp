/*
 * Keeps a tree of named groups and fields inside one TArchiveStream buffer or, when not
 * structured, writes and reads bare values in sequence. Each node starts on the 4-byte grid with a
 * header whose byte 6, the name offset, also tells its layout: group, small field or large field.
 * A null-terminated name padded to at least 4 bytes follows, then the value. Groups hold
 * first-child and last-child links, and siblings chain through next links that readers require to
 * point forward. On load, the constructor checks the whole tree once, and Inspect rechecks each
 * node before use. Open/FindGroup move m_current, the group in which later fields are written or
 * looked up, and FindChild caches the last match so reading fields back in write order is cheap.
 */
#include "foundation/archive/TArchive.h"

#include "foundation/containers/TItemList.h"
#include "foundation/errors/TException.h"
#include "foundation/text/TStringArray.h"
#include "foundation/text/TStringItem.h"

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Byte positions inside a node's header.
constexpr DWORD kNextAt = 0;
constexpr DWORD kSizeByteAt = 4;    // fields: the size of a small value
constexpr DWORD kValueByteAt = 5;   // fields: the value's offset within the node
constexpr DWORD kNameByteAt = 6;    // the name's offset within the node
constexpr DWORD kParentAt = 8;      // groups
// Offset 8 serves two roles, because a node is either a group or a large field, never both.
constexpr DWORD kLargeSizeAt = 8;   // fields with the 12-byte header
constexpr DWORD kFirstChildAt = 12;  // groups
constexpr DWORD kLastChildAt = 16;   // groups
// The last lookup ran in no group yet.
constexpr DWORD kNoGroup = 0xFFFFFFFFu;

// Every validation failure goes through here, so readers get one exception type carrying the check
// that failed and the node's offset.
[[noreturn]] void RaiseDamaged(const char* what, DWORD offset) {
  char text[200];
  std::snprintf(text, sizeof text, "Damaged archive: %s (node at offset %u).", what, offset);
  throw TException(text);
}

// The first 4 bytes of a name, zero-padded, as one number: the quick test before the names.
DWORD NamePrefix(const char* name, std::size_t available) {
  // Bytes past the name's end stay zero: "ab" gives 'a', 'b', 0, 0. Both sides of a comparison are
  // built this way, so byte order does not matter.
  BYTE bytes[4] = {};
  for (std::size_t i = 0; i < 4 && i < available && name[i] != 0; ++i) {
    bytes[i] = static_cast<BYTE>(name[i]);
  }
  DWORD value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace

TArchive::TArchive(TArchiveStream& stream, bool structured)
    : m_stream(stream), m_lastParent(kNoGroup), m_structured(structured) {
  // An unstructured archive reads and writes nothing here.
  if (!m_structured) return;
  if (m_stream.IsSaving()) {
    // This reserves the group header and writes the empty root name, then patches bytes 4 to 7 to
    // value offset 0 and name offset kGroupHeaderSize, the pattern Inspect accepts as a group.
    m_root = m_stream.Align(4);
    m_stream.Transfer(nullptr, kGroupHeaderSize);
    WriteName("");
    const BYTE layout[4] = {0, 0, static_cast<BYTE>(kGroupHeaderSize), 0};
    m_stream.PutAt(m_root + kSizeByteAt, layout, sizeof layout);
  } else {
    // When loading, the root is the node at the stream's current position, and the whole tree is
    // checked before any lookup.
    m_root = m_stream.Position();
    if (!Inspect(m_root).group) RaiseDamaged("the root is not a group", m_root);
    CheckTree();
  }
  m_current = m_root;
}

// memcpy allows an unaligned read. Callers must already know that at + 4 lies inside the buffer.
DWORD TArchive::ReadLink(DWORD at) const {
  DWORD value = 0;
  std::memcpy(&value, m_stream.Base() + at, sizeof value);
  return value;
}

void TArchive::PutLink(DWORD at, DWORD value) { m_stream.PutAt(at, &value, sizeof value); }

TArchive::Node TArchive::Inspect(DWORD offset) const {
  const DWORD size = m_stream.Size();
  const BYTE* base = m_stream.Base();
  if (offset % 4 != 0) RaiseDamaged("a node off the 4-byte grid", offset);
  // Testing offset > size first keeps size - offset from wrapping.
  if (offset > size || size - offset < kSmallFieldHeaderSize) {
    RaiseDamaged("a node outside the archive", offset);
  }
  Node node{};
  node.offset = offset;
  node.next = ReadLink(offset + kNextAt);
  const BYTE nameAt = base[offset + kNameByteAt];
  const BYTE valueAt = base[offset + kValueByteAt];
  DWORD header = 0;
  // A group is recognised by its name offset equal to the group header size together with value
  // offset 0. Fields are recognised by a name offset equal to one of the two field header sizes.
  if (nameAt == kGroupHeaderSize && valueAt == 0) {
    node.group = true;
    header = kGroupHeaderSize;
  } else if (nameAt == kSmallFieldHeaderSize || nameAt == kLargeFieldHeaderSize) {
    header = nameAt;
  } else {
    RaiseDamaged("a node of unknown layout", offset);
  }
  if (size - offset < header + 4) RaiseDamaged("a node header cut off by the end", offset);
  node.name = reinterpret_cast<const char*>(base + offset + header);
  const DWORD room = size - offset - header;
  // The search is bounded by the bytes left, so an unterminated name at the end throws instead of
  // reading past the buffer.
  const void* end = std::memchr(node.name, 0, room);
  if (end == nullptr) RaiseDamaged("a name without a terminator", offset);
  const auto nameLength = static_cast<DWORD>(static_cast<const char*>(end) - node.name);
  if (node.group) {
    node.firstChild = ReadLink(offset + kFirstChildAt);
    return node;
  }
  node.valueSize =
      header == kLargeFieldHeaderSize ? ReadLink(offset + kLargeSizeAt) : base[offset + kSizeByteAt];
  // The value must start after the name's terminator. A name "ab" at header offset h ends at h +
  // 2, so valueAt must be at least h + 3.
  if (valueAt < header + nameLength + 1) RaiseDamaged("a value overlapping its name", offset);
  // The 64-bit sum keeps offset + valueAt + valueSize from wrapping around and slipping under
  // size.
  if (std::uint64_t{offset} + valueAt + node.valueSize > size) {
    RaiseDamaged("a value running past the end", offset);
  }
  node.valueOffset = offset + valueAt;
  return node;
}

// A link of 0 ends a chain. Any other link must lie beyond the node it leaves, so every chain walk
// strictly advances and ends.
DWORD TArchive::Forward(DWORD from, DWORD link, const char* which) const {
  if (link != 0 && link <= from) RaiseDamaged(which, from);
  return link;
}

void TArchive::CheckTree() const {
  // Every node once: links that merely point forward could still share nodes between
  // groups, and a walk of shared nodes can take exponentially long.
  std::vector<bool> seen(m_stream.Size() / 4 + 1, false);
  // A depth-first walk with an explicit stack. seen is indexed by offset / 4 because nodes sit on
  // the 4-byte grid.
  std::vector<DWORD> groups{m_root};
  seen[m_root / 4] = true;
  while (!groups.empty()) {
    const DWORD group = groups.back();
    groups.pop_back();
    DWORD child = Forward(group, Inspect(group).firstChild, "a first child before its group");
    while (child != 0) {
      const Node node = Inspect(child);
      // Inspect runs first, so a child outside the archive throws before seen is indexed with it.
      if (seen[child / 4]) RaiseDamaged("a node reached twice", child);
      seen[child / 4] = true;
      if (node.group) groups.push_back(child);
      child = Forward(child, node.next, "a sibling link pointing backwards");
    }
  }
}

// A null name counts as empty, and a non-zero index is appended in decimal: ("Page", 3) gives
// "Page3". The result must fit in kMaxNameLength.
TNarrowString TArchive::NodeName(const char* name, int index) {
  std::string text(name != nullptr ? name : "");
  if (index != 0) text += std::to_string(index);
  TNarrowString built(text.c_str(), static_cast<int>(std::min<std::size_t>(text.size(), INT32_MAX)));
  if (static_cast<DWORD>(built.Length()) > kMaxNameLength) {
    char text[120];
    std::snprintf(text, sizeof text, "Archive field name of %d bytes; at most %u fit.",
                  built.Length(), kMaxNameLength);
    throw TException(text);
  }
  return built;
}

// The name and its terminator are padded to at least 4 bytes ("" writes 1 + 3, "ab" writes 3 + 1),
// which NamePrefix and Inspect's header + 4 check rely on.
void TArchive::WriteName(const TNarrowString& name) {
  m_stream.WriteText(name.c_str(), true);
  const auto written = static_cast<DWORD>(name.Length()) + 1;
  if (written < 4) m_stream.Transfer(nullptr, 4 - written);
}

// The 4-byte prefix is compared before the full name. With the cache in the same group, the search
// starts just after the last match and falls back to the first child, so fields read in written
// order are found at the first node tried.
DWORD TArchive::FindChild(const char* name, int index, bool useCache) {
  if (!m_structured) return 0;
  const TNarrowString wanted = NodeName(name, index);
  const DWORD prefix = NamePrefix(wanted.c_str(), static_cast<std::size_t>(wanted.Length()));
  const DWORD first = Forward(m_current, Inspect(m_current).firstChild,
                              "a first child before its group");
  const bool fromCache = useCache && m_current == m_lastParent && m_lastFound != 0;
  DWORD start = fromCache ? Forward(m_lastFound, Inspect(m_lastFound).next,
                                    "a sibling link pointing backwards")
                          : first;
  DWORD found = 0;
  for (int pass = 0; pass < 2 && found == 0; ++pass) {
    if (pass == 1) {
      if (!fromCache) break;
      start = first;
    }
    DWORD at = start;
    while (at != 0) {
      const Node node = Inspect(at);
      // Inspect found the terminator, so the name holds at least that; its padding makes 4.
      if (NamePrefix(node.name, 4) == prefix && wanted == node.name) {
        found = at;
        break;
      }
      at = Forward(at, node.next, "a sibling link pointing backwards");
    }
  }
  // A miss stores 0, so the next cached lookup starts from the first child.
  if (useCache) {
    m_lastFound = found;
    m_lastParent = m_current;
  }
  return found;
}

// Appends through the last-child link in constant time. In an empty group, last is 0, so the
// first-child link is set instead.
void TArchive::LinkChild(DWORD node) {
  const DWORD last = ReadLink(m_current + kLastChildAt);
  PutLink(last != 0 ? last + kNextAt : m_current + kFirstChildAt, node);
  PutLink(m_current + kLastChildAt, node);
}

// Runs without the cache, so writing groups leaves the readers' cached position alone. An existing
// group of that name is reused, and a field of that name is an error.
void TArchive::EnterOne(const char* name, int index) {
  const DWORD found = FindChild(name, index, false);
  if (found != 0) {
    if (!Inspect(found).group) {
      throw TException("Archive: a field of that name is already in the group.");
    }
    m_current = found;
    return;
  }
  const TNarrowString built = NodeName(name, index);
  const DWORD node = m_stream.Align(4);
  m_stream.Transfer(nullptr, kGroupHeaderSize);
  WriteName(built);
  LinkChild(node);
  const BYTE layout[4] = {0, 0, static_cast<BYTE>(kGroupHeaderSize), 0};
  m_stream.PutAt(node + kSizeByteAt, layout, sizeof layout);
  PutLink(node + kParentAt, m_current);
  m_current = node;
}

bool TArchive::FindOne(const char* name, int index) {
  const DWORD found = FindChild(name, index, false);
  if (found == 0 || !Inspect(found).group) return false;
  m_current = found;
  return true;
}

// A leading '/' starts from the root, otherwise from the current group. The index applies only to
// the last piece, so "a/b" with 2 enters a, then b2.
void TArchive::OpenGroup(const char* path, int index) {
  if (!m_structured) return;
  if (path == nullptr || std::strchr(path, '/') == nullptr) {
    EnterOne(path, index);
    return;
  }
  if (path[0] == '/') m_current = m_root;
  TItemList pieces(true);
  SplitToList(pieces, path, "/", true, false);
  for (TRootObject* item = pieces.First(); item != nullptr; item = item->Next()) {
    const auto* piece = static_cast<TNarrowStringItem*>(item);
    EnterOne(piece->Text().c_str(), item->Next() == nullptr ? index : 0);
  }
}

bool TArchive::FindGroup(const char* path, int index) {
  // Unstructured archives have no groups, so reading simply goes on in sequence.
  if (!m_structured) return true;
  if (path == nullptr || std::strchr(path, '/') == nullptr) return FindOne(path, index);
  if (path[0] == '/') m_current = m_root;
  TItemList pieces(true);
  SplitToList(pieces, path, "/", true, false);
  for (TRootObject* item = pieces.First(); item != nullptr; item = item->Next()) {
    const auto* piece = static_cast<TNarrowStringItem*>(item);
    // A failure partway leaves m_current at the deepest group found so far.
    if (!FindOne(piece->Text().c_str(), item->Next() == nullptr ? index : 0)) return false;
  }
  return true;
}

// The caller must write exactly valueSize bytes next, then pass the same size to EndField so both
// pick the same header. valueAt is the value's offset relative to the node.
DWORD TArchive::BeginField(const char* name, int index, DWORD valueSize, DWORD* valueAt) {
  const TNarrowString built = NodeName(name, index);
  // An empty value takes the long header too: its name offset, 12, says so.
  const bool large = valueSize == 0 || valueSize >= kLargeValueSize;
  const DWORD node = m_stream.Align(4);
  m_stream.Transfer(nullptr, large ? kLargeFieldHeaderSize : kSmallFieldHeaderSize);
  WriteName(built);
  *valueAt = m_stream.Align(4) - node;
  return node;
}

void TArchive::EndField(DWORD node, DWORD valueAt, DWORD valueSize) {
  const bool large = valueSize == 0 || valueSize >= kLargeValueSize;
  const DWORD header = large ? kLargeFieldHeaderSize : kSmallFieldHeaderSize;
  // Small fields keep their size in byte 4. Large ones write 0 there and the 32-bit size at offset
  // 8. Linking happens last, so the node joins its group only once complete.
  const BYTE layout[4] = {static_cast<BYTE>(large ? 0 : valueSize), static_cast<BYTE>(valueAt),
                          static_cast<BYTE>(header), 0};
  m_stream.PutAt(node + kSizeByteAt, layout, sizeof layout);
  if (large) PutLink(node + kLargeSizeAt, valueSize);
  LinkChild(node);
}

void TArchive::WriteInt(LONG value, const char* name, int index) {
  if (!m_structured) {
    // Unstructured writes ignore name and index, so the reader must read values in the same order.
    m_stream.WriteInt(static_cast<DWORD>(value));
    return;
  }
  DWORD valueAt = 0;
  const DWORD node = BeginField(name, index, 4, &valueAt);
  m_stream.WriteInt(static_cast<DWORD>(value));
  EndField(node, valueAt, 4);
}

void TArchive::WriteText(const char* text, const char* name, int index) {
  if (!m_structured) {
    m_stream.WriteText(text, true);
    return;
  }
  // A null text is written as empty. The size counts the terminator: "abc" takes 4 bytes.
  const std::size_t length = text != nullptr ? std::strlen(text) : 0;
  const auto size = static_cast<DWORD>(length + 1);
  DWORD valueAt = 0;
  const DWORD node = BeginField(name, index, size, &valueAt);
  m_stream.WriteText(text, true);
  EndField(node, valueAt, size);
}

void TArchive::WriteData(const void* bytes, DWORD length, const char* name, int index) {
  if (!m_structured) {
    // Unstructured data is prefixed by its length.
    m_stream.WriteInt(length);
    m_stream.Transfer(const_cast<void*>(bytes), length);
    return;
  }
  DWORD valueAt = 0;
  const DWORD node = BeginField(name, index, length, &valueAt);
  m_stream.Transfer(const_cast<void*>(bytes), length);
  EndField(node, valueAt, length);
}

// Returns 0 both for a missing name and for a group of that name, which callers treat alike as
// absent.
DWORD TArchive::FieldFor(const char* name, int index, Node* node) {
  const DWORD found = FindChild(name, index, true);
  if (found == 0) return 0;
  *node = Inspect(found);
  return node->group ? 0 : found;
}

LONG TArchive::ReadInt(LONG defaultValue, const char* name, int index) {
  DWORD value = static_cast<DWORD>(defaultValue);
  if (m_structured) {
    Node node{};
    if (FieldFor(name, index, &node) == 0) return defaultValue;
    // A field longer than 4 bytes yields only its first 4.
    if (node.valueSize < sizeof value) RaiseDamaged("a number field shorter than 4 bytes", node.offset);
    m_stream.SetPosition(node.valueOffset);
  }
  m_stream.ReadInts(&value, 1);
  return static_cast<LONG>(value);
}

TNarrowString TArchive::ReadText(const char* defaultText, const char* name, int index) {
  if (!m_structured) return m_stream.ReadText();
  Node node{};
  if (FieldFor(name, index, &node) == 0) return TNarrowString(defaultText);
  const char* text = reinterpret_cast<const char*>(m_stream.Base() + node.valueOffset);
  // Requiring a terminator inside the value keeps ReadText from running past the field.
  if (node.valueSize == 0 || std::memchr(text, 0, node.valueSize) == nullptr) {
    RaiseDamaged("a text field without a terminator", node.offset);
  }
  m_stream.SetPosition(node.valueOffset);
  return m_stream.ReadText();
}
