// TPath: a path text with a kind that travels with it (the application stores 0 for a file,
// 1 for a folder, 2 for the "UP" entry), able to live in lists and hash tables.
//
// The arithmetic follows the path rules in force on the thread (PathSyntax.h): the host's
// POSIX rules by default, or the Windows rules with drive letters and network roots.
// Nothing here raises: failing platform queries give empty texts.
#pragma once

#include "foundation/containers/THashTable.h"
#include "foundation/files/PathSyntax.h"
#include "foundation/memory/StringHeapObject.h"
#include "foundation/text/TString.h"

class TItemList;

enum SpecialFolder : int {
  FolderCurrent = 0,
  FolderModule = 1,   // the folder of the program file
  FolderWindows = 2,  // the system folder (see GetWindowsDirectoryA)
  FolderTemp = 3,     // ends with a separator
};

enum PathBase : int {
  PathBaseModule = 0,
  PathBaseCurrent = 1,
  PathBaseWindows = 2,
  PathBaseGiven = 3,
};

// Text predicates under the rules in force.
bool IsUncText(const char16_t* text);       // Windows: begins with two backslashes
bool HasDriveLetter(const char16_t* text);  // Windows: a letter and ':'
bool IsAbsoluteText(const char16_t* text);

class TPath : public THashItem, public TStringHeapObject {
 public:
  static constexpr int kLeading = 1;
  static constexpr int kTrailing = 4;

  TPath() = default;
  explicit TPath(const char* text);
  explicit TPath(const char16_t* text);
  explicit TPath(const TString& text);
  TPath(const TPath& other);
  explicit TPath(SpecialFolder folder);
  // The folder, then Append(name).
  TPath(const char16_t* folder, const char16_t* name);
  TPath(const char16_t* folder, const char* name);
  // Takes text and kind; the path keeps its own place in any list or table.
  TPath& operator=(const TPath& other);

  const TString& Text() const { return m_text; }
  const char16_t* Chars() const { return m_text.Chars(); }
  LONG Kind() const { return m_kind; }
  void SetKind(LONG kind) { m_kind = kind; }
  bool IsEmpty() const { return m_text.IsEmpty(); }

  // Text and kind 0.
  void SetText(const char* text);
  void SetText(const TString& text);

  // Joins a name: a separator between them unless one is there; one leading separator of
  // the name is skipped. An empty name changes nothing.
  void Append(const char16_t* name);
  void Append(const char* name);
  void Append(const TString& name) { Append(name.Chars()); }
  // Sides: kLeading, kTrailing or both.
  void AddSeparators(int sides);
  void RemoveSeparators(int sides);

  // The root: "C:\" or "C" for a drive path, "\\server\share[\]" for a network path, "/" (or
  // nothing without the separator) for an absolute POSIX path; empty when there is none.
  // *driveIndex, when asked for, is 0 for A, 1 for B, ... and -1 without a drive.
  TString GetRoot(bool withSeparator, int* driveIndex = nullptr) const;
  void SetRoot(const char16_t* root);
  // The root (rootOut may be null) and the components as TStringItems appended to the
  // cleared list.
  void Split(TString* rootOut, TItemList& components, bool withSeparator) const;
  // Removes "." and ".." components and doubled separators.
  void Canonicalize();
  void MakeAbsolute(PathBase base, const char16_t* baseText = nullptr);
  void RemoveLastComponent();
  TPath GetParent() const;
  TString GetName(bool withExtension) const;

  // Windows rules: case ignored, then the kind. POSIX rules: case ignored, then case, then
  // the kind, so that 'A.jpg' and 'a.jpg' are two paths sorting next to each other.
  int Compare(const TRootObject* other, TCompareArgument argument) const override;
  // Windows rules: same kind and same text but for case; POSIX rules: same kind and text.
  bool IsEqual(const TRootObject* other, TCompareArgument argument) const override;
  // A new path from the "StringHeap" heap sharing the text and copying the kind.
  TRootObject* Clone(TCompareArgument argument) const override;
  DWORD Hash() const override;
  // The fields "str" (the text as 8-bit text) and "val" (the kind), in a group of the given
  // name when there is one.
  void Save(TArchive& archive, const char* name, TCompareArgument argument) const override;
  // Reads "str" (kind 0) and then "val"; false when the group is not in the archive.
  bool Load(TArchive& archive, const char* name, TCompareArgument argument) override;

 private:
  TString m_text;
  LONG m_kind = 0;
};

// Special folders. The root forms are GetRoot without separator of the folder.
TPath CurrentDirectory();
TString CurrentDirectoryRoot();
TPath ModuleFolder();
TString ModuleRoot();
TPath WindowsDirectory();
TString WindowsRoot();
// The folder for temporary files, or the current directory when there is none.
TPath TempDirectory();
