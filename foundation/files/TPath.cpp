/*
 * Gives TPath, which is path text plus a kind number, its operations: joining, roots, splitting,
 * canonical form, conversion to absolute form, comparison, hashing and archive storage. Text is
 * read under the current path syntax. Under Windows, drive letters, "\\server\share" roots and
 * either separator count. Under the other syntax, only a leading "/" roots a path. Split feeds
 * Canonicalize, which MakeAbsolute runs last, and GetRoot and SetRoot share the same notion of a
 * root.
 */
#include "foundation/files/TPath.h"

#include "foundation/archive/TArchive.h"

#include "foundation/containers/TItemList.h"
#include "foundation/pattern/TPattern.h"
#include "foundation/text/CharCase.h"
#include "foundation/text/TStringArray.h"
#include "foundation/text/TStringItem.h"

#include <climits>
#include <typeinfo>

namespace {

// Two backslashes, a server name, a separator and a share name, in the pattern engine's
// syntax (whose escape character is '/').
constexpr const char16_t* kUncPattern = u"\\\\[^/*/?<>:\"//|\\]+[\\//][^/*/?<>:\"//|\\]+";

// The syntax is asked on every call, so a change to it affects all later calls.
bool IsWindows() { return CurrentPathSyntax() == TPathSyntax::Windows; }

// Length of the "\\server\share" root at the start of a text, or 0. The share name must
// run to a separator or the end: "\\srv\sh?re" names no share.
int UncRootLength(const char16_t* text) {
  // The match must start at index 0. Example: "\\srv\share\x" matches "\\srv\share", length 11.
  // The next character is a separator, so 11 is returned.
  int start = -1;
  int length = PatternSearch(text, kUncPattern, false, &start);
  if (length <= 0 || start != 0) return 0;
  char16_t after = text[length];
  return (after == 0 || after == u'\\' || after == u'/') ? length : 0;
}

// This assumes every item is a TStringItem, as the lists filled by SplitToList here are.
const TString& ItemText(TRootObject* item) { return static_cast<TStringItem*>(item)->Text(); }

}  // namespace

bool IsUncText(const char16_t* text) {
  // This tests only two leading backslashes. Forward slashes never start a UNC text, and outside
  // Windows syntax the answer is always false.
  return IsWindows() && text != nullptr && text[0] == u'\\' && text[1] == u'\\';
}

bool HasDriveLetter(const char16_t* text) {
  // Only a letter of either case followed by ':' is required. "c:file" has a drive letter even
  // without a separator.
  return IsWindows() && text != nullptr && text[0] != 0 &&
         text_case::Upper(text[0]) >= u'A' && text_case::Upper(text[0]) <= u'Z' && text[1] == u':';
}

// Under Windows a drive letter alone makes a text absolute, so "c:file" counts. A UNC text needs a
// full server and share.
bool IsAbsoluteText(const char16_t* text) {
  if (text == nullptr) return false;
  if (!IsWindows()) return text[0] == u'/';
  if (IsUncText(text)) return UncRootLength(text) > 0;
  return HasDriveLetter(text);
}

// --- construction -----------------------------------------------------------------------

TPath::TPath(const char* text) : m_text(text) {}

TPath::TPath(const char16_t* text) : m_text(text) {}

TPath::TPath(const TString& text) : m_text(text) {}

// The copy constructor also copies the THashItem base, while assignment copies only the text and
// kind.
TPath::TPath(const TPath& other) : THashItem(other), m_text(other.m_text), m_kind(other.m_kind) {}

// An unlisted folder value leaves the text empty.
TPath::TPath(SpecialFolder folder) {
  const TPathEnvironment& environment = CurrentPathEnvironment();
  switch (folder) {
    case FolderCurrent: m_text = environment.CurrentDirectory(); break;
    case FolderModule: m_text = ModuleFolder().Text(); break;
    case FolderWindows: m_text = environment.WindowsDirectory(); break;
    case FolderTemp: m_text = environment.TempPath(); break;
    default: break;
  }
}

TPath::TPath(const char16_t* folder, const char16_t* name) : m_text(folder) { Append(name); }

TPath::TPath(const char16_t* folder, const char* name) : m_text(folder) { Append(name); }

TPath& TPath::operator=(const TPath& other) {
  m_text = other.m_text;
  m_kind = other.m_kind;
  return *this;
}

void TPath::SetText(const char* text) {
  m_text = TString(text);
  m_kind = 0;
}

void TPath::SetText(const TString& text) {
  m_text = text;
  m_kind = 0;
}

// --- joining and separators -------------------------------------------------------------

void TPath::Append(const char16_t* name) {
  // A name that points inside m_text's own storage is copied first, because the edits below can
  // move that storage. A separator is added only after non-empty text, and one leading separator
  // of the name is dropped. Example: "C:\dir" plus "\file" gives "C:\dir\file".
  if (name == nullptr || *name == 0) return;
  if (m_text.IsInBlock(name)) {
    TString copy(name);
    Append(copy.Chars());
    return;
  }
  if (!m_text.IsEmpty()) m_text.EnsureTrailing(PathSeparators());
  if (IsPathSeparator(*name)) ++name;
  m_text.Append(name);
}

void TPath::Append(const char* name) {
  TString wide(name);
  Append(wide.Chars());
}

void TPath::AddSeparators(int sides) {
  if (sides & kTrailing) m_text.EnsureTrailing(PathSeparators());
  if (sides & kLeading) m_text.EnsureLeading(PathSeparators());
}

void TPath::RemoveSeparators(int sides) { m_text.Trim(PathSeparators(), sides); }

// --- roots ------------------------------------------------------------------------------

TString TPath::GetRoot(bool withSeparator, int* driveIndex) const {
  // The drive index stays −1 unless a drive letter is found, for example 'c' gives 2. The root is
  // "/" only under POSIX syntax with a separator requested. A UNC root is the whole
  // "\\server\share", and a drive root is the bare letter, or the letter, ':' and a separator.
  if (driveIndex != nullptr) *driveIndex = -1;
  const char16_t* text = m_text.Chars();
  TString root;
  if (!IsWindows()) {
    if (withSeparator && text[0] == u'/') root = u"/";
  } else if (IsUncText(text)) {
    int length = UncRootLength(text);
    if (length > 0) {
      root = TString(text, length);
      if (withSeparator) root.EnsureTrailing(PathSeparators());
    }
  } else if (HasDriveLetter(text)) {
    if (driveIndex != nullptr) *driveIndex = text_case::Upper(text[0]) - u'A';
    root = TString(text, 1);
    if (withSeparator) {
      root.EnsureTrailing(u":");
      root.EnsureTrailing(PathSeparators());
    }
  }
  return root;
}

void TPath::SetRoot(const char16_t* root) {
  // The old root is cut away first, along with a drive's ':'. The new root then has its trailing
  // separators and ':' trimmed, and ':' is put back unless the root is UNC. Example: "C:\dir" with
  // root "D:\" becomes "\dir", then ":\dir", then "D:\dir".
  if (m_text.IsInBlock(root)) {
    TString copy(root);
    SetRoot(copy.Chars());
    return;
  }
  if (IsAbsoluteText(m_text.Chars())) {
    m_text.Keep(GetRoot(false).Length(), INT_MAX);
    if (IsWindows()) m_text.Trim(u":", TString::kLeading);
  }
  m_text.EnsureLeading(PathSeparators());
  TString copy(root);
  copy.Trim(PathSeparators(), TString::kTrailing);
  if (IsWindows()) {
    copy.Trim(u":", TString::kTrailing);
    if (!IsUncText(copy.Chars())) m_text.Insert(0, u':', 1);
  }
  m_text.Insert(0, copy);
}

void TPath::Split(TString* rootOut, TItemList& components, bool withSeparator) const {
  TString root;
  const char16_t* text = m_text.Chars();
  bool unc = IsUncText(text);
  // For UNC text, the two leading backslashes are skipped so the server becomes the first
  // component. The server and share are then rejoined into the root. Example: "\\srv\share\a"
  // gives the root "\\srv\share" plus a separator, and the component "a". Under Windows, "C:\a"
  // gives the root "C:" plus a separator, or "C" without the separator.
  SplitToList(components, unc ? text + 2 : text, PathSeparators(), false, false);
  if (components.Count() > 0) {
    TString first = ItemText(components.First());
    if (!unc && (!IsWindows() || first.LastChar() != u':')) {
      // No drive or server: a text that begins with a separator is rooted at it.
      if (withSeparator && IsPathSeparator(text[0])) root = TString(text, 1);
    } else {
      root = first;
      components.RemoveAndDestroy(components.First());
      if (!withSeparator) root.Trim(u":", TString::kBothSides);
      if (unc) {
        root.Insert(0, u"\\\\");
        if (components.Count() > 0) {
          root.EnsureTrailing(PathSeparators());
          root.Append(ItemText(components.First()));
          components.RemoveAndDestroy(components.First());
        }
      }
    }
  }
  if (withSeparator && !root.IsEmpty()) root.EnsureTrailing(PathSeparators());
  if (rootOut != nullptr) *rootOut = root;
}

// --- canonical form ---------------------------------------------------------------------

void TPath::Canonicalize() {
  // A leading "." with no root is resolved against the current directory. The next item is taken
  // before any removal, and each ".." removes itself and the item before it. Example:
  // "C:\a\.\b\..\c" keeps a and c, giving "C:\a\c".
  TItemList components(true);
  TString root;
  Split(&root, components, true);
  if (root.IsEmpty() && components.Count() > 0 && ItemText(components.First()) == u".") {
    root = CurrentPathEnvironment().CurrentDirectory();
  }
  for (TRootObject* item = components.First(); item != nullptr;) {
    TRootObject* next = item->Next();
    const TString& name = ItemText(item);
    if (name == u".") {
      components.RemoveAndDestroy(item);
    } else if (name == u"..") {
      components.RemoveAndDestroy(item->Previous());
      components.RemoveAndDestroy(item);
    }
    item = next;
  }
  // With no root, a single leading separator of the old text is kept, so "\a\..\b" becomes "\b".
  if (root.IsEmpty()) {
    bool rooted = IsPathSeparator(m_text[0]);
    m_text = rooted ? TString(m_text.Chars(), 1) : TString();
  } else {
    m_text = root;
  }
  components.ForEach([this](TRootObject* item) {
    if (!m_text.IsEmpty()) m_text.EnsureTrailing(PathSeparators());
    m_text.Append(ItemText(item));
  });
}

void TPath::MakeAbsolute(PathBase base, const char16_t* baseText) {
  // Empty text becomes the base itself, or the chosen special folder, and returns without
  // canonicalizing. Text that is rooted without a drive takes the base's root. Other relative text
  // is put after the base folder. Example: base "D:\work\" with "sub\..\x" gives
  // "D:\work\sub\..\x", then "D:\work\x".
  if (m_text.IsInBlock(baseText)) {
    TString copy(baseText);
    MakeAbsolute(base, copy.Chars());
    return;
  }
  if (m_text.IsEmpty()) {
    if (baseText != nullptr) {
      m_text = TString(baseText);
    } else if (base == PathBaseModule) {
      m_text = TPath(FolderModule).Text();
    } else if (base == PathBaseWindows) {
      m_text = TPath(FolderWindows).Text();
    } else {
      m_text = TPath(FolderCurrent).Text();
    }
    m_kind = 0;
    return;
  }
  m_text.Unquote();
  if (!IsAbsoluteText(m_text.Chars())) {
    if (IsPathSeparator(m_text[0])) {
      // Rooted without a drive: it takes the drive (or share) of the base.
      TString root;
      switch (base) {
        case PathBaseGiven: root = TPath(baseText != nullptr ? baseText : u"").GetRoot(false); break;
        case PathBaseCurrent: root = CurrentDirectoryRoot(); break;
        case PathBaseWindows: root = WindowsRoot(); break;
        default: root = ModuleRoot(); break;
      }
      SetRoot(root.Chars());
    } else {
      m_text.EnsureLeading(PathSeparators());
      switch (base) {
        case PathBaseGiven: {
          TString folder(baseText != nullptr ? baseText : u"");
          folder.Trim(PathSeparators(), TString::kTrailing);
          m_text.Insert(0, folder);
          break;
        }
        case PathBaseCurrent: m_text.Insert(0, CurrentDirectory().Text()); break;
        case PathBaseWindows: m_text.Insert(0, WindowsDirectory().Text()); break;
        default: {
          // The module case joins through Append instead of inserting, with the kind reset first.
          TString relative = m_text;
          m_text = ModuleFolder().Text();
          m_kind = 0;
          Append(relative);
          break;
        }
      }
    }
  }
  Canonicalize();
}

// --- components -------------------------------------------------------------------------

void TPath::RemoveLastComponent() {
  // Trailing separators go first, so "C:\a\b\" becomes "C:\a". A relative single name becomes
  // empty, and "C:" stays as it is. A UNC cut that would fall inside the root restores the copy,
  // so "\\srv\share\" ends as "\\srv\share".
  TString copy = m_text;
  RemoveSeparators(kTrailing);
  int last = m_text.FindLastOf(PathSeparators());
  if (last >= 0) {
    m_text.Truncate(last);
    // Never climb above "\\server\share".
    if (IsUncText(copy.Chars()) && TPath(copy).GetRoot(false).Length() > m_text.Length()) {
      m_text = copy;
    }
  } else if (!IsAbsoluteText(m_text.Chars())) {
    m_text.Clear();
  }
  RemoveSeparators(kTrailing);
  // The POSIX root is its own parent.
  if (!IsWindows() && m_text.IsEmpty() && IsAbsoluteText(copy.Chars())) m_text = u"/";
}

TPath TPath::GetParent() const {
  TPath parent(*this);
  parent.RemoveLastComponent();
  return parent;
}

// The text after the last separator is the name. Without the extension, it is cut at the dot
// FindLast finds. Empty text gives an empty name.
TString TPath::GetName(bool withExtension) const {
  if (m_text.IsEmpty()) return TString();
  int last = m_text.FindLastOf(PathSeparators());
  TString name = last >= 0 ? m_text.Mid(last + 1) : m_text;
  if (!withExtension) {
    int dot = name.FindLast(u'.', true);
    if (dot >= 0) name.Truncate(dot);
  }
  return name;
}

// --- root object operations -------------------------------------------------------------

namespace {

// The other object as a path, or null. Lists of paths are sorted often, so the common case of
// two objects of one class is told apart without the general cast.
const TPath* AsPath(const TRootObject* self, const TRootObject* other) {
  if (other == nullptr) return nullptr;
  if (typeid(*other) == typeid(*self)) return static_cast<const TPath*>(other);
  return dynamic_cast<const TPath*>(other);
}

}  // namespace

// Texts are ordered case-insensitively. Under POSIX syntax, a case-sensitive order then breaks
// ties, so "A" and "a" differ. Equal texts are ordered by kind, and an object that is not a path
// falls back to the base comparison.
int TPath::Compare(const TRootObject* other, TCompareArgument argument) const {
  const TPath* path = AsPath(this, other);
  if (path == nullptr) return TRootObject::Compare(other, argument);
  int order = m_text.Compare(path->m_text, false);
  if (order == 0 && !IsWindows()) order = m_text.Compare(path->m_text, true);
  if (order == 0) order = m_kind < path->m_kind ? -1 : (m_kind > path->m_kind ? 1 : 0);
  return order;
}

// The kinds must match. Under Windows, equal length plus a case-insensitive match is enough.
bool TPath::IsEqual(const TRootObject* other, TCompareArgument) const {
  const TPath* path = AsPath(this, other);
  if (path == nullptr || path->m_kind != m_kind) return false;
  if (!IsWindows()) return m_text == path->m_text;
  return m_text.Length() == path->m_text.Length() && m_text.Compare(path->m_text, false) == 0;
}

TRootObject* TPath::Clone(TCompareArgument) const { return new TPath(*this); }

// The case-insensitive hash agrees with IsEqual under both syntaxes. Texts that are equal exactly
// are also equal ignoring case.
DWORD TPath::Hash() const { return m_text.Hash(false); }

// --- special folders --------------------------------------------------------------------

TPath CurrentDirectory() { return TPath(CurrentPathEnvironment().CurrentDirectory()); }

TString CurrentDirectoryRoot() { return CurrentDirectory().GetRoot(false); }

TPath ModuleFolder() { return TPath(CurrentPathEnvironment().ModuleFileName()).GetParent(); }

TString ModuleRoot() { return ModuleFolder().GetRoot(false); }

TPath WindowsDirectory() { return TPath(CurrentPathEnvironment().WindowsDirectory()); }

TString WindowsRoot() { return WindowsDirectory().GetRoot(false); }

// When the environment has no temp path, the current directory is used.
TPath TempDirectory() {
  TString temp = CurrentPathEnvironment().TempPath();
  return temp.IsEmpty() ? CurrentDirectory() : TPath(temp);
}

void TPath::Save(TArchive& archive, const char* name, TCompareArgument) const {
  // The archive's current position is restored afterwards, so the group opened for `name` does not
  // change the caller's position. The text is stored narrowed as "str", and the kind as "val".
  const DWORD outer = archive.Current();
  if (name != nullptr && *name != 0) archive.OpenGroup(name, 0);
  archive.WriteText(TNarrowString(m_text).c_str(), "str", 0);
  archive.WriteInt(m_kind, "val", 0);
  archive.SetCurrent(outer);
}

bool TPath::Load(TArchive& archive, const char* name, TCompareArgument) {
  const DWORD outer = archive.Current();
  const TArchive::Cache cache = archive.GetCache();
  // The destructor restores the position and the cache on every exit: success, a missing group, or
  // an exception.
  struct Restore {
    TArchive& archive;
    DWORD outer;
    TArchive::Cache cache;
    ~Restore() {
      archive.SetCurrent(outer);
      archive.SetCache(cache);
    }
  } restore{archive, outer, cache};
  if (name != nullptr && *name != 0 && !archive.FindGroup(name, 0)) return false;
  const TNarrowString text = archive.ReadText("", "str", 0);
  SetText(text.c_str());
  // SetText has just set m_kind to 0, so 0 is what ReadInt receives as its first argument.
  m_kind = archive.ReadInt(m_kind, "val", 0);
  return true;
}
