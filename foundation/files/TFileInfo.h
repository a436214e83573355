// TFileInfo: a file or folder met by a scan: its path, its find record and, for folders in
// detect mode, whether it has subfolders of its own. Lists of them sort folders first, then
// by the sort key given as the list's compare argument.
#pragma once

#include "foundation/files/TPath.h"
#include "platform/kernel/DirectoryEnum.h"

// Sort keys (the compare argument of a list of TFileInfo).
constexpr TCompareArgument kSortByPath = 0;  // any key other than those below
constexpr TCompareArgument kSortByName = 1;
constexpr TCompareArgument kSortBySize = 2;
constexpr TCompareArgument kSortByTime = 3;

class TFileInfo : public TRootObject, public TStringHeapObject {
 public:
  TFileInfo(const TPath& path, const WIN32_FIND_DATAA& data, int hasSubfolders = 0);

  const TPath& Path() const { return m_path; }
  const WIN32_FIND_DATAA& Data() const { return m_data; }
  bool IsFolder() const { return (m_data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  int HasSubfolders() const { return m_hasSubfolders; }
  void SetHasSubfolders(int value) { m_hasSubfolders = value; }

  int Compare(const TRootObject* other, TCompareArgument sortKey) const override;
  TRootObject* Clone(TCompareArgument argument) const override;

 private:
  TPath m_path;
  WIN32_FIND_DATAA m_data;
  int m_hasSubfolders;
};
