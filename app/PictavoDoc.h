// The browse document: the entries of the folder being browsed ("UP", subfolders, pictures)
// or of the start folder's thumbnail registry, and the picture shown in picture mode.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "app/ThumbnailRegistry.h"
#include "app/ViewerImage.h"
#include "foundation/containers/TItemList.h"
#include "foundation/files/TPath.h"
#include "platform/framework/Document.h"

// Entry kinds (the TPath kind).
constexpr LONG kEntryPicture = 0;
constexpr LONG kEntryFolder = 1;
constexpr LONG kEntryUp = 2;

// Names of the files listed as pictures, matched without regard to case.
extern const char16_t kPictureFilter[];

class CPictavoDoc : public CDocument {
  DECLARE_DYNCREATE(CPictavoDoc)

 public:
  CPictavoDoc();
  ~CPictavoDoc() override;

  // Rebuilds the entries for a folder (scan mode), or from the registry (registry mode).
  void LoadFolder(const TPath& path);
  // Moves on with every listing, so that work begun for one listing can tell it is stale.
  std::uint32_t GetListing() const { return m_nListing; }
  // Lists the current folder again (scan mode only), after a change on disk.
  void RescanFolder();
  int GetEntryCount() const;
  // A copy of entry `index` (0 ... count - 1); an empty path outside that range.
  TPath GetEntry(int index) const;
  std::uint32_t GetRegistryThumbnailSize(int index) const;
  const BYTE* GetRegistryThumbnailData(int index) const;
  bool IsRegistryMode() const { return m_registry.IsOpen(); }

  BOOL OnOpenDocument(const char* pathName) override;
  // The properties command has nothing to show.
  void OnFileProperties() {}
  void DeleteContents() override;

  CViewerImage* GetPicture() const { return m_pPicture; }
  int GetPictureWidth() const { return m_nPictureWidth; }
  int GetPictureHeight() const { return m_nPictureHeight; }
  int GetPictureCount() const { return m_nPictureCount; }
  int GetThumbnailSize() const { return m_nThumbnailSize; }
  int GetCellSize() const { return m_nCellSize; }
  bool IsSlideShow() const { return m_bSlideShow; }
  void SetSlideShow(bool on) { m_bSlideShow = on; }
  const TPath& GetRootFolder() const { return m_rootFolder; }
  const TPath& GetCurrentFolder() const { return m_currentFolder; }

 private:
  void LoadRegistry();
  void ScanFolder(const TPath& path);
  void SetStatusText(const char* text);

  CViewerImage* m_pPicture = nullptr;
  int m_nPictureWidth = 0;
  int m_nPictureHeight = 0;
  TItemList m_entries{true};
  std::vector<TPath*> m_entryIndex;  // the entries in order, for direct access
  TPath m_rootFolder;
  TPath m_currentFolder;
  int m_nThumbnailSize = 80;
  int m_nCellSize = 100;
  int m_nPictureCount = 0;
  std::uint32_t m_nListing = 0;
  bool m_bSlideShow = false;
  CThumbnailRegistry m_registry;
};
