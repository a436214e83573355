/*
 * Keeps recent file names in a vector with the newest at index 0, and mirrors them to the
 * application profile under one section. Entry names come from a printf-style format given the
 * 1-based index. ReadList replaces the list from the profile, and WriteList writes every slot up
 * to the limit.
 */
#include "platform/framework/RecentFileList.h"

#include <algorithm>
#include <cstdio>

#include "platform/framework/WinApp.h"

CRecentFileList::CRecentFileList(const char* section, const char* entryFormat, int maxEntries)
    : m_section(section), m_entryFormat(entryFormat), m_maxEntries(std::max(maxEntries, 0)) {}

void CRecentFileList::Add(const char* pathName) {
  if (!pathName || !*pathName || m_maxEntries == 0) {
    return;
  }
  // File names on this system are case-sensitive: only the same text is the same file.
  std::string name(pathName);
  // Removing an existing copy before inserting moves it to the front: adding b to [a, b, c] gives
  // [b, a, c].
  m_names.erase(std::remove(m_names.begin(), m_names.end(), name), m_names.end());
  m_names.insert(m_names.begin(), name);
  if (static_cast<int>(m_names.size()) > m_maxEntries) {
    m_names.resize(m_maxEntries);
  }
}

void CRecentFileList::Remove(int index) {
  if (index >= 0 && index < GetCount()) {
    m_names.erase(m_names.begin() + index);
  }
}

std::string CRecentFileList::EntryName(int index) const {
  char buffer[64];
  // The index is shown 1-based, so with "File%d" index 0 is File1; names past 63 characters are
  // cut by the buffer.
  std::snprintf(buffer, sizeof buffer, m_entryFormat.c_str(), index + 1);
  return buffer;
}

void CRecentFileList::ReadList() {
  CWinApp* app = AfxGetApp();
  m_names.clear();
  if (!app) {
    return;
  }
  for (int i = 0; i < m_maxEntries; ++i) {
    std::string name = app->GetProfileString(m_section.c_str(), EntryName(i).c_str(), "");
    // Empty entries are skipped, so gaps in the profile close up.
    if (!name.empty()) {
      m_names.push_back(name);
    }
  }
}

void CRecentFileList::WriteList() const {
  CWinApp* app = AfxGetApp();
  if (!app) {
    return;
  }
  for (int i = 0; i < m_maxEntries; ++i) {
    // Slots past the current count are written with a null value rather than a stale name.
    const char* value = i < GetCount() ? m_names[i].c_str() : nullptr;
    app->WriteProfileString(m_section.c_str(), EntryName(i).c_str(), value);
  }
}
