// The program's one view. Grid mode shows the document's entries as square cells with
// thumbnails and captions; picture mode shows the document's picture, zoomed by eighths.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FolderWatch.h"
#include "app/PictavoDoc.h"
#include "foundation/containers/TItemList.h"
#include "platform/framework/Dc.h"
#include "platform/framework/View.h"

class CThumbnailQueue;

// One rendered thumbnail, keyed by the entry's path; a byte size of 0 remembers a failure.
class CThumbnailCacheItem : public TRootObject {
 public:
  TPath m_path;
  CBitmap m_bitmap;
  int m_width = 0;
  int m_height = 0;
  std::uint64_t m_bytes = 0;
};

class CPictavoView : public CScrollView {
  DECLARE_DYNCREATE(CPictavoView)

 public:
  static constexpr COLORREF kBackground = RGB(225, 225, 220);
  static constexpr COLORREF kSelectedFrame = RGB(255, 0, 0);
  static constexpr COLORREF kFrame = RGB(210, 210, 210);
  static constexpr int kMinZoom = 1;
  static constexpr int kNaturalZoom = 8;
  static constexpr int kMaxZoom = 64;
  // Scroll step of picture mode in pixels, as Qt's own scroll areas have it.
  static constexpr int kPictureLineStep = 20;

  CPictavoView();
  ~CPictavoView() override;

  CPictavoDoc* GetDocument() const;
  bool IsPictureMode() const;

  // Framework overrides.
  BOOL DestroyWindow() override;
  void OnInitialUpdate() override;
  // Every opening of a picture ends here, failed or not, whoever asked for it: the view is
  // laid out for the mode the document is in now and repainted.
  void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) override;
  void OnDraw(CDC* dc) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  void OnSize(UINT type, int cx, int cy) override;
  void OnLButtonDown(UINT flags, CPoint point) override;
  void OnTimer(UINT_PTR id) override;
  // Printing and print preview (app/PictavoViewPrint.cpp).
  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;

  // Grid.
  void RecalcLayout();
  // Enter, Esc and Backspace.
  void OnNavigate(UINT command);
  // Every key command the frame forwards (ID_VIEW_BACK and ID_NAV_*).
  void OnKeyCommand(UINT command);
  // True when the entry was a folder or "UP".
  bool ActivateEntry(int index, bool stepping);
  void ChangeFolder(const TPath& path);
  void GoToParent();
  void EnsureSelectionVisible();
  // The next return from picture mode scrolls the grid to the selection: a picture opened
  // before the grid was ever seen has no place in it to return to.
  void RevealSelectionOnReturn() { m_bRevealSelection = true; }
  void DrawSelectionFrames(int selected);
  HBITMAP GetThumbnail(CDC* dc, int index, CSize* size, bool* renderedNow);
  // With `decoded`, a picture a worker has already read and fitted is drawn instead of
  // reading the entry.
  bool RenderThumbnail(CDC* dc, int index, CThumbnailCacheItem* item,
                       CViewerImage* decoded = nullptr);
  bool DrawCell(CDC* dc, int index, int x, int y, bool selected, CRect* cell);
  // The entry under a client point; the entry count (or more) when there is none.
  int HitTest(CPoint point) const;

  // The shown folder changed on disk: the grid lists it again in place, and a shown picture
  // that is gone gives way to the grid (app/PictavoViewRefresh.cpp).
  void OnFolderChanged();
  // Watches the folder the document lists now (scan mode only).
  void WatchShownFolder();
  const CFolderWatch& GetFolderWatch() const { return m_folderWatch; }

  // Picture mode.
  void ShowPrevious();
  void ShowNext();

  // Commands and their states.
  void OnZoomIn();
  void OnZoomOut();
  void OnPicturePrevious() { ShowPrevious(); }
  void OnPictureNext() { ShowNext(); }
  void OnSlideShow();
  void OnUpdateZoomIn(CCmdUI* ui);
  void OnUpdateZoomOut(CCmdUI* ui);
  void OnUpdatePictureMode(CCmdUI* ui);
  void OnUpdateSlideShow(CCmdUI* ui);
  void OnUpdateAlways(CCmdUI* ui);

  // State, for the frame and the tests.
  int GetSelection() const { return m_nSelection; }
  void SetSelection(int index) { m_nSelection = index; }
  int GetZoom() const { return m_nZoom; }
  int GetColumns() const { return m_nColumns; }
  int GetRows() const { return m_nRows; }
  CSize GetTotalExtent() const { return CSize(m_nTotalWidth, m_nTotalHeight); }
  bool IsLoading() const { return m_bLoading; }
  // When the last grid paint that left no visible cell waiting ended (nanoseconds on the
  // steady clock; 0 before the first).
  std::int64_t GetGridCompletedNs() const { return m_nGridCompletedNs; }
  CPoint GetSavedScrollPosition() const { return m_ptSavedScroll; }
  const TItemList& GetCache() const { return m_cache; }
  int GetCacheCount() const { return m_cache.Count(); }
  std::uint64_t GetCacheBytes() const { return m_nCacheBytes; }
  std::uint64_t GetCacheBudget() const { return m_nCacheBudget; }
  void SetCacheBudget(std::uint64_t bytes) { m_nCacheBudget = bytes; }
  // Where the last screen paint put the picture (picture mode), in the surface's pixels of
  // the scrolled area: at 1:1 one picture pixel per screen pixel, on any screen.
  CRect GetPictureRect() const;
  // The thumbnails' edge in the screen's pixels (the document's thumbnail size times the
  // pixel ratio): what the workers decode for and the cache holds.
  int PixelThumbnailSize() const;
  UINT_PTR GetTimerId() const { return m_nTimer; }
  // The workers that decode the grid's pictures; null until the grid first needs one.
  CThumbnailQueue* GetDecoders() const { return m_pDecoders.get(); }
  // The printable area taken at the start of the last print job or preview.
  CSize GetPrintPageSize() const { return m_sizePage; }
  // Where the last printed page put the picture, in the page's logical units.
  CRect GetPrintedPictureRect() const { return m_rectPrinted; }
  // Forgets the thumbnail of a picture that was rewritten, so that it is made again.
  void DropThumbnail(const std::string& file);
  // How long a paint may wait for the thumbnail whose turn it is. Longer than the usual
  // 30 ms, every paint may wait: tests that count paints set it, since on a loaded machine a
  // worker can miss a short wait and leave a paint that draws nothing.
  void SetThumbnailWait(DWORD ms) { m_nThumbnailWaitMs = ms; }

 private:
  void MoveSelection(UINT command);
  void DrawGrid(CDC* dc);
  void DrawPicture(CDC* dc);
  void DrawPrintedPicture(CDC* dc);
  int CellSize() const;
  // Entries from the first cell of the top visible row to the last of the row cut by the
  // bottom edge (no further than the last entry).
  void VisibleRange(int* first, int* last) const;
  // Drops the oldest thumbnails while the cache is over its budget, passing over those the
  // screen shows now: a screen that needs more than the budget keeps what it shows.
  void TrimCache();
  bool IsCached(const TPath& entry) const;
  // Asks the workers for the pictures of the visible cells that are not cached yet, when the
  // listing or the visible cells changed since the last time.
  void WantVisibleThumbnails(int first, int last);
  // Drops all work asked of the workers (a new folder, picture mode).
  void DropThumbnailWork();
  // A screen of another density: the thumbnails are made again at its resolution.
  void FollowPixelRatio();
  std::vector<std::string> ShownPictureFiles() const;

  int m_nSelection = 0;
  int m_nZoom = kNaturalZoom;
  CPoint m_ptSavedScroll;
  bool m_bLoading = false;
  bool m_bRevealSelection = false;
  // The mode the last layout was made for.
  bool m_bPictureLayout = false;
  CSize m_sizePage{1000, 1000};
  CRect m_rectPrinted;
  UINT_PTR m_nTimer = 0;
  int m_nColumns = 1;
  int m_nRows = 0;
  int m_nTotalWidth = 0;
  int m_nTotalHeight = 0;
  TItemList m_cache{true};
  std::uint64_t m_nCacheBudget = 0;
  std::uint64_t m_nCacheBytes = 0;
  std::unique_ptr<CThumbnailQueue> m_pDecoders;
  // What was last asked of the workers.
  std::uint32_t m_nWantedListing = 0;
  int m_nWantedFirst = 0;
  int m_nWantedLast = -1;
  // The cell the paint stopped at because its picture was still being decoded; -1 if none.
  int m_nWaitingIndex = -1;
  // Whether the last paint waited for a worker, and whether this one may.
  bool m_bWaitedLastPaint = false;
  bool m_bMayWait = true;
  DWORD m_nThumbnailWaitMs = 30;
  // The pixel ratio the cached thumbnails were made for.
  double m_dCacheRatio = 1.0;
  // Whether the thumbnail the last cell rendered came from the desktop's cache.
  bool m_bDrewStoredThumbnail = false;
  std::int64_t m_nGridCompletedNs = 0;
  CBrush m_backgroundBrush{kBackground};
  CBrush m_selectedBrush{kSelectedFrame};
  CBrush m_frameBrush{kFrame};
  CFolderWatch m_folderWatch{[this] { OnFolderChanged(); }};
};
