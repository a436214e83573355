// A small application on the framework for the tests: one document that "opens" any path
// not containing "bad", a frame with toolbar, status bar and accelerators, a scrolling view
// that records what the framework asks of it.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/Afx.h"

namespace mini {

constexpr UINT ID_MINI_STEP = 32800;     // view command, key S, toolbar button
constexpr UINT ID_MINI_TOGGLE = 32801;   // view command, checked while on; key T
constexpr UINT ID_MINI_NEEDDOC = 32802;  // enabled only with a path; Ctrl+D
constexpr UINT ID_MINI_NOTHING = 32803;  // on the toolbar, handled by no one
constexpr UINT kResourceId = 200;

extern std::vector<std::string> g_log;

class MiniDoc : public CDocument {
  DECLARE_DYNCREATE(MiniDoc)

 public:
  MiniDoc();
  ~MiniDoc() override;
  BOOL OnOpenDocument(const char* pathName) override;
  void DeleteContents() override;
  int opens = 0;
  int waitDepthDuringOpen = -1;
};

class MiniView : public CScrollView {
  DECLARE_DYNCREATE(MiniView)

 public:
  MiniView();
  ~MiniView() override;
  // With drawThroughDc, painting goes the framework's way: erase handler, OnPrepareDC,
  // OnDraw (a red square at logical (10, 10)-(20, 20)); otherwise OnPaint paints the region
  // green (erased) or blue straight onto the surface.
  void OnDraw(CDC* dc) override;
  BOOL OnEraseBkgnd(CDC* dc) override;
  bool drawThroughDc = false;
  int erases = 0;
  void OnInitialUpdate() override;
  void OnPaint() override;
  void OnTimer(UINT_PTR id) override;
  void OnLButtonDown(UINT flags, CPoint point) override;

  void OnStep() { ++steps; }
  void OnToggle() { toggled = !toggled; }
  void OnUpdateToggle(CCmdUI* ui) { ui->SetCheck(toggled ? 1 : 0); }
  void OnUpdateNeedDoc(CCmdUI* ui) {
    ui->Enable(GetDocument() && !GetDocument()->GetPathName().empty());
  }
  void OnNeedDoc() { ++needDocRuns; }

  int steps = 0;
  bool toggled = false;
  int needDocRuns = 0;
  int initialUpdates = 0;
  std::vector<UINT_PTR> timers;
  std::vector<CPoint> clicks;
  struct Paint {
    QRegion region;
    bool erase;
  };
  std::vector<Paint> paints;
};

class MiniFrame : public CFrameWnd {
  DECLARE_DYNCREATE(MiniFrame)

 public:
  MiniFrame();
  ~MiniFrame() override;
  int OnCreate(LPCREATESTRUCT cs) override;
  CToolBar toolBar;
  CStatusBar statusBar;
  static bool failStatusBar;
};

class MiniApp : public CWinApp {
 public:
  MiniApp();
  ~MiniApp() override;
  BOOL InitInstance() override;
  void OnAbout() { ++abouts; }
  int abouts = 0;
};

const CResourceSet& Resources();

}  // namespace mini
