/*
 * Document that lists either a scanned folder or a memory-mapped thumbnail registry, and holds at
 * most one opened picture. LoadFolder chooses the mode: while a valid registry is mapped,
 * GetEntryCount and GetEntry read from it. Otherwise ScanFolder builds an owned entry list plus a
 * vector of pointers into it for indexed access. The listing counter rises on every load or
 * rescan, so thumbnail work can tell it is stale. OnOpenDocument fills m_pPicture and
 * DeleteContents empties it, which is what the view reads as picture mode.
 */
#include "app/PictavoDoc.h"

#include <string>

#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/Resource.h"
#include "app/RegistryFile.h"
#include "foundation/files/TFolderScanner.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/text/TStringArray.h"
#include "imaging/Zorvex.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/Resources.h"

IMPLEMENT_DYNCREATE(CPictavoDoc, CDocument)

const char16_t kPictureFilter[] =
    u"*.BMP|*.JPG|*.JPEG|*.TIFF|*.TIF|*.EMF|*.WMF|*.PNG|*.PSD|*.PCX|*.TGA|*.WBMP";

namespace {

constexpr int kDefaultThumbnailSize = 80;
constexpr int kCellMargin = 20;

}  // namespace

CPictavoDoc::CPictavoDoc() {
  if (g_pStartFolder != nullptr) {
    LoadFolder(*g_pStartFolder);
  }
}

CPictavoDoc::~CPictavoDoc() {
  delete m_pPicture;
  m_pPicture = nullptr;
  m_entryIndex.clear();
  m_entries.Clear();
}

void CPictavoDoc::LoadFolder(const TPath& path) {
  ++m_nListing;
  // Pixel buffers kept for the next picture of the same size were for the old folder's.
  ZorvexReleaseSparePixels();
  // While a registry stays mapped, every load reopens it and ignores path.
  if (g_pThumbnailRegistry != nullptr) {
    LoadRegistry();
    if (IsRegistryMode()) {
      return;
    }
    // A registry that is not valid is dropped for the rest of the run.
    UnmapRegistryFile(g_pThumbnailRegistry);
    g_pThumbnailRegistry = nullptr;
    // After the registry is dropped, this load lists the start folder rather than path.
    if (g_pStartFolder != nullptr) {
      ScanFolder(*g_pStartFolder);
      return;
    }
  }
  ScanFolder(path);
}

void CPictavoDoc::LoadRegistry() {
  m_registry.Close();
  m_entryIndex.clear();
  m_entries.Clear();
  // On failure the entries stay empty and IsRegistryMode is false, which LoadFolder takes as an
  // invalid registry.
  if (!m_registry.Open(RegistryBase(g_pThumbnailRegistry), RegistrySize(g_pThumbnailRegistry))) {
    return;
  }
  m_nPictureCount = m_registry.GetCount();
  m_nThumbnailSize = m_registry.GetThumbnailSize();
  // A cell is the thumbnail plus the 20-unit margin, e.g. a thumbnail size of 96 gives 116.
  m_nCellSize = m_nThumbnailSize + kCellMargin;
}

void CPictavoDoc::ScanFolder(const TPath& path) {
  m_currentFolder = path;
  m_currentFolder.SetKind(kEntryFolder);
  // The first folder scanned becomes the root, above which no UP entry is offered.
  if (m_rootFolder.IsEmpty()) {
    m_rootFolder = m_currentFolder;
  }
  m_entryIndex.clear();
  m_entries.Clear();
  // Hidden files stay out of the grid, like the '._' companions other systems leave on
  // shared disks.
  TFolderScanner scanner(m_currentFolder, nullptr, false, false);
  scanner.SetOutputList(&m_entries);
  scanner.SetNeedDetails(false);
  scanner.SetSkipHidden(true);
  TStringArray patterns;
  SplitToArray(patterns, kPictureFilter, u"|", true, false);
  for (int i = 0; i < patterns.Count(); ++i) scanner.AddPattern(patterns[i]);
  scanner.Run();
  m_entries.Sort();
  // Counted before folders and UP are added, so this counts pictures only.
  m_nPictureCount = m_entries.Count();

  TItemList folders(true);
  ListSubfolders(folders, m_currentFolder, false, u"*");
  folders.ForEach([](TRootObject* item) { static_cast<TPath*>(item)->SetKind(kEntryFolder); });
  folders.Sort();
  m_entries.CopyFrom(folders, m_entries.First(), 0);
  // UP is offered in every folder but the root.
  if (m_currentFolder.Compare(&m_rootFolder, 0) != 0) {
    auto* up = new TPath(u"UP");
    up->SetKind(kEntryUp);
    m_entries.Prepend(up);
  }
  folders.Clear();
  m_nThumbnailSize = kDefaultThumbnailSize;
  m_nCellSize = kDefaultThumbnailSize + kCellMargin;
  // The index is built last so its order matches the final list; its pointers point into m_entries
  // and go stale at its next Clear.
  m_entries.ForEach([this](TRootObject* item) { m_entryIndex.push_back(static_cast<TPath*>(item)); });
}

void CPictavoDoc::RescanFolder() {
  if (!IsRegistryMode() && !m_currentFolder.IsEmpty()) {
    // Indexes move: what the workers were asked for the old listing is stale.
    ++m_nListing;
    ScanFolder(m_currentFolder);
  }
}

int CPictavoDoc::GetEntryCount() const {
  if (IsRegistryMode()) {
    return m_nPictureCount;
  }
  return static_cast<int>(m_entryIndex.size());
}

TPath CPictavoDoc::GetEntry(int index) const {
  if (index < 0 || index >= GetEntryCount()) {
    return TPath();
  }
  if (IsRegistryMode()) {
    // Names are relative paths written with backslashes; here the separator is '/'.
    std::string name(m_registry.GetEntry(index).name);
    for (char& c : name) {
      if (c == '\\') {
        c = '/';
      }
    }
    // Registry names are relative, so each is joined to the start folder.
    TPath entry(g_pStartFolder != nullptr ? g_pStartFolder->Chars() : u"", name.c_str());
    entry.SetKind(kEntryPicture);
    return entry;
  }
  return *m_entryIndex[index];
}

// Unlike GetEntry, this does not check index, which must be below GetEntryCount in registry mode.
std::uint32_t CPictavoDoc::GetRegistryThumbnailSize(int index) const {
  return m_registry.GetEntry(index).thumbnailSize;
}

const BYTE* CPictavoDoc::GetRegistryThumbnailData(int index) const {
  return m_registry.GetEntry(index).thumbnail;
}

void CPictavoDoc::SetStatusText(const char* text) {
  if (g_pMainFrame != nullptr) {
    g_pMainFrame->SetMessageText(text);
  }
}

BOOL CPictavoDoc::OnOpenDocument(const char* pathName) {
  // Drops any previous picture and its path first, so a failed load leaves none behind.
  DeleteContents();
  auto* picture = new CViewerImage;
  if (pathName != nullptr && picture->LoadFromFile(pathName)) {
    m_pPicture = picture;
    m_nPictureWidth = picture->GetWidth();
    m_nPictureHeight = picture->GetHeight();
    SetStatusText(pathName);
    return TRUE;
  }
  delete picture;

  // The path goes in place of "%s"; it is text, never a format.
  std::string message = AfxLoadString(IDS_CANNOT_READ);
  const std::string path = pathName != nullptr ? pathName : "";
  if (const size_t at = message.find("%s"); at != std::string::npos) {
    message.replace(at, 2, path);
  }
  AfxMessageBox(message.c_str(), MB_OK | MB_ICONEXCLAMATION);
  // Resets to an empty document with the default title, and UpdateAllViews lets the view return to
  // the grid.
  OnNewDocument();
  if (CDocTemplate* docTemplate = GetDocTemplate()) {
    docTemplate->SetDefaultTitle(this);
  }
  UpdateAllViews(nullptr);
  return FALSE;
}

void CPictavoDoc::DeleteContents() {
  delete m_pPicture;
  m_pPicture = nullptr;
  SetPathName("", FALSE);
  SetStatusText("");
  CDocument::DeleteContents();
}
