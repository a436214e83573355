// Windows. A CWnd owns one Qt widget and receives its events as the handlers below; the
// widget never outlives it. Child windows are destroyed before their parent, through their
// own DestroyWindow, so a view can stop its timers on the way out.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include "platform/framework/CmdTarget.h"
#include "platform/framework/Constants.h"
#include "platform/framework/Geometry.h"

class QObject;
class CDC;

class CWnd : public CCmdTarget {
  DECLARE_DYNAMIC(CWnd)

 public:
  CWnd();
  ~CWnd() override;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The window's outer widget; null before creation and after destruction.
  QWidget* GetWidget() const { return m_widget.data(); }
  // The widget that holds the client area (a scrolling view's viewport, for instance).
  virtual QWidget* GetClientWidget() const { return m_widget.data(); }
  bool IsWindow() const { return m_widget != nullptr; }
  static CWnd* FromWidget(const QWidget* widget);

  CWnd* GetParent() const { return m_pParentWnd; }
  UINT GetDlgCtrlID() const { return m_nID; }
  const std::vector<CWnd*>& GetChildren() const { return m_children; }
  bool IsChild(const CWnd* wnd) const;

  // Destroys the children (each through its own DestroyWindow), then the widget; ends with
  // PostNcDestroy, after which a self-deleting window is gone.
  virtual BOOL DestroyWindow();

  BOOL ShowWindow(int nCmdShow);
  BOOL IsWindowVisible() const;
  void SetWindowText(const char* text);
  std::string GetWindowText() const;
  void GetClientRect(CRect* rect) const;
  void SetFocus();

  // Timers fire OnTimer(id) from the event loop. Setting an id again restarts it with the
  // new period. Returns id, or 0 when the window does not exist or id is 0.
  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* unused = nullptr);
  BOOL KillTimer(UINT_PTR id);
  // Period of a running timer in milliseconds; 0 when the id is not running.
  UINT GetTimerElapse(UINT_PTR id) const;

  // Painting. Every window keeps its client area in its own surface image. Invalidated
  // parts are repainted later, from the event loop (or at once by UpdateWindow): first the
  // background-erase handler when any invalidation asked for erasing, then OnPaint, both
  // clipped to the invalidated region; the screen is then refreshed from the surface.
  void Invalidate(BOOL erase = TRUE);
  // rect in client coordinates; null invalidates the whole client area.
  void InvalidateRect(const CRect* rect, BOOL erase = TRUE);
  void ValidateRect(const CRect* rect);
  // Paints the invalidated region now, if there is one and the window is visible.
  void UpdateWindow();
  // True while part of the client area waits to be painted.
  bool HasPendingPaint() const { return !m_invalid.isEmpty(); }
  bool IsErasePending() const { return m_erasePending; }
  QRegion GetUpdateRegion() const { return m_invalid; }
  // Moves the surface's pixels by (dx, dy) and invalidates (with erasing) what is uncovered.
  void ScrollWindow(int dx, int dy);
  // The surface holds the client area at the screen's own resolution: its pixels are the
  // client size times the pixel ratio, and it carries that ratio (QImage's device pixel
  // ratio), so that drawing in client coordinates is scaled by Qt and what asks for the
  // surface's pixels (platform/gdi/WindowDC.h) lands one to one on the screen.
  QImage& GetSurface() { return m_surface; }
  // Makes the surface match the client area's size and pixel ratio (invalidating it when
  // either changes).
  void EnsureSurface();
  // Screen pixels per unit of the client area (1 but on high-density screens).
  double GetPixelRatio() const;
  // The handle the gdi calls know the window by (GetDC, ReleaseDC); null without a window.
  HWND GetSafeHwnd() const { return m_widget ? const_cast<CWnd*>(this) : nullptr; }
  static CWnd* FromHandle(HWND hwnd);
  const QImage& GetSurface() const { return m_surface; }
  // While OnPaint runs: the region being painted and whether it was erased.
  bool IsPainting() const { return m_inPaint; }
  QRegion GetPaintRegion() const { return m_paintRegion; }
  bool IsPaintErasing() const { return m_paintErase; }
  // Number of paints delivered so far (OnPaint calls).
  int GetPaintCount() const { return m_paintCount; }
  // Refreshes the screen from the surface over rect (client coordinates).
  void RefreshScreen(const QRect& rect);
  void RefreshScreen();

  // Handlers.
  virtual void OnTimer(UINT_PTR id);
  virtual void OnSize(UINT type, int cx, int cy);
  virtual void OnClose();
  virtual void OnDestroy();
  virtual void OnLButtonDown(UINT flags, CPoint point);
  virtual void OnPaint();
  virtual BOOL OnEraseBkgnd(CDC* dc);

  // Called by the widget bridge; public so that the bridge needs no friendship.
  void DispatchTimer(int qtTimerId);
  void DeliverPaint();
  // The client widget changed size: the surface follows, and all of it is invalidated.
  void ClientResized();

 protected:
  // Takes ownership of a freshly made widget; parent may be null for a top-level window.
  void AttachWidget(QWidget* widget, CWnd* parent, UINT id);
  // Last step of DestroyWindow; windows allocated by the framework delete themselves here.
  virtual void PostNcDestroy();
  // Frames and bars leave their client to Qt; invalidating them invalidates their children.
  virtual bool PaintsOwnClient() const { return true; }

 private:
  struct Timer {
    int qtId;
    UINT elapse;
  };
  void DetachFromParent();
  void PostPaint();
  bool SurfaceFits() const;

  QPointer<QWidget> m_widget;
  CWnd* m_pParentWnd = nullptr;
  UINT m_nID = 0;
  std::vector<CWnd*> m_children;
  std::map<UINT_PTR, Timer> m_timers;
  bool m_destroying = false;

  QImage m_surface;
  QRegion m_invalid;
  bool m_erasePending = false;
  bool m_paintPosted = false;
  QRegion m_paintRegion;
  bool m_paintErase = false;
  bool m_inPaint = false;
  int m_paintCount = 0;
  QObject* m_paintAgent = nullptr;
};

// True while any window of the process waits to be painted.
bool AfxAnyPaintPending();
