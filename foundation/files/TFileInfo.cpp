/*
 * Orders and copies TFileInfo records for sorted lists. Compare puts folders ahead of files and
 * then applies the sort key. Names and paths compare without case; under Posix path syntax, names
 * equal but for case fall back to a case-sensitive order.
 */
#include "foundation/files/TFileInfo.h"

namespace {

// Case ignored; under the host's rules names that differ only in case still get an order.
int CompareTexts(const TString& a, const TString& b) {
  int order = a.Compare(b, false);
  if (order == 0 && CurrentPathSyntax() == TPathSyntax::Posix) order = a.Compare(b, true);
  return order;
}

}  // namespace

TFileInfo::TFileInfo(const TPath& path, const WIN32_FIND_DATAA& data, int hasSubfolders)
    : m_path(path), m_data(data), m_hasSubfolders(hasSubfolders) {
  m_path.SetKind(0);
}

int TFileInfo::Compare(const TRootObject* other, TCompareArgument sortKey) const {
  const auto* info = dynamic_cast<const TFileInfo*>(other);
  if (info == nullptr) return TRootObject::Compare(other, sortKey);
  // Folders sort before files whatever the key, so the key only orders entries of the same kind.
  if (IsFolder() != info->IsFolder()) return IsFolder() ? -1 : 1;
  switch (sortKey) {
    case kSortByName:
      return CompareTexts(m_path.GetName(true), info->m_path.GetName(true));
    case kSortBySize: {
      DWORD a = m_data.nFileSizeLow, b = info->m_data.nFileSizeLow;
      return a < b ? -1 : (a > b ? 1 : 0);
    }
    case kSortByTime:
      return CompareFileTime(&m_data.ftLastWriteTime, &info->m_data.ftLastWriteTime);
    default:
      return CompareTexts(m_path.Text(), info->m_path.Text());
  }
}

TRootObject* TFileInfo::Clone(TCompareArgument) const {
  return new TFileInfo(m_path, m_data, m_hasSubfolders);
}
