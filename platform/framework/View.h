// Views: the client of a frame, showing a document. CScrollView adds a scrolled logical
// area larger than the window, with scroll bars shown while they are needed.
#pragma once

#include "platform/framework/Document.h"
#include "platform/framework/Wnd.h"

class CDC;
class CPrintInfo;
class QAbstractScrollArea;
struct CCreateContext;

class CView : public CWnd {
  DECLARE_DYNAMIC(CView)

 public:
  static constexpr CmdOwner kCommandOwner = CmdOwner::View;

  CView();
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  // Makes the view's window inside parent and joins the context's document.
  virtual BOOL Create(CWnd* parent, UINT id, CCreateContext* context);
  QWidget* GetClientWidget() const override;
  QAbstractScrollArea* GetScrollArea() const;

  // Runs once per document (re)load: the base calls OnUpdate.
  virtual void OnInitialUpdate();
  // The document changed: the base invalidates the whole view with erasing.
  virtual void OnUpdate(CView* sender, LPARAM hint, CObject* hintObject);
  virtual void OnDraw(CDC* dc) = 0;
  // Paints through OnPrepareDC and OnDraw, on a context clipped to the invalidated region.
  void OnPaint() override;
  virtual void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr);
  virtual void OnActivateView(BOOL activate, CView* activateView, CView* deactiveView);

  // Printing hooks (platform/framework/Printing.h); the base prepares nothing and refuses to
  // print. A view that prints calls DoPreparePrinting from OnPreparePrinting.
  virtual BOOL OnPreparePrinting(CPrintInfo* info);
  virtual void OnBeginPrinting(CDC* dc, CPrintInfo* info);
  virtual void OnEndPrinting(CDC* dc, CPrintInfo* info);
  virtual void OnPrint(CDC* dc, CPrintInfo* info);
  // The print dialog (none for previews and for direct printing); false when cancelled.
  BOOL DoPreparePrinting(CPrintInfo* info);
  // ID_FILE_PRINT asks through the print dialog; ID_FILE_PRINT_DIRECT prints at once.
  void OnFilePrint(UINT id = ID_FILE_PRINT);
  // Opens the print preview window (platform/framework/PrintPreview.h).
  void OnFilePrintPreview();

 protected:
  void PostNcDestroy() override;
  virtual void OnScrollBarsMoved() {}

 private:
  friend class CDocument;
  friend class ViewWidget;
  CDocument* m_pDocument = nullptr;
};

class CScrollView : public CView {
  DECLARE_DYNAMIC(CScrollView)

 public:
  static constexpr int MM_TEXT = 1;
  static const CSize sizeDefault;

  CScrollView();
  ~CScrollView() override;

  // Logical area total, scrolled by page and line (sizeDefault: a tenth of total for a page,
  // a tenth of the page for a line). The scroll position is kept inside the new range.
  void SetScrollSizes(int mapMode, CSize total, const CSize& page = sizeDefault,
                      const CSize& line = sizeDefault);
  CPoint GetScrollPosition() const;
  // Scrolls to pt, limited to the range in force.
  void ScrollToPosition(CPoint pt);
  CSize GetTotalSize() const { return m_totalLog; }
  CSize GetPageSize() const { return m_pageDev; }
  CSize GetLineSize() const { return m_lineDev; }
  int GetMapMode() const { return m_nMapMode; }
  // The scroll range in force: positions go from 0 to these values.
  CSize GetScrollLimit() const;
  bool IsScrollBarVisible(bool horizontal) const;

  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnSize(UINT type, int cx, int cy) override;

 protected:
  void OnScrollBarsMoved() override;
  void UpdateBars();

 private:
  int m_nMapMode = 0;
  CSize m_totalLog;
  CSize m_pageDev;
  CSize m_lineDev;
  CPoint m_lastPosition;
  bool m_updatingBars = false;
};
