// The frame window: a top-level window around one view, with its control bars (toolbar,
// status bar), its accelerator table and the route its commands travel.
#pragma once

#include <span>
#include <string>

#include "platform/framework/Resources.h"
#include "platform/framework/Wnd.h"

class CControlBar;
class CDocument;
class CStatusBar;
class CView;
class QKeyEvent;
struct CCreateContext;

struct CREATESTRUCT {
  DWORD style = 0;
  int x = 0, y = 0, cx = 0, cy = 0;
  std::string name;
  CCreateContext* context = nullptr;
};
using LPCREATESTRUCT = CREATESTRUCT*;

class CFrameWnd : public CWnd {
  DECLARE_DYNCREATE(CFrameWnd)

 public:
  static constexpr CmdOwner kCommandOwner = CmdOwner::Frame;

  CFrameWnd();
  ~CFrameWnd() override;

  virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
  // Makes the window, its client (the view of the context) and loads the resources that
  // bear idResource; 0 loads none. False when creation failed (the frame is then destroyed).
  virtual BOOL LoadFrame(UINT idResource, DWORD style = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                         CWnd* parent = nullptr, CCreateContext* context = nullptr);
  // -1 refuses creation.
  virtual int OnCreate(LPCREATESTRUCT cs);
  virtual BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context);
  CWnd* CreateView(CCreateContext* context, UINT id = AFX_IDW_PANE_FIRST);
  virtual void InitialUpdateFrame(CDocument* doc, BOOL makeVisible);
  virtual void ActivateFrame(int nCmdShow = -1);
  virtual void OnUpdateFrameTitle(BOOL addToTitle);

  CView* GetActiveView() const { return m_pActiveView; }
  void SetActiveView(CView* view);
  CDocument* GetActiveDocument() const;

  // Accelerators: the table with the id from the application's resources.
  BOOL LoadAccelTable(UINT id);
  std::span<const AccelEntry> GetAccelerators() const { return m_accelerators; }
  // A key press (virtual key, FSHIFT|FCONTROL|FALT); true when it matched an accelerator,
  // which then ran its command if that command is enabled.
  bool TranslateAccelerator(WORD key, BYTE modifiers);

  // The objects this frame's commands visit: active view, its document, frame, application.
  CCommandRoute GetCommandRoute();
  CommandState GetCommandState(UINT id);
  // A command from a button or key: carried out only while it is enabled.
  BOOL OnCommand(UINT id);
  // Brings the control bars up to date with the command states (done when idle).
  void UpdateControlBars();

  // The status bar's text (its first pane); ignored without a status bar.
  void SetMessageText(const char* text);
  std::string GetMessageText() const;
  CStatusBar* GetMessageBar() const;
  CControlBar* GetControlBar(UINT id) const;
  void EnableDocking(DWORD dockStyle);
  // Lays out bars and view again after a bar changed.
  void RecalcLayout();
  // Resizes the frame so that the view's client area has the given size (the bars keep
  // theirs); used for fixed-size off-screen pictures of the window.
  void SetViewClientSize(int cx, int cy);

  // The display's palette changed or the frame may realise its own; true-colour displays
  // never send these, but a frame can still be told.
  virtual BOOL OnQueryNewPalette();
  virtual void OnPaletteChanged(CWnd* focusWnd);

  void OnClose() override;
  void OnDestroy() override;
  void OnNextPaneCmd(UINT id);
  // Pane switching has somewhere to go only with more than one pane.
  void OnUpdateNextPaneMenu(CCmdUI* ui);

  // Used by the toolbar to show command help in the status bar.
  const char* GetCommandHelp(UINT id) const;

 protected:
  void PostNcDestroy() override;
  bool PaintsOwnClient() const override { return false; }
  DWORD m_dwDockStyle = 0;
  DWORD m_dwStyle = 0;

 private:
  CView* m_pActiveView = nullptr;
  std::span<const AccelEntry> m_accelerators;
};

// Key events to accelerators: virtual key and modifier flags of a Qt key event; 0 for keys
// no accelerator can name.
WORD AfxVirtualKeyFromQt(const QKeyEvent* event);
BYTE AfxModifiersFromQt(const QKeyEvent* event);
