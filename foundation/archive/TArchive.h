// TArchive: the medium of TRootObject's Save and Load. In structured mode the archive is a
// tree of named groups and fields in one buffer, linked by offsets, so fields can be added,
// reordered or left out without breaking older data; in flat mode the same calls write and
// read bare values in sequence and names are ignored.
//
// A structured archive loaded from bytes is checked whole before use: every node inside the
// bytes, every name and text terminated, every link pointing forward (the order Save writes
// in), no node reached twice. Damage raises a TException saying what and where.
#pragma once

#include "foundation/archive/TArchiveStream.h"
#include "foundation/text/TNarrowString.h"
#include "platform/kernel/Types.h"

class TArchive {
 public:
  // Node layout. Offsets in links are from the buffer's start; 0 is "none".
  static constexpr DWORD kGroupHeaderSize = 20;
  static constexpr DWORD kSmallFieldHeaderSize = 8;
  static constexpr DWORD kLargeFieldHeaderSize = 12;
  static constexpr DWORD kLargeValueSize = 256;
  // A field's value offset is one byte: the longest name (index included) that still fits
  // behind the 12-byte header, terminator and padding included.
  static constexpr DWORD kMaxNameLength = 239;

  // Saving streams get a root group at their position; a loading stream's root group is at
  // its position and the tree under it is checked.
  TArchive(TArchiveStream& stream, bool structured);
  TArchive(const TArchive&) = delete;
  TArchive& operator=(const TArchive&) = delete;

  bool IsStructured() const { return m_structured; }
  TArchiveStream& Stream() { return m_stream; }
  DWORD Root() const { return m_root; }
  DWORD Current() const { return m_current; }
  void SetCurrent(DWORD group) { m_current = group; }

  // The cached lookup's state, saved and restored by callers around their own groups.
  struct Cache {
    DWORD lastFound;
    DWORD lastParent;
  };
  Cache GetCache() const { return {m_lastFound, m_lastParent}; }
  void SetCache(const Cache& cache) {
    m_lastFound = cache.lastFound;
    m_lastParent = cache.lastParent;
  }

  // Saving: enters the group, made when it is not there yet.
  void OpenGroup(const char* path, int index);
  // Loading: enters an existing group; false as soon as one piece of the path is missing.
  bool FindGroup(const char* path, int index);

  void WriteInt(LONG value, const char* name, int index);
  void WriteText(const char* text, const char* name, int index);
  void WriteData(const void* bytes, DWORD length, const char* name, int index);
  LONG ReadInt(LONG defaultValue, const char* name, int index);
  TNarrowString ReadText(const char* defaultText, const char* name, int index);

  // The child of the current group named name + index, or 0.
  DWORD FindChild(const char* name, int index, bool useCache);

 private:
  struct Node {
    DWORD offset;
    DWORD next;
    bool group;
    const char* name;   // inside the buffer, terminated
    DWORD valueOffset;  // from the buffer's start; fields only
    DWORD valueSize;
    DWORD firstChild;   // groups only
  };

  // The node at `offset`, checked against the buffer's bounds.
  Node Inspect(DWORD offset) const;
  // A link out of the node at `from` that must point forward.
  DWORD Forward(DWORD from, DWORD link, const char* which) const;
  DWORD ReadLink(DWORD at) const;
  void PutLink(DWORD at, DWORD value);
  void CheckTree() const;

  void EnterOne(const char* name, int index);
  bool FindOne(const char* name, int index);
  // The name and index as stored; a name too long for a node raises.
  static TNarrowString NodeName(const char* name, int index);
  void WriteName(const TNarrowString& name);
  // Saving: starts a field node up to its value; EndField fills in the header.
  DWORD BeginField(const char* name, int index, DWORD valueSize, DWORD* valueAt);
  void EndField(DWORD node, DWORD valueAt, DWORD valueSize);
  void LinkChild(DWORD node);
  // Loading: the field's node, or 0 when it is missing (or is a group).
  DWORD FieldFor(const char* name, int index, Node* node);

  TArchiveStream& m_stream;
  DWORD m_root = 0;
  DWORD m_current = 0;
  DWORD m_lastFound = 0;
  DWORD m_lastParent = 0;
  bool m_structured;
};
