// The most-recently-used file list: newest first, no duplicates, at most a fixed number of
// entries, kept in the profile under one section as File1, File2, ...
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/Types.h"

class CRecentFileList {
 public:
  CRecentFileList(const char* section, const char* entryFormat, int maxEntries);

  // Moves the name to the front (adding it when new); the oldest falls off past the limit.
  // Empty names are ignored.
  void Add(const char* pathName);
  void Remove(int index);
  int GetSize() const { return m_maxEntries; }
  int GetCount() const { return static_cast<int>(m_names.size()); }
  const std::string& operator[](int index) const { return m_names.at(index); }

  void ReadList();
  void WriteList() const;

 private:
  std::string EntryName(int index) const;

  std::string m_section;
  std::string m_entryFormat;  // "File%d"
  int m_maxEntries;
  std::vector<std::string> m_names;
};
