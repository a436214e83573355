// Folder scanning: TFolderScanner walks root folders, keeps the files whose names match any
// of its wildcard patterns and hands them on (to an output list of paths, to a list of file
// records, or to the OnFile hook), optionally descending into subfolders. Folders whose
// names begin with "." are never entered. ScanFiles and ListSubfolders wrap it for the two
// common cases. Scans never raise for a folder that cannot be read: it contributes nothing.
#pragma once

#include "foundation/containers/TItemList.h"
#include "foundation/files/TFileInfo.h"
#include "platform/kernel/DirectoryEnum.h"

#include <cstdint>
#include <vector>

// What a sink keeps of each file or folder.
struct TScanRecord {
  TPath path;
  DWORD attributes;
  FILETIME creationTime;
  FILETIME lastAccessTime;
  FILETIME lastWriteTime;
  std::uint64_t size;
};

// A bounded collection of scan records: once full, further records are counted as dropped.
class TScanSink {
 public:
  explicit TScanSink(int capacity) : m_capacity(capacity < 0 ? 0 : capacity) {}
  void Add(const TPath& path, const WIN32_FIND_DATAA& data);
  int Count() const { return static_cast<int>(m_records.size()); }
  int Capacity() const { return m_capacity; }
  int Dropped() const { return m_dropped; }
  const TScanRecord& operator[](int index) const { return m_records[static_cast<std::size_t>(index)]; }

 private:
  int m_capacity;
  int m_dropped = 0;
  std::vector<TScanRecord> m_records;
};

class TFolderScanner {
 public:
  // A scan of `root` (null pattern text: none; see Run). Info mode collects TFileInfo
  // records that are reported through OnFile after the scan.
  TFolderScanner(const TPath& root, const char16_t* patternText, bool collectInfo, bool recurse);
  virtual ~TFolderScanner() = default;
  TFolderScanner(const TFolderScanner&) = delete;
  TFolderScanner& operator=(const TFolderScanner&) = delete;

  // Zeroes the totals, the index and every option, forgets the sink and empties the output
  // list (which stays set).
  void Reset();
  void AddPattern(const TString& pattern);
  void AddPattern(const char16_t* pattern) { AddPattern(TString(pattern)); }
  void AddRoot(const TPath& root);
  // Files taken are appended to `list` as new paths; the list is not emptied.
  void SetOutputList(TItemList* list) { m_output = list; }
  void SetSink(TScanSink* sink) { m_sink = sink; }
  void SetRecurse(bool on) { m_recurse = on; }
  void SetCollectInfo(bool on) { m_collectInfo = on; }
  // Record every subfolder as a TFileInfo, marked when it has subfolders of its own.
  void SetDetectSubfolders(bool on) { m_detectSubfolders = on; }
  // Give every folder met to the sink (and descend into all of them).
  void SetNotifyFolders(bool on) { m_notifyFolders = on; }
  void SetSkipHidden(bool on) { m_skipHidden = on; }

  // Scans every root. With no patterns, each root text carries its own: "folder/name|more"
  // scans the folder for "name" and the further patterns. False when a hook stopped it.
  bool Run();

  // Whether files need their sizes, times and read-only bit. Off, only names and kinds are
  // read (much faster) and the total size stays 0: for scanners whose hooks and callers look
  // at nothing else.
  void SetNeedDetails(bool on) { m_needDetails = on; }

  DWORD TotalSize() const { return m_totalSize; }
  LONG MatchCount() const { return m_matchCount; }
  const TItemList& InfoList() const { return m_info; }

 protected:
  virtual bool IsCancelled() { return false; }
  // A file taken (outside output-list and info modes) or a collected record; false stops.
  virtual bool OnFile(const TPath& path, const WIN32_FIND_DATAA& data, int index);
  // A matching file about to be taken; false skips it.
  virtual bool Accept(const TPath& path, const WIN32_FIND_DATAA& data);
  virtual void OnEnterFolder(const TPath& folder);
  virtual void OnBegin() {}
  virtual void OnEnd() {}

 private:
  bool ScanFolder(const TString& folder, const char16_t* enumeration, bool* found);
  bool ScanFolderOnce(const TString& folder, const char16_t* enumeration, bool* found);
  bool TakeFile(const TString& folder, const TString& name, const WIN32_FIND_DATAA& data);

  DWORD m_totalSize = 0;
  LONG m_matchCount = 0;
  TItemList* m_output = nullptr;
  TItemList m_info{true};
  TScanSink* m_sink = nullptr;
  int m_index = 0;
  bool m_collectInfo = false;
  TItemList m_patterns{true};
  TItemList m_roots{true};
  bool m_recurse = false;
  bool m_detectSubfolders = false;
  bool m_notifyFolders = false;
  bool m_skipHidden = false;
  bool m_needDetails = true;
  // The folders of the descent under way, root first: a link back to any of them is not
  // entered again, so no loop of links can repeat or hang a scan.
  std::vector<FILE_IDENTITY> m_descent;
};

// Appends to `list` the files of `folder` matching the "|"-separated filter (each file once)
// and returns the number of items in the list afterwards. The list is not emptied first; a
// folder that cannot be read leaves it as it was.
int ScanFiles(TItemList& list, const TPath& folder, bool recurse, const char16_t* filter);

// Appends every subfolder of `folder` (hidden ones too, in the platform's order) as a new
// path; returns how many files match the "|"-separated patterns, or -1 when the folder (or,
// with recurse, a subfolder) cannot be read.
int ListSubfolders(TItemList& list, const TPath& folder, bool recurse, const char16_t* patterns);
