#include "platform/framework/Dc.h"

#include <QRegion>

#include "platform/framework/Wnd.h"

// ---- CGdiObject and its kinds

BOOL CGdiObject::Attach(HGDIOBJ object) {
  if (m_hObject != nullptr || object == nullptr) {
    return FALSE;
  }
  m_hObject = object;
  return TRUE;
}

HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ object = m_hObject;
  m_hObject = nullptr;
  return object;
}

BOOL CGdiObject::DeleteObject() {
  if (m_hObject == nullptr) {
    return FALSE;
  }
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
  if (m_owned) {
    DeleteDC();
  }
}

BOOL CDC::Attach(HDC dc) {
  if (m_hDC != nullptr || dc == nullptr) {
    return FALSE;
  }
  m_hDC = dc;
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
  m_owned = m_hDC != nullptr;
  return m_hDC != nullptr ? TRUE : FALSE;
}

BOOL CDC::DeleteDC() {
  if (m_hDC == nullptr) {
    return FALSE;
  }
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
  // Logical units are pixels here; other mapping modes belong with printing.
  const int previous = m_nMapMode;
  m_nMapMode = mode;
  return previous;
}

void CDC::FillRect(const RECT* rect, CBrush* brush) {
  if (brush) {
    ::FillRect(m_hDC, rect, *brush);
  }
}

void CDC::FillSolidRect(const RECT* rect, COLORREF colour) {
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
  return ::DrawText(m_hDC, text.c_str(), static_cast<int>(text.size()), rect, format);
}

int CDC::DrawText(const std::u16string& text, RECT* rect, UINT format) {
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
  return ::BitBlt(m_hDC, x, y, width, height, source ? source->GetSafeHdc() : nullptr, sourceX,
                  sourceY, rop);
}

COLORREF CDC::GetPixel(int x, int y) const {
  return ::GetPixel(m_hDC, x, y);
}

CPoint CDC::SetViewportOrg(int x, int y) {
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

// ---- Window contexts

CPaintDC::CPaintDC(CWnd* wnd) : m_pWnd(wnd) {
  if (!wnd || !wnd->IsWindow()) {
    return;
  }
  wnd->EnsureSurface();
  if (wnd->IsPainting()) {
    const QRegion region = wnd->GetPaintRegion();
    m_hDC = GdiCreateWindowContext(&wnd->GetSurface(), &region);
  } else {
    // Painting outside a paint message touches nothing.
    const QRegion nothing;
    m_hDC = GdiCreateWindowContext(&wnd->GetSurface(), &nothing);
  }
  m_owned = m_hDC != nullptr;
  if (m_hDC && wnd->IsPainting() && wnd->IsPaintErasing()) {
    wnd->OnEraseBkgnd(this);
  }
}

CPaintDC::~CPaintDC() = default;

CClientDC::CClientDC(CWnd* wnd) : m_pWnd(wnd) {
  if (!wnd || !wnd->IsWindow()) {
    return;
  }
  wnd->EnsureSurface();
  m_hDC = GdiCreateWindowContext(&wnd->GetSurface(), nullptr);
  m_owned = m_hDC != nullptr;
}

CClientDC::~CClientDC() {
  DeleteDC();
  if (m_pWnd && m_pWnd->IsWindow()) {
    m_pWnd->RefreshScreen();
  }
}
