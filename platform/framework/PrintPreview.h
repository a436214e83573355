// Print preview: a window of its own showing the view's pages as the printer would get
// them, one or two side by side, with a toolbar (Print, Next Page, Previous Page, One Page /
// Two Page, Zoom In, Zoom Out, Close) and keys (Page Down, Page Up, Esc).
//
// The pages are drawn through the view's printing hooks on a context that reports printing
// and the printer's resolution and printable area; each page is recorded once and shown at
// any zoom from the recording. OnBeginPrinting runs when the window opens and OnEndPrinting
// when it closes. The number of pages shown side by side starts from the application's
// preview page count (kept in the per-user profile) and a change is stored back there.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QPainter>
#include <QPicture>
#include <QPointer>
#include <QWidget>

#include "platform/framework/Printing.h"

class QAction;
class QPrinter;
class QScrollArea;
class CView;

class CPreviewWindow : public QWidget {
 public:
  enum Command { Print, NextPage, PreviousPage, NumPages, ZoomIn, ZoomOut, Close, kCommandCount };
  static constexpr int kMaxZoom = 2;

  // Starts a preview of view's pages on printer's paper; info has been through
  // OnPreparePrinting. Shown by the caller.
  CPreviewWindow(CView* view, std::unique_ptr<CPrintInfo> info, QPrinter* printer,
                 QWidget* parent);
  ~CPreviewWindow() override;

  // The preview window that is open, or null.
  static CPreviewWindow* Active();

  // The toolbar's commands; each does nothing while its button is disabled.
  void OnNextPage();
  void OnPreviousPage();
  void OnNumPages();
  void OnZoomIn();
  void OnZoomOut();
  // Closes the preview and prints through the frame's print command (with its dialog).
  void OnPrint();
  // Ends the preview: OnEndPrinting, the page count kept, the window goes.
  void OnClose();

  QAction* GetAction(Command command) const { return m_actions[command]; }
  UINT GetCurrentPage() const { return m_nCurrentPage; }
  // Pages side by side when not zoomed: 1 or 2.
  int GetNumPages() const { return m_nNumPages; }
  // 0: the pages fit the window; 1 and 2: larger, one page at a time.
  int GetZoom() const { return m_nZoom; }
  // Pages shown now (the second of two may not exist).
  int GetPagesShown() const { return m_nZoom == 0 ? m_nNumPages : 1; }
  bool PageExists(UINT page);
  // The page as recorded from the view, or null when it does not exist.
  const QPicture* GetPage(UINT page);
  // Paper and printable area of the printer, in printer pixels.
  QSize GetPaperSize() const { return m_paper; }
  QRect GetPrintableRect() const { return m_printable; }
  // Where each shown page's paper lies in the page area, and the scale from printer pixels
  // to the screen.
  struct PageSlot {
    UINT page;
    QRect paper;
  };
  std::vector<PageSlot> LayOutPages() const;
  double Scale() const;
  QWidget* GetPageArea() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class PageArea;
  bool HandleKey(int key);
  void UpdateCommands();
  void Relayout();

  CView* m_pView;
  QPointer<QWidget> m_viewWidget;  // null once the view is gone
  std::unique_ptr<CPrintInfo> m_pInfo;
  QPainter m_recorder;
  std::unique_ptr<CPrinterDC> m_pDC;
  std::map<UINT, std::unique_ptr<QPicture>> m_pages;  // null: the page does not exist
  QSize m_paper;
  QRect m_printable;
  UINT m_nCurrentPage = 1;
  int m_nNumPages = 1;
  int m_nZoom = 0;
  bool m_ended = false;
  QScrollArea* m_scroll = nullptr;
  PageArea* m_area = nullptr;
  QAction* m_actions[kCommandCount] = {};
};
