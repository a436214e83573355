/*
 * Main frame window: it registers itself in g_pMainFrame, builds a flat dockable toolbar and a
 * one-pane status bar when created, and passes navigation commands to the view through g_pView.
 */
#include "app/MainFrm.h"

#include "app/Globals.h"
#include "app/PictavoView.h"
#include "app/Resource.h"

IMPLEMENT_DYNCREATE(CMainFrame, CFrameWnd)

CMainFrame::CMainFrame() {
  g_pMainFrame = this;
}

CMainFrame::~CMainFrame() {
  // Clears the global only while it still points here, so another frame's registration survives.
  if (g_pMainFrame == this) {
    g_pMainFrame = nullptr;
  }
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
  return CFrameWnd::PreCreateWindow(cs);
}

BOOL CMainFrame::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
  const BOOL made = CFrameWnd::LoadFrame(idResource, style, parent, context);
  if (made) {
    // Accelerators are loaded only once the frame exists; a failed LoadFrame returns without them.
    LoadAccelTable(IDR_MAINFRAME);
  }
  return made;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) {
    return -1;
  }
  ShowWindow(SW_SHOWMAXIMIZED);
  if (!m_wndToolBar.CreateEx(this, TBSTYLE_FLAT,
                             WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_FLYBY,
                             CRect(0, 0, 0, 0), AFX_IDW_TOOLBAR) ||
      !m_wndToolBar.LoadToolBar(IDR_MAINFRAME)) {
    return -1;
  }
  static const UINT indicators[] = {ID_SEPARATOR};
  if (!m_wndStatusBar.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, AFX_IDW_STATUS_BAR) ||
      !m_wndStatusBar.SetIndicators(indicators, 1)) {
    return -1;
  }
  m_wndToolBar.EnableDocking(CBRS_ALIGN_ANY);
  return 0;
}

void CMainFrame::OnUpdateFrameTitle(BOOL /*addToTitle*/) {
  SetWindowText("Pictavo");
}

BOOL CMainFrame::OnQueryNewPalette() {
  Invalidate(TRUE);
  return TRUE;
}

void CMainFrame::OnPaletteChanged(CWnd* focusWnd) {
  CFrameWnd::OnPaletteChanged(focusWnd);
  // Repaints when some other window realized a palette, since the frame's colors may have been
  // remapped.
  if (focusWnd != this && !IsChild(focusWnd)) {
    Invalidate(TRUE);
  }
}

void CMainFrame::OnKeyCommand(UINT id) {
  if (g_pView != nullptr) {
    g_pView->OnKeyCommand(id);
  }
}

void CMainFrame::OnUpdateViewBack(CCmdUI* ui) {
  // Back is enabled only in picture mode, where it returns to the grid.
  ui->Enable(g_pView != nullptr && g_pView->IsPictureMode());
}
