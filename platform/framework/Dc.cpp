/*
 * Implements the drawing classes over the handle functions of the gdi layer. A CGdiObject keeps
 * one handle, taken up by Attach in the subclasses' Create calls and released by DeleteObject,
 * which the destructor runs. CDC methods forward to the matching gdi call on m_hDC. m_owned
 * decides whether DeleteDC runs at destruction: it is set for contexts made by CreateCompatibleDC
 * and by the window contexts, and cleared for attached ones. The map mode is stored on the object
 * as well as set on the context. CPaintDC and CClientDC build a context over a window's surface;
 * the first is clipped to the region being painted, and the second refreshes the screen when
 * released.
 */
#include "platform/framework/Dc.h"

#include <QRegion>

#include <cstdint>
#include <limits>

#include "platform/framework/Wnd.h"

// ---- CGdiObject and its kinds

BOOL CGdiObject::Attach(HGDIOBJ object) {
  // Refuses to replace a held handle and refuses a null one, so each Create call returns FALSE
  // when the gdi creation returns null or a handle is already held.
  if (m_hObject != nullptr || object == nullptr) {
    return FALSE;
  }
  m_hObject = object;
  return TRUE;
}

// Hands the handle to the caller; the destructor will no longer delete it.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) {
    return FALSE;
  }
  // The handle is kept when deletion fails, so a later call can try again.
  if (!::DeleteObject(m_hObject)) {
    return FALSE;
  }
  m_hObject = nullptr;
  return TRUE;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
  return Attach(::CreateSolidBrush(colour));
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight,
                       BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet,
                       BYTE outPrecision, BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily,
                       const char* faceName) {
  return Attach(::CreateFont(height, width, escapement, orientation, weight, italic, underline,
                             strikeOut, charSet, outPrecision, clipPrecision, quality,
                             pitchAndFamily, faceName));
}

BOOL CFont::CreateFontIndirect(const LOGFONTA* font) {
  return Attach(::CreateFontIndirect(font));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height) {
  // A null dc passes a null context handle to the gdi call.
  return Attach(::CreateCompatibleBitmap(dc ? dc->GetSafeHdc() : nullptr, width, height));
}

int CBitmap::GetBitmap(BITMAP* info) const {
  return ::GetObject(m_hObject, sizeof(BITMAP), info);
}

BOOL CPalette::CreatePalette(const LOGPALETTE* palette) {
  return Attach(::CreatePalette(palette));
}

// ---- CDC

CDC::~CDC() {
  // Attached contexts belong to someone else and are left alone.
  if (m_owned) {
    DeleteDC();
  }
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC != nullptr || dc == nullptr) {
    return FALSE;
  }
  m_hDC = dc;
  // Even a context taken over by Attach is never deleted by this object.
  m_owned = false;
  return TRUE;
}

HDC CDC::Detach() {
  HDC dc = m_hDC;
  m_hDC = nullptr;
  m_owned = false;
  return dc;
}

BOOL CDC::CreateCompatibleDC(CDC* dc) {
  if (m_hDC != nullptr) {
    return FALSE;
  }
  m_hDC = ::CreateCompatibleDC(dc ? dc->GetSafeHdc() : nullptr);
  // Ownership is set only when creation succeeded.
  m_owned = m_hDC != nullptr;
  return m_hDC != nullptr ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) {
    return FALSE;
  }
  // The handle is cleared even when ::DeleteDC fails, so a context is never deleted twice through
  // this object.
  const BOOL done = ::DeleteDC(m_hDC);
  m_hDC = nullptr;
  m_owned = false;
  return done;
}

int CDC::GetDeviceCaps(int index) const {
  return ::GetDeviceCaps(m_hDC, index);
}

HGDIOBJ CDC::SelectObject(CGdiObject* object) {
  return object ? ::SelectObject(m_hDC, object->GetSafeHandle()) : nullptr;
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
  return ::SelectObject(m_hDC, object);
}

HPALETTE CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
  return palette ? ::SelectPalette(m_hDC, palette->GetSafeHandle(), forceBackground) : nullptr;
}

HPALETTE CDC::SelectPalette(HPALETTE palette, BOOL forceBackground) {
  return ::SelectPalette(m_hDC, palette, forceBackground);
}

UINT CDC::RealizePalette() {
  return ::RealizePalette(m_hDC);
}

int CDC::SetStretchBltMode(int mode) {
  return ::SetStretchBltMode(m_hDC, mode);
}

int CDC::GetStretchBltMode() const {
  return ::GetStretchBltMode(m_hDC);
}

int CDC::SetMapMode(int mode) {
  // Only these two modes are accepted; any other returns 0 and changes nothing. For example,
  // SetMapMode(MM_HIMETRIC) on a fresh CDC returns MM_TEXT.
  if (mode != MM_TEXT && mode != MM_HIMETRIC) {
    return 0;
  }
  // Without a context only the mode is remembered.
  if (m_hDC != nullptr && ::SetMapMode(m_hDC, mode) == 0) {
    return 0;
  }
  // GetMapMode reads this stored value, not the context.
  const int previous = m_nMapMode;
  m_nMapMode = mode;
  return previous;
}

void CDC::DPtoLP(POINT* points, int count) const {
  ::DPtoLP(m_hDC, points, count);
}

void CDC::LPtoDP(POINT* points, int count) const {
  ::LPtoDP(m_hDC, points, count);
}

namespace {

// A size as the distance between the converted ends of a segment from (0, 0); left alone
// when a conversion fails or the distance does not fit.
void ConvertSize(SIZE* size, BOOL (*convert)(HDC, POINT*, int), HDC dc) {
  if (size == nullptr) {
    return;
  }
  // Converting both ends and subtracting cancels any origin offset. If the conversion adds 50 to
  // x, the ends 0 and 10 become 50 and 60, and cx stays 10.
  POINT ends[2] = {{0, 0}, {size->cx, size->cy}};
  if (!convert(dc, ends, 2)) {
    return;
  }
  // The difference is taken in 64 bits, so two extreme LONG values cannot overflow. The check then
  // also rejects LONG's minimum.
  const std::int64_t cx = std::int64_t{ends[1].x} - ends[0].x;
  const std::int64_t cy = std::int64_t{ends[1].y} - ends[0].y;
  constexpr std::int64_t kMax = std::numeric_limits<LONG>::max();
  if (cx < -kMax || cx > kMax || cy < -kMax || cy > kMax) {
    return;
  }
  size->cx = static_cast<LONG>(cx);
  size->cy = static_cast<LONG>(cy);
}

}  // namespace

void CDC::DPtoLP(SIZE* size) const {
  ConvertSize(size, &::DPtoLP, m_hDC);
}

void CDC::LPtoDP(SIZE* size) const {
  ConvertSize(size, &::LPtoDP, m_hDC);
}

void CDC::DPtoHIMETRIC(SIZE* size) const {
  // A null size or a missing context leaves the size unchanged.
  if (size == nullptr || m_hDC == nullptr) {
    return;
  }
  const int previous = ::SetMapMode(m_hDC, MM_HIMETRIC);
  // If the mode cannot be set, the size stays in device units.
  if (previous == 0) {
    return;
  }
  // Goes through the gdi calls directly, so m_nMapMode and GetMapMode never see the temporary
  // mode.
  DPtoLP(size);
  ::SetMapMode(m_hDC, previous);
  // The metric y axis grows upwards; a size is a length.
  const auto magnitude = [](LONG v) {
    // Negating LONG's minimum would overflow, so that value becomes the maximum. Any other
    // negative value flips sign, for example -2540 becomes 2540.
    return v == std::numeric_limits<LONG>::min() ? std::numeric_limits<LONG>::max()
                                                 : (v < 0 ? -v : v);
  };
  size->cx = magnitude(size->cx);
  size->cy = magnitude(size->cy);
}

void CDC::FillRect(const RECT* rect, CBrush* brush) {
  if (brush) {
    ::FillRect(m_hDC, rect, *brush);
  }
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
  // The temporary brush is deleted by CGdiObject's destructor when the call returns.
  CBrush brush(colour);
  ::FillRect(m_hDC, rect, brush);
}

void CDC::FrameRect(const RECT* rect, CBrush* brush) {
  if (brush) {
    ::FrameRect(m_hDC, rect, *brush);
  }
}

int CDC::DrawText(const char* text, int count, RECT* rect, UINT format) {
  return ::DrawText(m_hDC, text, count, rect, format);
}

int CDC::DrawText(const std::string& text, RECT* rect, UINT format) {
  // The count is the string's length in chars.
  return ::DrawText(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
}

int CDC::DrawText(const std::u16string& text, RECT* rect, UINT format) {
  // The count is the number of char16_t units.
  return ::DrawText(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
}

COLORREF CDC::SetTextColor(COLORREF colour) {
  return ::SetTextColor(m_hDC, colour);
}

COLORREF CDC::SetBkColor(COLORREF colour) {
  return ::SetBkColor(m_hDC, colour);
}

int CDC::SetBkMode(int mode) {
  return ::SetBkMode(m_hDC, mode);
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
                 DWORD rop) {
  // A null source passes a null context handle.
  return ::BitBlt(m_hDC, x, y, width, height, source ? source->GetSafeHdc() : nullptr, sourceX,
                  sourceY, rop);
}

COLORREF CDC::GetPixel(int x, int y) const {
  return ::GetPixel(m_hDC, x, y);
}

CPoint CDC::SetViewportOrg(int x, int y) {
  // If the call fails, the returned previous origin stays (0, 0); the same holds for the other
  // origin methods.
  POINT previous{0, 0};
  ::SetViewportOrgEx(m_hDC, x, y, &previous);
  return CPoint(previous.x, previous.y);
}

CPoint CDC::GetViewportOrg() const {
  POINT origin{0, 0};
  ::GetViewportOrgEx(m_hDC, &origin);
  return CPoint(origin.x, origin.y);
}

CPoint CDC::SetWindowOrg(int x, int y) {
  POINT previous{0, 0};
  ::SetWindowOrgEx(m_hDC, x, y, &previous);
  return CPoint(previous.x, previous.y);
}

CPoint CDC::GetWindowOrg() const {
  POINT origin{0, 0};
  ::GetWindowOrgEx(m_hDC, &origin);
  return CPoint(origin.x, origin.y);
}

int CDC::GetClipBox(RECT* rect) const {
  return ::GetClipBox(m_hDC, rect);
}

double CDC::GetPixelRatio() const {
  return GdiGetPixelRatio(m_hDC);
}

BOOL CDC::SetPixelUnits(BOOL pixels) {
  return GdiSetPixelUnits(m_hDC, pixels);
}

// ---- Window contexts

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd) {
  // Without a live window, m_hDC stays null and nothing is owned.
  if (!wnd || !wnd->IsWindow()) {
    return;
  }
  // The surface is made ready before GetSurface is used.
  wnd->EnsureSurface();
  if (wnd->IsPainting()) {
    const QRegion region = wnd->GetPaintRegion();
    m_hDC = GdiCreateWindowContext(&wnd->GetSurface(), &region);
  } else {
    // Painting outside a paint message touches nothing.
    const QRegion nothing;
    // An empty clip region makes every drawing through this context fall outside it.
    m_hDC = GdiCreateWindowContext(&wnd->GetSurface(), &nothing);
  }
  m_owned = m_hDC != nullptr;
  // The background is erased through this same context, before the caller draws.
  if (m_hDC && wnd->IsPainting() && wnd->IsPaintErasing()) {
    wnd->OnEraseBkgnd(this);
  }
}

// CDC's destructor deletes the context this object owns.
CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd) : m_pWnd(wnd) {
  if (!wnd || !wnd->IsWindow()) {
    return;
  }
  wnd->EnsureSurface();
  m_hDC = GdiCreateWindowContext(&wnd->GetSurface(), nullptr);
  m_owned = m_hDC != nullptr;
}

// The context is released before the refresh, so the refresh comes after all drawing through it.
// The base destructor then finds no context left.
CClientDC::~CClientDC() {
  DeleteDC();
  if (m_pWnd && m_pWnd->IsWindow()) {
    m_pWnd->RefreshScreen();
  }
}
