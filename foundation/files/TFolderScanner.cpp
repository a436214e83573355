/*
 * Walks folders and picks out files whose names match wildcard patterns. Each file taken goes to
 * an optional sink, then to an output list, a TFileInfo list or the OnFile hook. Run takes each
 * root either with the scanner's patterns or with patterns carried in the root itself. ScanFolder
 * keeps a stack of folder identities so that a link back to an open folder is not scanned again.
 * ScanFolderOnce enumerates one folder and descends into its subfolders only after the enumeration
 * is closed.
 */
#include "foundation/files/TFolderScanner.h"

#include "foundation/pattern/Wildcard.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/text/TStringArray.h"
#include "foundation/text/TStringItem.h"

#include <climits>

namespace {

// An open enumeration, closed on every way out (an exception included).
class Enumeration {
 public:
  // The first entry lands in data at once. A failed open leaves INVALID_HANDLE_VALUE, so IsOpen is
  // false and Close does nothing.
  Enumeration(const TString& search, WIN32_FIND_DATAA* data,
              FINDEX_INFO_LEVELS level = FindExInfoStandard)
      : m_handle(FindFirstFileExA(TNarrowString(search).c_str(), level, data)) {}
  ~Enumeration() { Close(); }
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;
  bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
  bool Next(WIN32_FIND_DATAA* data) { return FindNextFileA(m_handle, data) != FALSE; }
  // Resetting the handle lets the destructor run after an explicit Close without closing twice.
  void Close() {
    if (IsOpen()) FindClose(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle;
};

// TPath::Append of a name to a folder, made in one block of the right size.
TString Joined(const TString& folder, const char16_t* name) {
  // Only one leading separator is dropped, so "C:/docs" and "/a.txt" join as "C:/docs/a.txt".
  if (name == nullptr || *name == 0) return folder;
  if (IsPathSeparator(*name)) ++name;
  int nameLength = TextLength(name);
  TString path(folder);
  // Reserves folder, separator and name: "C:/docs" (7) and "a.txt" (5) reserve 13.
  path.MakeUnique(folder.Length() + 1 + nameLength);
  // An empty folder gets no separator and yields the bare name.
  if (!path.IsEmpty() && !IsPathSeparator(path.LastChar())) path.Append(PathSeparators()[0]);
  path.InsertChars(path.Length(), name, nameLength);
  return path;
}

void AddPatternsFrom(TStringArray& pieces, const char16_t* text) {
  SplitToArray(pieces, text != nullptr ? text : u"", u"|", true, false);
}

bool IsFolder(const WIN32_FIND_DATAA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsHidden(const WIN32_FIND_DATAA& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace

void TScanSink::Add(const TPath& path, const WIN32_FIND_DATAA& data) {
  // Past capacity, records are counted as dropped rather than stored.
  if (Count() >= m_capacity) {
    ++m_dropped;
    return;
  }
  // High half 1 and low half 5 give 4294967301.
  std::uint64_t size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  m_records.push_back({path, data.dwFileAttributes, data.ftCreationTime, data.ftLastAccessTime,
                       data.ftLastWriteTime, size});
}

TFolderScanner::TFolderScanner(const TPath& root, const char16_t* patternText, bool collectInfo,
                               bool recurse) {
  // Reset clears m_collectInfo and m_recurse, so the arguments are stored after it.
  Reset();
  m_roots.Append(new TPath(root));
  m_collectInfo = collectInfo;
  m_recurse = recurse;
  m_info.Clear();
  // With no pattern text, Run reads the patterns out of each root.
  if (patternText != nullptr) {
    m_patterns.Clear();
    AddPattern(TString(patternText));
  }
}

// Roots, patterns, collected info and the descent stack are left as they are.
void TFolderScanner::Reset() {
  m_totalSize = 0;
  m_matchCount = 0;
  m_index = 0;
  m_collectInfo = false;
  m_recurse = false;
  m_detectSubfolders = false;
  m_notifyFolders = false;
  m_skipHidden = false;
  m_sink = nullptr;
  if (m_output != nullptr) m_output->Clear();
}

void TFolderScanner::AddPattern(const TString& pattern) { m_patterns.Append(new TStringItem(pattern)); }

void TFolderScanner::AddRoot(const TPath& root) { m_roots.Append(new TPath(root)); }

bool TFolderScanner::OnFile(const TPath&, const WIN32_FIND_DATAA&, int) { return true; }

bool TFolderScanner::Accept(const TPath&, const WIN32_FIND_DATAA&) { return true; }

void TFolderScanner::OnEnterFolder(const TPath&) {}

bool TFolderScanner::Run() {
  OnBegin();
  m_index = 0;
  bool finished = true;
  // The first root whose scan reports false ends the loop.
  for (TRootObject* item = m_roots.First(); item != nullptr && finished; item = item->Next()) {
    const TPath& root = *static_cast<TPath*>(item);
    // Every entry is enumerated, and TakeFile filters by the patterns.
    if (m_patterns.Count() > 0) {
      finished = ScanFolder(root.Text(), u"*.*", nullptr);
      continue;
    }
    // The root names its folder and its patterns: "folder/first|second|...".
    TStringArray pieces;
    AddPatternsFrom(pieces, root.Chars());
    if (pieces.Count() == 0) continue;
    TPath first(pieces[0]);
    TString name = first.GetName(true);
    if (name.IsEmpty()) continue;
    for (int i = 0; i < pieces.Count(); ++i) {
      AddPattern(i == 0 ? name : pieces[i]);
    }
    // A single pattern without wildcards, as in "C:/docs/a.txt", is handed to the enumeration
    // itself.
    bool exact = pieces.Count() == 1 && name.Find(u"*") < 0 && name.Find(u"?") < 0;
    finished = ScanFolder(first.GetParent().Text(), exact ? name.Chars() : u"*.*", nullptr);
    // Clearing the patterns makes the next root derive its own again.
    m_patterns.Clear();
  }
  OnEnd();
  // Collected entries are reported only after every root is done, and only when nothing stopped
  // the scan. Folders added in detect mode are among them.
  if (finished && m_collectInfo) {
    for (TRootObject* item = m_info.First(); item != nullptr; item = item->Next()) {
      const auto* info = static_cast<TFileInfo*>(item);
      if (!OnFile(TPath(info->Path()), info->Data(), m_index++)) return false;
    }
  }
  return finished;
}

bool TFolderScanner::TakeFile(const TString& folder, const TString& name,
                              const WIN32_FIND_DATAA& data) {
  // The first matching pattern decides. A file Accept turns down adds nothing to the size or
  // count. False is returned only when OnFile asks to stop.
  for (TRootObject* item = m_patterns.First(); item != nullptr; item = item->Next()) {
    if (!WildcardMatch(static_cast<TStringItem*>(item)->Text().View(), name.View())) continue;
    TPath path(Joined(folder, name.Chars()));
    if (!Accept(path, data)) return true;
    m_totalSize += data.nFileSizeLow;
    ++m_matchCount;
    if (m_sink != nullptr) m_sink->Add(path, data);
    // The sink sees every accepted file; after that the output list wins over the info list, which
    // wins over OnFile.
    if (m_output != nullptr) {
      m_output->Append(new TPath(path));
    } else if (m_collectInfo) {
      m_info.Append(new TFileInfo(path, data));
    } else if (!OnFile(path, data, m_index++)) {
      return false;
    }
    return true;  // a file is taken once, whichever patterns it matches
  }
  return true;
}

namespace {

// A folder's identity, pushed onto a descent for as long as the folder is being scanned.
class DescentStep {
 public:
  DescentStep(std::vector<FILE_IDENTITY>& descent, const TString& folder) : m_descent(descent) {
    FILE_IDENTITY identity{};
    if (!GetFileIdentityA(TNarrowString(folder).c_str(), &identity)) return;  // cannot loop
    for (const FILE_IDENTITY& above : descent) {
      if (above == identity) {
        m_repeated = true;
        return;
      }
    }
    // Only identities that could be read and were not yet on the stack are pushed. The destructor
    // pops just those, so the stack always mirrors the folders open on the current path.
    descent.push_back(identity);
    m_pushed = true;
  }
  ~DescentStep() {
    if (m_pushed) m_descent.pop_back();
  }
  DescentStep(const DescentStep&) = delete;
  DescentStep& operator=(const DescentStep&) = delete;
  // The folder is one of those being scanned above it, reached again through a link.
  bool Repeated() const { return m_repeated; }

 private:
  std::vector<FILE_IDENTITY>& m_descent;
  bool m_pushed = false;
  bool m_repeated = false;
};

}  // namespace

bool TFolderScanner::ScanFolder(const TString& folder, const char16_t* enumeration, bool* found) {
  // A scan that stops at its first subfolder descends nowhere: it needs no guard.
  if (found != nullptr) return ScanFolderOnce(folder, enumeration, found);
  // The step lives through the whole scan, its descent included, so subfolders see this folder on
  // the stack.
  DescentStep step(m_descent, folder);
  // A repeated folder counts as done, so the scan goes on.
  if (step.Repeated()) return true;
  return ScanFolderOnce(folder, enumeration, found);
}

bool TFolderScanner::ScanFolderOnce(const TString& folder, const char16_t* enumeration,
                                    bool* found) {
  OnEnterFolder(TPath(folder));
  TString search = folder;
  if (search.LastChar() != PathSeparators()[0]) search.Append(PathSeparators()[0]);
  search.Append(enumeration);

  struct Subfolder {
    TString path;
    TFileInfo* info;
  };
  std::vector<Subfolder> subfolders;
  WIN32_FIND_DATAA data;
  Enumeration entries(search, &data, m_needDetails ? FindExInfoStandard : FindExInfoNamesOnly);
  // A failed open, from a missing folder or no match, scans nothing and still returns true.
  for (bool more = entries.IsOpen(); more; more = entries.Next(&data)) {
    TString name(data.cFileName);
    bool hidden = m_skipHidden && IsHidden(data);
    if (IsFolder(data)) {
      // Any name starting with a dot is skipped, "." and ".." among them.
      if (name[0] != u'.' && !hidden) {
        TString path = Joined(folder, name.Chars());
        if (m_notifyFolders && m_sink != nullptr) m_sink->Add(TPath(path), data);
        // A probe (non-null found) stops at the first subfolder and takes no files.
        if (found != nullptr) {
          *found = true;
          return true;
        }
        TFileInfo* info = nullptr;
        if (m_detectSubfolders) {
          info = new TFileInfo(TPath(path), data, 0);
          m_info.Append(info);
        }
        // Subfolders are visited after the enumeration closes, so only one enumeration is open at
        // any time.
        subfolders.push_back({path, info});
      }
    } else if (found == nullptr && !hidden) {
      if (!TakeFile(folder, name, data)) return false;
    }
    if (IsCancelled()) return false;
  }
  entries.Close();

  // In detect mode each subfolder is only probed for a subfolder of its own, even with m_recurse
  // set. Otherwise any of the three flags gives a full descent.
  if (m_recurse || m_detectSubfolders || m_notifyFolders) {
    for (const Subfolder& subfolder : subfolders) {
      if (IsCancelled()) return false;
      bool hasSubfolders = false;
      if (!ScanFolder(subfolder.path, enumeration, m_detectSubfolders ? &hasSubfolders : nullptr)) {
        return false;
      }
      if (hasSubfolders && subfolder.info != nullptr) subfolder.info->SetHasSubfolders(1);
    }
  }
  return true;
}

int ScanFiles(TItemList& list, const TPath& folder, bool recurse, const char16_t* filter) {
  // If the filter yields no patterns, Run reads the folder itself as folder and pattern.
  TFolderScanner scanner(folder, nullptr, false, recurse);
  scanner.SetOutputList(&list);
  scanner.SetNeedDetails(false);  // nothing here looks at sizes or times
  TStringArray patterns;
  AddPatternsFrom(patterns, filter);
  for (int i = 0; i < patterns.Count(); ++i) scanner.AddPattern(patterns[i]);
  scanner.Run();
  // Entries already in the list before the call are counted too.
  return list.Count();
}

namespace {

int ListSubfoldersBelow(TItemList& list, const TPath& folder, bool recurse,
                        const TStringArray& wanted, std::vector<FILE_IDENTITY>& descent) {
  // The descent stack guards against links as in the scanner.
  DescentStep step(descent, folder.Text());
  if (step.Repeated()) return 0;  // listed already, further up
  TPath search(folder);
  search.Append(u"*");
  WIN32_FIND_DATAA data;
  Enumeration entries(search.Text(), &data, FindExInfoNamesOnly);
  // An unreadable folder at any level makes the whole result -1, but subfolders appended so far
  // stay in the list.
  if (!entries.IsOpen()) return -1;
  int count = 0;
  do {
    TString name(data.cFileName);
    // Continue in a do-while goes to the condition, so Next is still called.
    if (name == u"." || name == u"..") continue;
    if (IsFolder(data)) {
      // Every subfolder is appended, but only matching files are counted. Two subfolders plus
      // "a.txt" and "b.log" with "*.txt" add 2 entries and return 1.
      auto* subfolder = new TPath(folder.Chars(), name.Chars());
      list.Append(subfolder);
      if (recurse) {
        int below = ListSubfoldersBelow(list, *subfolder, true, wanted, descent);
        if (below < 0) return -1;
        count += below;
      }
    } else {
      // A file matching several patterns is counted once.
      for (int i = 0; i < wanted.Count(); ++i) {
        if (WildcardMatch(wanted[i].Chars(), name.Chars())) {
          ++count;
          break;
        }
      }
    }
  } while (entries.Next(&data));
  return count;
}

}  // namespace

int ListSubfolders(TItemList& list, const TPath& folder, bool recurse, const char16_t* patterns) {
  TStringArray wanted;
  AddPatternsFrom(wanted, patterns);
  std::vector<FILE_IDENTITY> descent;
  return ListSubfoldersBelow(list, folder, recurse, wanted, descent);
}
