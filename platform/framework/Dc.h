// Device contexts and drawing objects as classes over the gdi handles. A CDC either owns its
// context (made by CreateCompatibleDC, or by the paint and client contexts of a window) or
// wraps one attached to it; a CGdiObject owns its handle and deletes it.
#pragma once

#include <string>

#include "platform/framework/Geometry.h"
#include "platform/gdi/Gdi.h"
#include "platform/gdi/Mapping.h"
#include "platform/gdi/Text.h"
#include "platform/gdi/WindowDC.h"

class CDC;
class CWnd;

class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject() { DeleteObject(); }
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  BOOL Attach(HGDIOBJ object);
  HGDIOBJ Detach();
  // False while the object is selected into a context (it then stays alive).
  BOOL DeleteObject();

  HGDIOBJ m_hObject = nullptr;
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  explicit CBrush(COLORREF colour) { CreateSolidBrush(colour); }
  BOOL CreateSolidBrush(COLORREF colour);
  operator HBRUSH() const { return m_hObject; }
};

class CFont : public CGdiObject {
 public:
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight,
                  BYTE italic, BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                  BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, const char* faceName);
  BOOL CreateFontIndirect(const LOGFONTA* font);
  operator HFONT() const { return m_hObject; }
};

class CBitmap : public CGdiObject {
 public:
  BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
  int GetBitmap(BITMAP* info) const;
  operator HBITMAP() const { return m_hObject; }
};

class CPalette : public CGdiObject {
 public:
  BOOL CreatePalette(const LOGPALETTE* palette);
  operator HPALETTE() const { return m_hObject; }
};

class CDC {
 public:
  static constexpr int MM_TEXT = ::MM_TEXT;
  static constexpr int MM_HIMETRIC = ::MM_HIMETRIC;

  CDC() = default;
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC GetSafeHdc() const { return m_hDC; }
  // Wraps a context someone else releases.
  BOOL Attach(HDC dc);
  HDC Detach();
  BOOL CreateCompatibleDC(CDC* dc);
  BOOL DeleteDC();
  BOOL IsPrinting() const { return m_bPrinting; }
  int GetDeviceCaps(int index) const;

  HGDIOBJ SelectObject(CGdiObject* object);
  HGDIOBJ SelectObject(HGDIOBJ object);
  HPALETTE SelectPalette(CPalette* palette, BOOL forceBackground);
  HPALETTE SelectPalette(HPALETTE palette, BOOL forceBackground);
  UINT RealizePalette();
  int SetStretchBltMode(int mode);
  int GetStretchBltMode() const;
  // Returns the previous mode; 0 (and no change) for a mode the context does not offer.
  int SetMapMode(int mode);
  int GetMapMode() const { return m_nMapMode; }
  // Device units to the logical units of the mapping mode and back. Points include the
  // origins; sizes are distances and do not.
  void DPtoLP(POINT* points, int count = 1) const;
  void DPtoLP(SIZE* size) const;
  void LPtoDP(POINT* points, int count = 1) const;
  void LPtoDP(SIZE* size) const;
  // A size in device units to hundredths of a millimetre (MM_HIMETRIC), whatever the mode in
  // force; the mode is set for the conversion and restored. Both results are positive.
  void DPtoHIMETRIC(SIZE* size) const;

  void FillRect(const RECT* rect, CBrush* brush);
  void FillSolidRect(const RECT* rect, COLORREF colour);
  void FrameRect(const RECT* rect, CBrush* brush);
  int DrawText(const char* text, int count, RECT* rect, UINT format);
  int DrawText(const std::string& text, RECT* rect, UINT format);
  int DrawText(const std::u16string& text, RECT* rect, UINT format);
  COLORREF SetTextColor(COLORREF colour);
  COLORREF SetBkColor(COLORREF colour);
  int SetBkMode(int mode);
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sourceX, int sourceY,
              DWORD rop);
  COLORREF GetPixel(int x, int y) const;

  CPoint SetViewportOrg(int x, int y);
  CPoint SetViewportOrg(CPoint point) { return SetViewportOrg(point.x, point.y); }
  CPoint GetViewportOrg() const;
  CPoint SetWindowOrg(int x, int y);
  CPoint SetWindowOrg(CPoint point) { return SetWindowOrg(point.x, point.y); }
  CPoint GetWindowOrg() const;
  int GetClipBox(RECT* rect) const;
  // High-density screens (platform/gdi/WindowDC.h): pixels per unit of the surface, and
  // drawing in those pixels instead of units. SetPixelUnits returns the previous setting.
  double GetPixelRatio() const;
  BOOL SetPixelUnits(BOOL pixels);

  HDC m_hDC = nullptr;
  BOOL m_bPrinting = FALSE;

 protected:
  bool m_owned = false;  // DeleteDC on destruction
  int m_nMapMode = MM_TEXT;
};

// The context for painting a window: clipped to the region being painted. Made while the
// window is painting, it first runs the window's background-erase handler when the
// invalidation asked for erasing.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;

 private:
  CWnd* m_pWnd;
};

// A context over the whole client area of a window, drawing straight onto its surface; the
// screen is refreshed when it is released.
class CClientDC : public CDC {
 public:
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 private:
  CWnd* m_pWnd;
};
