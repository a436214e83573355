// The grid following its folder on disk.
#include "app/PictavoView.h"

#include <sys/stat.h>

#include <algorithm>

#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/Resource.h"
#include "foundation/text/TNarrowString.h"
#include "platform/framework/Resources.h"

namespace {

// Paths are handled as narrow strings, converted through TNarrowString, both for stat and for
// comparing with the folder watch's file names.
std::string NarrowText(const TPath& path) {
  return std::string(TNarrowString(path.Text()).View());
}

// A failing stat, for example on a missing entry, gives false here and in IsFile; stat follows
// symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The text with the name in place of "%s"; the name is text, never a format.
std::string WithName(UINT id, const std::string& name) {
  // Only the first "%s" is replaced; a text without one comes back unchanged.
  std::string text = AfxLoadString(id);
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
  return text;
}

}  // namespace

// Only entries of kind kEntryPicture are listed, in the document's entry order; with no document
// the list is empty.
std::vector<std::string> CPictavoView::ShownPictureFiles() const {
  std::vector<std::string> files;
  CPictavoDoc* doc = GetDocument();
  const int count = doc != nullptr ? doc->GetEntryCount() : 0;
  for (int i = 0; i < count; ++i) {
    const TPath entry = doc->GetEntry(i);
    if (entry.Kind() == kEntryPicture) files.push_back(NarrowText(entry));
  }
  return files;
}

void CPictavoView::WatchShownFolder() {
  CPictavoDoc* doc = GetDocument();
  // With no document, or in registry mode, the watch is given an empty folder name and an empty
  // file list.
  if (doc == nullptr || doc->IsRegistryMode()) {
    m_folderWatch.Watch("", {});
    return;
  }
  m_folderWatch.Watch(NarrowText(doc->GetCurrentFolder()), ShownPictureFiles());
}

void CPictavoView::DropThumbnail(const std::string& file) {
  // The next link is read before the item can be destroyed, and the walk goes on, so every cached
  // item with that path is dropped, not only the first.
  for (TRootObject* p = m_cache.First(); p != nullptr;) {
    TRootObject* next = p->Next();
    auto* item = static_cast<CThumbnailCacheItem*>(p);
    if (NarrowText(item->m_path) == file) {
      m_cache.Remove(item);
      // The subtraction is capped at the running total: a total of 100 and an item of 150 leaves
      // 0.
      m_nCacheBytes -= std::min(m_nCacheBytes, item->m_bytes);
      item->Destroy();
    }
    p = next;
  }
}

void CPictavoView::OnFolderChanged() {
  CPictavoDoc* doc = GetDocument();
  if (doc == nullptr || doc->IsRegistryMode()) {
    return;
  }
  if (!IsFolder(NarrowText(doc->GetCurrentFolder()))) {
    // The folder itself went away: the nearest one above it that is left, inside the start
    // folder's tree.
    TPath folder = doc->GetCurrentFolder();
    // The walk stops at the first parent that exists, at the start folder, or after 4096 steps:
    // for a deleted "root/a/b" with "root/a" still there, it stops at "root/a".
    for (int depth = 0; depth < 4096 && !IsFolder(NarrowText(folder)) &&
                        folder.Compare(&doc->GetRootFolder(), 0) != 0;
         ++depth) {
      folder = folder.GetParent();
    }
    // In picture mode the shown picture is dropped before the grid changes folder.
    if (IsPictureMode()) doc->DeleteContents();
    ChangeFolder(folder);
    return;
  }
  // The selected entry is taken before the rescan, because indices can shift once the folder is
  // read again.
  const TPath selected = doc->GetEntry(m_nSelection);
  const bool picture = IsPictureMode();
  // In picture mode the grid's own scroll position is the one saved in m_ptSavedScroll.
  const CPoint scroll = picture ? m_ptSavedScroll : GetScrollPosition();
  doc->RescanFolder();
  for (const std::string& file : m_folderWatch.TakeRewritten(ShownPictureFiles())) {
    DropThumbnail(file);
  }
  // The selection stays on its entry by name; when that is gone, on what took its place.
  const int count = doc->GetEntryCount();
  int found = -1;
  for (int i = 0; i < count && found < 0; ++i) {
    if (doc->GetEntry(i).IsEqual(&selected, 0)) found = i;
  }
  // When the entry is gone the index is kept within range: selection 12 with 10 entries becomes 9,
  // and with no entries it becomes 0.
  m_nSelection = found >= 0 ? found : std::clamp(m_nSelection, 0, std::max(count - 1, 0));
  if (picture) {
    const std::string shown = doc->GetPathName();
    // The picture shown still exists, so nothing else changes.
    if (IsFile(shown)) {
      return;
    }
    doc->DeleteContents();
    RecalcLayout();
    ScrollToPosition(m_ptSavedScroll);
    Invalidate(TRUE);
    if (g_pMainFrame != nullptr) {
      g_pMainFrame->SetMessageText(WithName(IDS_PICTURE_GONE, shown).c_str());
    }
    return;
  }
  RecalcLayout();
  ScrollToPosition(scroll);
  Invalidate(TRUE);
}
