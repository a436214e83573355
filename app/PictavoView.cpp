#include "app/PictavoView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/Resource.h"
#include "app/ThumbnailWorker.h"
#include "foundation/errors/TException.h"
#include "foundation/text/TNarrowString.h"
#include "platform/framework/Resources.h"
#include "platform/framework/WinApp.h"
#include "platform/kernel/MemoryStatus.h"

IMPLEMENT_DYNCREATE(CPictavoView, CScrollView)

namespace {

// Band below the thumbnail, a third of the cell's margin, that the caption sits in.
int CaptionBand(int cell, int thumbnail) {
  return (cell - thumbnail) / 3;
}

// On a high-density screen the view keeps its layout, mouse and scrolling in the client's
// units and draws pictures and thumbnails in the screen's pixels (ratio pixels per unit):
// at 1:1 a picture pixel is a screen pixel, and a thumbnail is made at the size its cell
// has on the screen. At ratio 1 pixels and units are the same.
long long ToPixels(long long units, double ratio) {
  return ratio == 1.0 ? units : std::llround(static_cast<double>(units) * ratio);
}

// The units that cover a number of pixels (the scroll extent of a picture).
LONG ToUnits(long long pixels, double ratio) {
  return static_cast<LONG>(ratio == 1.0 ? pixels
                                        : std::ceil(static_cast<double>(pixels) / ratio - 1e-6));
}

// Available, not free: the file cache is given back on demand, and on a host that has read
// many files free memory alone may be smaller than one screen of thumbnails.
std::uint64_t QuarterOfAvailableMemory() {
  MEMORYSTATUSEX status;
  if (!GlobalMemoryStatusEx(&status) || status.ullAvailPhys == 0) {
    return 64ull << 20;
  }
  return status.ullAvailPhys / 4;
}

constexpr UINT kCaptionFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;

std::string NarrowText(const TPath& path) {
  return std::string(TNarrowString(path.Text()).View());
}

// How long a paint waits for the picture whose turn it is. A short wait lets the next
// thumbnail appear in the same paint most of the time; past it the paint ends and the next
// one tries again. The event loop may run a paint posted by a paint before the input and
// timers that came meanwhile, so a paint after one that waited does not wait: input then
// never waits for more than one wait.
constexpr DWORD kThumbnailWaitMs = 30;

// Thumbnails taken from the desktop's cache are drawn like stored ones: a paint goes on past
// one that was ready to the next as long as they keep coming ready, for at most this long.
constexpr std::int64_t kStoredRunMs = 8;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A picture read and fitted by a worker, or its failure.
class CDecodedThumbnail : public CThumbnailResult {
 public:
  CViewerImage image;
  bool loaded = false;
};

std::unique_ptr<CThumbnailResult> DecodeThumbnail(const CThumbnailJob& job) {
  auto decoded = std::make_unique<CDecodedThumbnail>();
  try {
    decoded->loaded = decoded->image.LoadThumbnail(job.fileName.c_str(), job.size);
  } catch (const TException&) {
    decoded->loaded = false;
  } catch (const std::exception&) {
    decoded->loaded = false;
  }
  return decoded;
}

}  // namespace

CPictavoView::CPictavoView() : m_nCacheBudget(QuarterOfAvailableMemory()) {
  g_pView = this;
}

CPictavoView::~CPictavoView() {
  if (g_pView == this) {
    g_pView = nullptr;
  }
  // The workers stop first (waiting for the pictures they are reading), before the cache
  // and the document they were asked about go.
  m_pDecoders.reset();
  m_cache.Clear();
}

CPictavoDoc* CPictavoView::GetDocument() const {
  return dynamic_cast<CPictavoDoc*>(CScrollView::GetDocument());
}

bool CPictavoView::IsPictureMode() const {
  CPictavoDoc* doc = GetDocument();
  return doc != nullptr && doc->GetPicture() != nullptr;
}

int CPictavoView::CellSize() const {
  CPictavoDoc* doc = GetDocument();
  return doc != nullptr ? std::max(doc->GetCellSize(), 1) : 100;
}

BOOL CPictavoView::DestroyWindow() {
  KillTimer(m_nTimer);
  return CScrollView::DestroyWindow();
}

void CPictavoView::OnInitialUpdate() {
  CScrollView::OnInitialUpdate();
  m_nTimer = SetTimer(kSlideShowTimerId, kSlideShowPeriodMs);
  WatchShownFolder();
}

void CPictavoView::OnUpdate(CView* sender, LPARAM hint, CObject* hintObject) {
  const bool wasPicture = m_bPictureLayout;
  const bool picture = IsPictureMode();
  if (picture && !wasPicture) {
    // Opened from the grid by any road (File Open too): at 1:1, and the grid's place is kept
    // for the return.
    m_nZoom = kNaturalZoom;
    m_ptSavedScroll = GetScrollPosition();
    // The picture has the processors to itself; the grid asks again when it is shown.
    DropThumbnailWork();
  }
  RecalcLayout();
  if (!picture && wasPicture) {
    // A failed open from picture mode shows the grid where it was left.
    ScrollToPosition(m_ptSavedScroll);
  }
  CScrollView::OnUpdate(sender, hint, hintObject);
}

// ---- Layout

void CPictavoView::RecalcLayout() {
  CPictavoDoc* doc = GetDocument();
  if (doc == nullptr) {
    return;
  }
  CRect client;
  GetClientRect(&client);
  const int w = client.Width();
  const int h = client.Height();
  m_bPictureLayout = IsPictureMode();
  if (m_bPictureLayout) {
    const float f = static_cast<float>(m_nZoom) * 0.125f;
    const double ratio = GetPixelRatio();
    const CSize total(
        ToUnits(static_cast<LONG>(f * static_cast<float>(doc->GetPictureWidth())), ratio),
        ToUnits(static_cast<LONG>(f * static_cast<float>(doc->GetPictureHeight())), ratio));
    // A line is what Qt's scroll areas step by, so a wheel notch moves a picture as far as
    // it moves other views (the application's wheel scroll lines times this).
    SetScrollSizes(MM_TEXT, total, CSize(w, h), CSize(kPictureLineStep, kPictureLineStep));
    return;
  }
  const int c = CellSize();
  const int n = doc->GetEntryCount();
  m_nColumns = std::max(w / c, 1);
  m_nRows = (n + m_nColumns - 1) / m_nColumns;
  m_nTotalWidth = m_nColumns * c;
  m_nTotalHeight = m_nRows * c;
  SetScrollSizes(MM_TEXT, CSize(m_nTotalWidth, m_nTotalHeight), CSize(w, h - h % c), CSize(1, c));
}

void CPictavoView::OnSize(UINT type, int cx, int cy) {
  CScrollView::OnSize(type, cx, cy);
  RecalcLayout();
}

BOOL CPictavoView::OnEraseBkgnd(CDC* dc) {
  // Only what lies outside the scrolled extent: OnDraw paints the rest.
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  const CSize total = GetTotalSize();
  const int right = total.cx - scroll.x;
  const int bottom = total.cy - scroll.y;
  if (right < client.right) {
    const CRect strip(std::max<LONG>(right, 0), 0, client.right, client.bottom);
    dc->FillRect(&strip, &m_backgroundBrush);
  }
  if (bottom < client.bottom) {
    const CRect strip(0, std::max<LONG>(bottom, 0), std::min<LONG>(std::max(right, 0), client.right),
                      client.bottom);
    dc->FillRect(&strip, &m_backgroundBrush);
  }
  return TRUE;
}

// ---- Drawing

void CPictavoView::OnDraw(CDC* dc) {
  if (IsPictureMode()) {
    if (dc->IsPrinting()) {
      DrawPrintedPicture(dc);
    } else {
      DrawPicture(dc);
    }
  } else {
    DrawGrid(dc);
  }
}

void CPictavoView::DrawGrid(CDC* dc) {
  CPictavoDoc* doc = GetDocument();
  if (doc == nullptr || doc->GetEntryCount() <= 0) {
    return;
  }
  FollowPixelRatio();
  const int c = CellSize();
  CFont font;
  font.CreateFont(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                  CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH | FF_SWISS, "Small Fonts");
  HGDIOBJ oldFont = dc->SelectObject(&font);

  CRect client;
  GetClientRect(&client);
  const CRect background(0, 0, client.Width(), m_nTotalHeight);
  dc->FillRect(&background, &m_backgroundBrush);

  const CPoint scroll = GetScrollPosition();
  int first = 0;
  int last = -1;
  VisibleRange(&first, &last);
  if (!doc->IsRegistryMode()) {
    WantVisibleThumbnails(first, last);
  }
  m_bLoading = false;
  m_nWaitingIndex = -1;
  m_bMayWait = m_nThumbnailWaitMs > kThumbnailWaitMs || !m_bWaitedLastPaint;
  m_bWaitedLastPaint = false;
  const std::int64_t paintStart = SteadyMs();
  // Cells outside what this paint may touch, with their thumbnails cached, would draw
  // nothing: passing over them keeps a paint of one new cell from measuring every caption.
  CRect clip;
  const bool clipped = dc->GetClipBox(&clip) != RGN_ERROR;
  for (int i = first; i <= last; ++i) {
    const int x = (i % m_nColumns) * c;
    const int y = (i / m_nColumns) * c;
    const CRect area(x, y, x + c, y + c);
    CRect visible;
    if (clipped && !visible.IntersectRect(area, clip) && IsCached(doc->GetEntry(i))) {
      continue;
    }
    CRect cell;
    const bool drawnFromCache = DrawCell(dc, i, x, y, i == m_nSelection, &cell);
    if ((!drawnFromCache || m_nWaitingIndex == i) && !doc->IsRegistryMode()) {
      if (m_nWaitingIndex != i && m_bDrewStoredThumbnail &&
          SteadyMs() - paintStart < kStoredRunMs) {
        // Only what is ready already: the next one does not hold the window.
        m_bMayWait = false;
        continue;
      }
      // One new thumbnail per paint: the next paint renders the next missing one (or waits
      // again for the one still being decoded). It covers every cell from this one on,
      // cached or not, since none of them is drawn yet; the region moves with the pixels
      // when the view scrolls, so nothing is left blank.
      cell.OffsetRect(-scroll.x, -scroll.y);
      const CRect rowRest(cell.left, cell.top, client.right, cell.bottom);
      const CRect below(0, cell.bottom, client.right, client.bottom);
      InvalidateRect(&rowRest, TRUE);
      InvalidateRect(&below, TRUE);
      m_bLoading = true;
      break;
    }
  }
  dc->SelectObject(oldFont);
  if (!m_bLoading) {
    m_nGridCompletedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
  }
}

bool CPictavoView::DrawCell(CDC* dc, int index, int x, int y, bool selected, CRect* cell) {
  CPictavoDoc* doc = GetDocument();
  const int c = CellSize();
  *cell = CRect(x, y, x + c, y + c);
  try {
    const TPath entry = doc->GetEntry(index);
    dc->SetTextColor(RGB(0, 0, 0));
    dc->SetBkMode(TRANSPARENT);
    dc->FrameRect(cell, selected ? &m_selectedBrush : &m_frameBrush);

    CRect caption(x + 2, y + c - 11, x + c - 2, y + c);
    const std::u16string name(entry.Kind() == kEntryUp ? TString(u"UP").View()
                                                        : entry.GetName(true).View());
    CRect measured = caption;
    dc->DrawText(name, &measured, kCaptionFormat | DT_CALCRECT);
    if (measured.Width() <= caption.Width()) {
      dc->DrawText(name, &caption, kCaptionFormat | DT_CENTER);
    } else {
      dc->DrawText(name, &caption, kCaptionFormat | DT_LEFT);
    }

    CSize size;
    bool renderedNow = false;
    HBITMAP bitmap = GetThumbnail(dc, index, &size, &renderedNow);
    if (bitmap != nullptr) {
      CDC memory;
      if (memory.CreateCompatibleDC(dc)) {
        HGDIOBJ old = memory.SelectObject(bitmap);
        // The thumbnail was made in the screen's pixels and goes there one to one.
        const double r = dc->GetPixelRatio();
        const auto px = [r](int units) { return static_cast<int>(ToPixels(units, r)); };
        const int t = doc->GetThumbnailSize();
        const BOOL wasPixels = dc->SetPixelUnits(TRUE);
        dc->BitBlt(px(x) + (px(c) - size.cx) / 2,
                   px(y) + (px(c) - px(CaptionBand(c, t)) - size.cy) / 2, size.cx, size.cy,
                   &memory, 0, 0, SRCCOPY);
        dc->SetPixelUnits(wasPixels);
        memory.SelectObject(old);
      }
    }
    return !renderedNow;
  } catch (const TException&) {
    return true;
  } catch (const std::exception&) {
    return true;
  }
}

HBITMAP CPictavoView::GetThumbnail(CDC* dc, int index, CSize* size, bool* renderedNow) {
  CPictavoDoc* doc = GetDocument();
  const TPath entry = doc->GetEntry(index);
  m_bDrewStoredThumbnail = false;
  TrimCache();
  for (TRootObject* p = m_cache.First(); p != nullptr; p = p->Next()) {
    auto* item = static_cast<CThumbnailCacheItem*>(p);
    if (item->m_path.Compare(&entry, 0) == 0) {
      *renderedNow = false;
      if (item->m_bytes == 0) {
        return nullptr;
      }
      *size = CSize(item->m_width, item->m_height);
      return item->m_bitmap;
    }
  }
  // Pictures of a folder come from the workers, in this same order: a paint takes the one
  // whose turn it is, or ends waiting for it.
  std::unique_ptr<CThumbnailResult> ready;
  if (!doc->IsRegistryMode() && entry.Kind() == kEntryPicture) {
    const std::string fileName = NarrowText(entry);
    if (m_pDecoders == nullptr ||
        !m_pDecoders->IsWanted(doc->GetListing(), index, fileName)) {
      m_nWantedFirst = 0;
      m_nWantedLast = -1;
      int first = 0;
      int last = -1;
      VisibleRange(&first, &last);
      WantVisibleThumbnails(std::min(first, index), std::max(last, index));
    }
    if (m_pDecoders != nullptr) {
      const std::int64_t start = SteadyMs();
      ready = m_pDecoders->Take(doc->GetListing(), index, fileName,
                                m_bMayWait ? m_nThumbnailWaitMs : 0);
      m_bWaitedLastPaint = m_bWaitedLastPaint || SteadyMs() - start >= 2;
    }
    if (ready == nullptr && m_pDecoders != nullptr) {
      m_nWaitingIndex = index;
      *renderedNow = false;
      return nullptr;
    }
  }
  if (g_pMainFrame != nullptr) {
    g_pMainFrame->SetMessageText(NarrowText(entry).c_str());
  }
  *renderedNow = true;
  auto* item = new CThumbnailCacheItem;
  m_cache.Append(item);
  if (ready != nullptr) {
    auto* decoded = static_cast<CDecodedThumbnail*>(ready.get());
    m_bDrewStoredThumbnail = decoded->image.WasStoredThumbnail();
    item->m_path = entry;
    if (!decoded->loaded || !RenderThumbnail(dc, index, item, &decoded->image)) {
      return nullptr;
    }
  } else if (!RenderThumbnail(dc, index, item)) {
    return nullptr;
  }
  *size = CSize(item->m_width, item->m_height);
  m_nCacheBytes += item->m_bytes;
  return item->m_bitmap;
}

void CPictavoView::VisibleRange(int* first, int* last) const {
  CPictavoDoc* doc = GetDocument();
  const int n = doc != nullptr ? doc->GetEntryCount() : 0;
  const int c = CellSize();
  CRect client;
  GetClientRect(&client);
  const CPoint scroll = GetScrollPosition();
  *first = (scroll.y / c) * m_nColumns;
  *last = std::min(m_nColumns * ((client.Height() + scroll.y) / c + 1) - 1, n - 1);
}

bool CPictavoView::IsCached(const TPath& entry) const {
  for (const TRootObject* p = m_cache.First(); p != nullptr; p = p->Next()) {
    if (static_cast<const CThumbnailCacheItem*>(p)->m_path.Compare(&entry, 0) == 0) {
      return true;
    }
  }
  return false;
}

void CPictavoView::WantVisibleThumbnails(int first, int last) {
  CPictavoDoc* doc = GetDocument();
  const std::uint32_t listing = doc->GetListing();
  if (m_pDecoders != nullptr && listing == m_nWantedListing && first == m_nWantedFirst &&
      last == m_nWantedLast) {
    return;
  }
  m_nWantedListing = listing;
  m_nWantedFirst = first;
  m_nWantedLast = last;
  std::vector<CThumbnailJob> jobs;
  for (int i = std::max(first, 0); i <= last; ++i) {
    const TPath entry = doc->GetEntry(i);
    if (entry.Kind() == kEntryPicture && !IsCached(entry)) {
      jobs.push_back(CThumbnailJob{listing, i, NarrowText(entry), PixelThumbnailSize()});
    }
  }
  if (m_pDecoders == nullptr) {
    if (jobs.empty()) {
      return;
    }
    m_pDecoders = std::make_unique<CThumbnailQueue>(ThumbnailWorkerCount(), DecodeThumbnail);
  }
  m_pDecoders->Want(listing, jobs);
}

int CPictavoView::PixelThumbnailSize() const {
  CPictavoDoc* doc = GetDocument();
  return doc != nullptr ? static_cast<int>(ToPixels(doc->GetThumbnailSize(), GetPixelRatio())) : 0;
}

void CPictavoView::FollowPixelRatio() {
  const double ratio = GetPixelRatio();
  if (ratio == m_dCacheRatio) {
    return;
  }
  m_dCacheRatio = ratio;
  m_cache.Clear();
  m_nCacheBytes = 0;
  DropThumbnailWork();
}

void CPictavoView::DropThumbnailWork() {
  m_nWantedFirst = 0;
  m_nWantedLast = -1;
  if (m_pDecoders != nullptr) {
    CPictavoDoc* doc = GetDocument();
    m_pDecoders->Want(doc != nullptr ? doc->GetListing() : 0, {});
  }
}

void CPictavoView::TrimCache() {
  if (m_nCacheBytes <= m_nCacheBudget) {
    return;
  }
  CPictavoDoc* doc = GetDocument();
  int first = 0;
  int last = -1;
  VisibleRange(&first, &last);
  std::vector<TPath> shown;
  for (int i = std::max(first, 0); i <= last; ++i) {
    shown.push_back(doc->GetEntry(i));
  }
  TRootObject* p = m_cache.First();
  while (p != nullptr && m_nCacheBytes > m_nCacheBudget) {
    TRootObject* next = p->Next();
    auto* item = static_cast<CThumbnailCacheItem*>(p);
    const bool onScreen = std::any_of(shown.begin(), shown.end(), [item](const TPath& path) {
      return item->m_path.Compare(&path, 0) == 0;
    });
    if (!onScreen) {
      m_cache.Remove(item);
      m_nCacheBytes -= std::min(m_nCacheBytes, item->m_bytes);
      item->Destroy();
    }
    p = next;
  }
}

bool CPictavoView::RenderThumbnail(CDC* dc, int index, CThumbnailCacheItem* item,
                                   CViewerImage* decoded) {
  CPictavoDoc* doc = GetDocument();
  item->m_bytes = 0;
  const TPath entry = doc->GetEntry(index);
  item->m_path = entry;

  CViewerImage own;
  CViewerImage& image = decoded != nullptr ? *decoded : own;
  HICON icon = nullptr;
  if (decoded != nullptr) {
    if (!decoded->HasPixels()) {
      return false;
    }
  } else if (doc->IsRegistryMode()) {
    const std::uint32_t n = doc->GetRegistryThumbnailSize(index);
    if (n == 0) {
      return false;
    }
    image.LoadFromMemory(doc->GetRegistryThumbnailData(index), n);
  } else if (entry.Kind() == kEntryPicture) {
    if (!image.LoadThumbnail(NarrowText(entry).c_str(), PixelThumbnailSize())) {
      return false;
    }
  }
  // Everything below is in the screen's pixels: the icons are drawn at their size there,
  // and a picture keeps the size in units it has at ratio 1 (a small one is not shrunk
  // by the density), with the detail the screen can show. The registry's stored thumbnails
  // have no more pixels than its thumbnail size: on a denser screen they are enlarged.
  const double ratio = GetPixelRatio();
  const int iconEdge = static_cast<int>(ToPixels(32, ratio));
  if (decoded == nullptr && !doc->IsRegistryMode() && entry.Kind() != kEntryPicture) {
    const UINT id = entry.Kind() == kEntryUp ? IDI_UP : IDI_FOLDER;
    icon = GdiCreateIcon(AfxLoadIconImage(id, iconEdge));
    if (icon == nullptr) {
      return false;
    }
  }
  const int sourceWidth = icon != nullptr ? iconEdge : image.GetWidth();
  const int sourceHeight = icon != nullptr ? iconEdge : image.GetHeight();
  if (sourceWidth <= 0 || sourceHeight <= 0) {
    return false;
  }

  long long w = icon != nullptr ? sourceWidth : ToPixels(sourceWidth, ratio);
  long long h = icon != nullptr ? sourceHeight : ToPixels(sourceHeight, ratio);
  FitThumbnail(PixelThumbnailSize(), &w, &h);
  item->m_width = static_cast<int>(w);
  item->m_height = static_cast<int>(h);

  HPALETTE palette = image.PaletteFor(dc->GetSafeHdc());
  HPALETTE oldViewPalette = nullptr;
  if (palette != nullptr) {
    oldViewPalette = dc->SelectPalette(palette, FALSE);
    dc->RealizePalette();
  }
  CDC memory;
  bool made = memory.CreateCompatibleDC(dc) &&
              item->m_bitmap.CreateCompatibleBitmap(dc, item->m_width, item->m_height);
  if (made) {
    HGDIOBJ oldBitmap = memory.SelectObject(&item->m_bitmap);
    HPALETTE oldMemoryPalette = nullptr;
    if (palette != nullptr) {
      oldMemoryPalette = memory.SelectPalette(palette, FALSE);
      memory.RealizePalette();
    }
    if (icon != nullptr) {
      DrawIconEx(memory.GetSafeHdc(), 0, 0, icon, iconEdge, iconEdge, 0, m_backgroundBrush,
                 DI_NORMAL);
    } else if (doc->IsRegistryMode() && ratio == 1.0) {
      image.DrawAt(memory.GetSafeHdc(), POINT{0, 0}, palette);
    } else {
      memory.SetStretchBltMode(COLORONCOLOR);
      image.StretchDraw(memory.GetSafeHdc(), CRect(0, 0, item->m_width, item->m_height));
    }
    if (oldMemoryPalette != nullptr) {
      memory.SelectPalette(oldMemoryPalette, FALSE);
    }
    memory.SelectObject(oldBitmap);
    item->m_bytes = static_cast<std::uint64_t>(item->m_width) * item->m_height * 4;
  }
  if (oldViewPalette != nullptr) {
    dc->SelectPalette(oldViewPalette, FALSE);
  }
  if (icon != nullptr) {
    DestroyIcon(icon);
  }
  if (!made) {
    item->m_bitmap.DeleteObject();
    item->m_bytes = 0;
  }
  return made;
}

void CPictavoView::DrawPicture(CDC* dc) {
  CPictavoDoc* doc = GetDocument();
  CViewerImage* picture = doc->GetPicture();
  CRect client;
  GetClientRect(&client);
  const CRect target = GetPictureRect();
  const double ratio = GetPixelRatio();
  // Everything the scroll range can show, at the zoomed size: an erase covers only what lies
  // outside the extent, and a smaller picture must not leave pixels of the last one.
  const CRect background(0, 0, std::max<LONG>(client.Width(), ToUnits(target.right, ratio)),
                         std::max<LONG>(client.Height(), ToUnits(target.bottom, ratio)));
  dc->FillRect(&background, &m_backgroundBrush);
  HPALETTE oldPalette = nullptr;
  if (HPALETTE palette = picture->PaletteFor(dc->GetSafeHdc()); palette != nullptr) {
    oldPalette = dc->SelectPalette(palette, FALSE);
    dc->RealizePalette();
  }
  dc->SetStretchBltMode(COLORONCOLOR);
  const BOOL wasPixels = dc->SetPixelUnits(TRUE);
  picture->StretchDraw(dc->GetSafeHdc(), target);
  dc->SetPixelUnits(wasPixels);
  if (oldPalette != nullptr) {
    dc->SelectPalette(oldPalette, FALSE);
  }
}

CRect CPictavoView::GetPictureRect() const {
  CPictavoDoc* doc = GetDocument();
  if (doc == nullptr || !IsPictureMode()) {
    return CRect();
  }
  const float f = static_cast<float>(m_nZoom) * 0.125f;
  CRect client;
  GetClientRect(&client);
  const double ratio = GetPixelRatio();
  const auto width = static_cast<int>(ToPixels(client.Width(), ratio));
  const auto height = static_cast<int>(ToPixels(client.Height(), ratio));
  const int w = static_cast<int>(static_cast<float>(doc->GetPictureWidth()) * f);
  const int h = static_cast<int>(static_cast<float>(doc->GetPictureHeight()) * f);
  const int x = w < width ? (width - w) / 2 : 0;
  const int y = h < height ? (height - h) / 2 : 0;
  return CRect(x, y, x + w, y + h);
}

// ---- Mouse and keys

int CPictavoView::HitTest(CPoint point) const {
  CPictavoDoc* doc = GetDocument();
  const int n = doc != nullptr ? doc->GetEntryCount() : 0;
  const int c = CellSize();
  const CPoint scroll = GetScrollPosition();
  const int column = (point.x + scroll.x) / c;
  const int row = (point.y + scroll.y) / c;
  if (point.x + scroll.x < 0 || point.y + scroll.y < 0 || column >= m_nColumns) {
    return n;
  }
  const long long index = static_cast<long long>(row) * m_nColumns + column;
  return index >= n ? n : static_cast<int>(index);
}

void CPictavoView::OnLButtonDown(UINT flags, CPoint point) {
  CScrollView::OnLButtonDown(flags, point);
  if (IsPictureMode()) {
    ActivateEntry(-1, false);
  } else {
    ActivateEntry(HitTest(point), false);
  }
}

void CPictavoView::OnNavigate(UINT command) {
  if (IsPictureMode()) {
    if (command == ID_NAV_OPEN || command == ID_VIEW_BACK || command == ID_NAV_PARENT) {
      ActivateEntry(-1, false);
    }
    return;
  }
  if (command == ID_NAV_OPEN) {
    ActivateEntry(m_nSelection, false);
  } else if (command == ID_NAV_PARENT) {
    GoToParent();
  }
}

void CPictavoView::OnKeyCommand(UINT command) {
  switch (command) {
    case ID_VIEW_BACK:
    case ID_NAV_OPEN:
    case ID_NAV_PARENT:
      OnNavigate(command);
      return;
    case ID_NAV_LEFT:
      if (IsPictureMode()) {
        ShowPrevious();
        return;
      }
      break;
    case ID_NAV_RIGHT:
      if (IsPictureMode()) {
        ShowNext();
        return;
      }
      break;
    default:
      break;
  }
  if (!IsPictureMode()) {
    MoveSelection(command);
  }
}

void CPictavoView::MoveSelection(UINT command) {
  CPictavoDoc* doc = GetDocument();
  const int count = doc != nullptr ? doc->GetEntryCount() : 0;
  if (count <= 0) {
    return;
  }
  const int n = std::max(m_nColumns, 1);
  const int s = m_nSelection;
  CRect client;
  GetClientRect(&client);
  const int pageRows = client.Height() / CellSize();
  int t = s;
  bool apply = false;
  switch (command) {
    case ID_NAV_LEFT:
      apply = s % n != 0;
      t = s - 1;
      break;
    case ID_NAV_RIGHT:
      apply = s % n < n - 1 && s % n < count - 1;
      t = s + 1;
      break;
    case ID_NAV_UP:
      t = s - n;
      apply = t >= 0;
      break;
    case ID_NAV_DOWN:
      t = s + n;
      apply = t < count;
      break;
    case ID_NAV_HOME:
      t = 0;
      apply = s != 0;
      break;
    case ID_NAV_END:
      t = count - 1;
      apply = s != count - 1;
      break;
    case ID_NAV_PAGE_DOWN:
      t = s + pageRows * n;
      if (t >= count) {
        t = (s % n) + count - (count % n);
      }
      apply = t >= 0 && t != s;
      break;
    case ID_NAV_PAGE_UP:
      t = s - pageRows * n;
      if (t < 0) {
        t = s % n;
      }
      apply = t != s || GetScrollPosition().y != 0;
      break;
    default:
      return;
  }
  if (apply) {
    m_nSelection = t;
    EnsureSelectionVisible();
  }
}

// ---- Selection and folders

void CPictavoView::EnsureSelectionVisible() {
  CPictavoDoc* doc = GetDocument();
  const int count = doc != nullptr ? doc->GetEntryCount() : 0;
  m_nSelection = std::clamp(m_nSelection, 0, std::max(count - 1, 0));
  if (count <= 0) {
    m_nSelection = -1;
    return;
  }
  const int c = CellSize();
  const int row = m_nSelection / m_nColumns;
  const CPoint scroll = GetScrollPosition();
  CRect client;
  GetClientRect(&client);
  const int h = client.Height();
  if (row < (scroll.y + c - 1) / c) {
    ScrollToPosition(CPoint(scroll.x, row * c));
  } else if (row >= (h + scroll.y) / c) {
    // The selected row goes to the bottom of the view.
    int y = m_nTotalHeight - ((count - 1) / m_nColumns + std::max(h / c, 1) - row) * c - h % c;
    ScrollToPosition(CPoint(scroll.x, std::max(y, 0)));
  }
  DrawSelectionFrames(m_nSelection);
  if (m_bLoading) {
    Invalidate(TRUE);
  }
}

void CPictavoView::DrawSelectionFrames(int selected) {
  CPictavoDoc* doc = GetDocument();
  const int count = doc != nullptr ? doc->GetEntryCount() : 0;
  CClientDC dc(this);
  if (dc.GetSafeHdc() == nullptr) {
    return;
  }
  OnPrepareDC(&dc);
  const int c = CellSize();
  const CPoint scroll = GetScrollPosition();
  CRect client;
  GetClientRect(&client);
  const int first = (scroll.y / c) * m_nColumns;
  const int last = std::min(m_nColumns * ((client.Height() + scroll.y) / c + 1) - 1, count - 1);
  for (int i = first; i <= last; ++i) {
    const int x = (i % m_nColumns) * c;
    const int y = (i / m_nColumns) * c;
    const CRect cell(x, y, x + c, y + c);
    dc.FrameRect(&cell, i == selected ? &m_selectedBrush : &m_frameBrush);
  }
}

bool CPictavoView::ActivateEntry(int index, bool stepping) {
  CPictavoDoc* doc = GetDocument();
  if (doc == nullptr) {
    return false;
  }
  if (IsPictureMode() && !stepping) {
    doc->DeleteContents();
    // The grid's own layout first, so that the saved position is limited by the grid's
    // range rather than the picture's.
    RecalcLayout();
    ScrollToPosition(m_ptSavedScroll);
    if (m_bRevealSelection) {
      m_bRevealSelection = false;
      EnsureSelectionVisible();
    }
  } else if (index >= 0 && index < doc->GetEntryCount()) {
    m_nSelection = index;
    const TPath entry = doc->GetEntry(index);
    if (entry.Kind() == kEntryPicture) {
      if (!stepping) {
        m_nZoom = kNaturalZoom;
      }
      // Saved from the grid only: a step inside picture mode keeps the grid's position.
      if (!IsPictureMode()) {
        m_ptSavedScroll = GetScrollPosition();
      }
      if (CWinApp* app = AfxGetApp()) {
        app->OpenDocumentFile(NarrowText(entry).c_str());
      }
    } else {
      if (!stepping) {
        if (entry.Kind() == kEntryUp) {
          GoToParent();
        } else {
          ChangeFolder(entry);
        }
      }
      return true;
    }
  }
  RecalcLayout();
  Invalidate(TRUE);
  return false;
}

void CPictavoView::ChangeFolder(const TPath& path) {
  CPictavoDoc* doc = GetDocument();
  doc->LoadFolder(path);
  // What the workers do for the old listing is of no use any more.
  DropThumbnailWork();
  m_ptSavedScroll = CPoint(0, 0);
  m_nSelection = 0;
  RecalcLayout();
  // A new folder shows its top, where the selection is.
  ScrollToPosition(CPoint(0, 0));
  Invalidate(TRUE);
  WatchShownFolder();
}

void CPictavoView::GoToParent() {
  CPictavoDoc* doc = GetDocument();
  if (doc == nullptr || doc->GetCurrentFolder().Compare(&doc->GetRootFolder(), 0) == 0) {
    return;
  }
  ChangeFolder(doc->GetCurrentFolder().GetParent());
}

// ---- Picture mode

void CPictavoView::ShowPrevious() {
  CPictavoDoc* doc = GetDocument();
  if (!IsPictureMode() || doc->GetEntryCount() <= 1) {
    return;
  }
  const int count = doc->GetEntryCount();
  const int start = m_nSelection;
  int s = start;
  bool passedOver = false;
  do {
    s = s - 1 < 0 ? count - 1 : s - 1;
    m_nSelection = s;
    passedOver = ActivateEntry(s, true);
  } while (passedOver && s != start);
}

void CPictavoView::ShowNext() {
  CPictavoDoc* doc = GetDocument();
  if (!IsPictureMode() || doc->GetEntryCount() <= 1) {
    return;
  }
  const int count = doc->GetEntryCount();
  const int start = m_nSelection;
  int s = start;
  bool passedOver = false;
  do {
    s = s + 1 >= count ? 0 : s + 1;
    m_nSelection = s;
    passedOver = ActivateEntry(s, true);
  } while (passedOver && s != start);
}

void CPictavoView::OnTimer(UINT_PTR id) {
  CScrollView::OnTimer(id);
  CPictavoDoc* doc = GetDocument();
  if (doc != nullptr && doc->IsSlideShow()) {
    ShowNext();
  }
}

// ---- Commands

void CPictavoView::OnZoomIn() {
  if (m_nZoom < kMaxZoom) {
    m_nZoom *= 2;
    RecalcLayout();
    Invalidate(TRUE);
  }
}

void CPictavoView::OnZoomOut() {
  if (m_nZoom >= 2) {
    m_nZoom /= 2;
    RecalcLayout();
    Invalidate(TRUE);
  }
}

void CPictavoView::OnSlideShow() {
  CPictavoDoc* doc = GetDocument();
  const bool wasOn = doc->IsSlideShow();
  doc->SetSlideShow(!wasOn);
  if (wasOn || IsPictureMode() || doc->GetPictureCount() == 0) {
    return;
  }
  if (!doc->IsRegistryMode()) {
    const int count = doc->GetEntryCount();
    if (m_nSelection < 0 || m_nSelection >= count ||
        doc->GetEntry(m_nSelection).Kind() != kEntryPicture) {
      for (int i = 0; i < count; ++i) {
        if (doc->GetEntry(i).Kind() == kEntryPicture) {
          m_nSelection = i;
          break;
        }
      }
    }
  }
  ActivateEntry(m_nSelection, false);
}

void CPictavoView::OnUpdateZoomIn(CCmdUI* ui) {
  ui->Enable(IsPictureMode() && m_nZoom < kMaxZoom);
}

void CPictavoView::OnUpdateZoomOut(CCmdUI* ui) {
  ui->Enable(IsPictureMode() && m_nZoom > kMinZoom);
}

void CPictavoView::OnUpdatePictureMode(CCmdUI* ui) {
  ui->Enable(IsPictureMode());
}

void CPictavoView::OnUpdateSlideShow(CCmdUI* ui) {
  CPictavoDoc* doc = GetDocument();
  ui->Enable(doc != nullptr && doc->GetPictureCount() > 0);
  ui->SetCheck(doc != nullptr && doc->IsSlideShow() ? 1 : 0);
}

void CPictavoView::OnUpdateAlways(CCmdUI* ui) {
  ui->Enable(TRUE);
}
