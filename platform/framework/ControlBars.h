// Control bars along the frame's edges: the toolbar (one button per command, images from
// one strip) and the status bar (panes of text).
#pragma once

#include <string>
#include <vector>

#include <QImage>

#include "platform/framework/Wnd.h"

class CFrameWnd;
class QAction;
class QLabel;
class QToolBar;
class QStatusBar;

class CControlBar : public CWnd {
 protected:
  bool PaintsOwnClient() const override { return false; }

 public:
  DWORD GetBarStyle() const { return m_dwStyle; }
  // Lets the bar be moved to the named sides (CBRS_ALIGN_* flags).
  virtual void EnableDocking(DWORD dockStyle);
  DWORD GetDockingStyle() const { return m_dwDockStyle; }
  // Brings the bar up to date with the command states of `target`'s route.
  virtual void OnUpdateCmdUI(CFrameWnd* target) = 0;

 protected:
  DWORD m_dwStyle = 0;
  DWORD m_dwDockStyle = 0;
};

class CToolBar : public CControlBar {
 public:
  CToolBar();
  ~CToolBar() override;

  BOOL CreateEx(CWnd* parent, DWORD ctrlStyle = TBSTYLE_FLAT,
                DWORD style = WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP, CRect borders = CRect(),
                UINT id = AFX_IDW_TOOLBAR);
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_TOP,
              UINT id = AFX_IDW_TOOLBAR);
  // Buttons and images from the toolbar resource.
  BOOL LoadToolBar(UINT id);
  void EnableDocking(DWORD dockStyle) override;
  void OnUpdateCmdUI(CFrameWnd* target) override;

  int GetCount() const { return static_cast<int>(m_buttons.size()); }
  // The command of button `index`; ID_SEPARATOR for a separator.
  UINT GetItemID(int index) const;
  int CommandToIndex(UINT id) const;
  CSize GetButtonSize() const { return m_buttonSize; }
  CSize GetImageSize() const { return m_imageSize; }
  bool IsButtonEnabled(UINT id) const;
  bool IsButtonChecked(UINT id) const;
  // The button's image as loaded (null for separators).
  QImage GetButtonImage(int index) const;
  QToolBar* GetToolBarWidget() const;

 private:
  struct Button {
    UINT id;
    QAction* action;  // null for separators
    QImage image;
  };
  std::vector<Button> m_buttons;
  CSize m_buttonSize;
  CSize m_imageSize;
};

class CStatusBar : public CControlBar {
 public:
  CStatusBar();
  ~CStatusBar() override;

  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM,
              UINT id = AFX_IDW_STATUS_BAR);
  // One pane per id; ID_SEPARATOR makes a pane that stretches.
  BOOL SetIndicators(const UINT* ids, int count);
  int GetPaneCount() const { return static_cast<int>(m_panes.size()); }
  BOOL SetPaneText(int index, const char* text);
  std::string GetPaneText(int index) const;
  // The text shown now in the first pane's place: command help while a button is pointed
  // at, the pane's own text otherwise.
  std::string GetVisibleText() const;
  void OnUpdateCmdUI(CFrameWnd* target) override;

 private:
  struct Pane {
    UINT id;
    QLabel* label;
  };
  std::vector<Pane> m_panes;
};
