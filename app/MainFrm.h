// The main frame: toolbar, status bar and accelerator table 128; its title is always
// "Pictavo". It carries the keyboard commands to the view.
#pragma once

#include "platform/framework/ControlBars.h"
#include "platform/framework/FrameWnd.h"

class CMainFrame : public CFrameWnd {
  DECLARE_DYNCREATE(CMainFrame)

 public:
  CMainFrame();
  ~CMainFrame() override;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                 CWnd* parent = nullptr, CCreateContext* context = nullptr) override;
  int OnCreate(LPCREATESTRUCT cs) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  BOOL OnQueryNewPalette() override;
  void OnPaletteChanged(CWnd* focusWnd) override;

  // ID_VIEW_BACK and ID_NAV_*: handed to the view, which decides by its mode.
  void OnKeyCommand(UINT id);
  void OnUpdateViewBack(CCmdUI* ui);

  CToolBar& GetToolBar() { return m_wndToolBar; }
  CStatusBar& GetStatusBar() { return m_wndStatusBar; }

 protected:
  CStatusBar m_wndStatusBar;
  CToolBar m_wndToolBar;
};
