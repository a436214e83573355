// Printing a view: the application's printer settings, the print and printer set-up dialogs,
// and the description of a print job that travels through the view's printing hooks.
//
// A job runs the hooks in this order: OnPreparePrinting (which normally calls
// DoPreparePrinting: the print dialog, or nothing for direct printing and preview), then with
// the printer's device context OnBeginPrinting, for each page OnPrepareDC and OnPrint, and
// last OnEndPrinting. A document that does not say how many pages it has prints one page.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/framework/Constants.h"
#include "platform/framework/Dc.h"
#include "platform/framework/Geometry.h"

class CDC;
class CView;
class CWnd;
class QPainter;
class QPrinter;

// The printer settings the application keeps for the whole run: the chosen printer, paper,
// orientation and resolution, shared by printer set-up, printing and print preview. Null
// before the Qt application exists.
QPrinter* AfxGetPrinter();

class CPrintDialog {
 public:
  // printSetupOnly: the printer set-up dialog (paper, orientation) instead of the print
  // dialog (printer, pages, copies).
  CPrintDialog(BOOL printSetupOnly, QPrinter* printer, CWnd* parent = nullptr);

  // IDOK once the user confirmed (the printer then holds the choices), IDCANCEL otherwise.
  int DoModal();
  QPrinter* GetPrinter() const { return m_pPrinter; }

  BOOL m_bPrintSetupOnly;
  // The pages the document offers; the print dialog keeps the choice within them.
  UINT m_nMinPage = 1;
  UINT m_nMaxPage = 0xFFFF;

 private:
  QPrinter* m_pPrinter;
  CWnd* m_pParentWnd;
};

// Off-screen runs and tests answer the print and set-up dialogs in place of the user: the
// handler may change the printer (output file, page range, ...) and returns IDOK or
// IDCANCEL. Returns the previous handler.
using AfxPrintDialogHandler = std::function<int(CPrintDialog& dialog)>;
AfxPrintDialogHandler AfxSetPrintDialogHandler(AfxPrintDialogHandler handler);

class CPrintInfo {
 public:
  // The page count of a document that has not said how long it is.
  static constexpr UINT kUnknownPageCount = 0xFFFF;

  CPrintInfo() = default;

  void SetMinPage(UINT page) { m_nMinPage = page; }
  void SetMaxPage(UINT page) { m_nMaxPage = page; }
  UINT GetMinPage() const { return m_nMinPage; }
  UINT GetMaxPage() const { return m_nMaxPage; }
  // The range the print dialog chose; the whole document otherwise.
  UINT GetFromPage() const { return m_nFromPage != 0 ? m_nFromPage : m_nMinPage; }
  UINT GetToPage() const { return m_nToPage != 0 ? m_nToPage : m_nMaxPage; }
  void SetFromTo(UINT from, UINT to) {
    m_nFromPage = from;
    m_nToPage = to;
  }

  BOOL m_bDirect = FALSE;   // no print dialog
  BOOL m_bPreview = FALSE;  // the pages go to the print preview
  // Cleared by OnPrepareDC to end the job before the current page.
  BOOL m_bContinuePrinting = TRUE;
  UINT m_nCurPage = 1;
  // Pages the preview shows side by side (1 or 2); 0 lets the preview choose.
  UINT m_nNumPreviewPages = 0;
  // The printable area of the page, in logical units, set before each OnPrint.
  CRect m_rectDraw;

 private:
  UINT m_nMinPage = 1;
  UINT m_nMaxPage = kUnknownPageCount;
  UINT m_nFromPage = 0;
  UINT m_nToPage = 0;
};

// The device context of a print job or of the print preview: it reports printing and owns
// its gdi context.
class CPrinterDC : public CDC {
 public:
  explicit CPrinterDC(HDC dc) {
    m_hDC = dc;
    m_owned = dc != nullptr;
    m_bPrinting = TRUE;
  }
};

namespace afx_detail {

// Puts one page of the job on dc: sets the current page and the default for whether it
// exists, asks the view's OnPrepareDC, and when the page is to be printed calls beforePrint
// (which may refuse the page) and then OnPrint. True when the page was printed.
bool PrintOnePage(CView* view, CDC* dc, CPrintInfo* info, UINT page,
                  const std::function<bool()>& beforePrint);

// The view's frame window (for routing and for parenting dialogs), or null.
CWnd* ParentFrameOf(CWnd* wnd);

}  // namespace afx_detail
