/*
 * Keeps one application-wide QPrinter, shows the print or page set-up dialog (or lets an installed
 * handler answer in its place), and runs a view's print job. CView::OnFilePrint asks the view's
 * OnPreparePrinting, which normally calls DoPreparePrinting to fix the page range in the
 * CPrintInfo. It then opens a QPainter on the shared printer, wraps it in a CPrinterDC, and walks
 * the range through PrintOnePage. PrintOnePage lets OnPrepareDC end the job before any page. A new
 * sheet is requested only between printed pages, so no blank sheet leads or trails the job.
 */
#include "platform/framework/Printing.h"

#include <algorithm>

#include <QApplication>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>

#include "platform/framework/Document.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/View.h"
#include "platform/framework/WinApp.h"
#include "platform/gdi/PrinterDC.h"

namespace {

constexpr const char* kNoPrinter = "No printer is available.";
constexpr const char* kPrinterNotStarted =
    "The printer could not be started; nothing was printed.";
constexpr const char* kPrinterStopped = "The printer stopped before the last page.";

// Owns the printer settings; parented to the Qt application so that they go with it.
class PrinterHolder : public QObject {
 public:
  explicit PrinterHolder(QObject* parent)
      : QObject(parent), printer(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}
  std::unique_ptr<QPrinter> printer;
};

// A function-local static is built on its first call, so the handler exists whenever it is first
// used, whatever the order of static initialisation.
AfxPrintDialogHandler& PrintDialogHandler() {
  static AfxPrintDialogHandler handler;
  return handler;
}

// The dialog's parent is the given window's widget, else the main window's widget, else null,
// which makes the dialog top-level.
QWidget* DialogParent(CWnd* parent) {
  if (parent && parent->GetWidget()) {
    return parent->GetWidget();
  }
  CWinApp* app = AfxGetApp();
  return app && app->m_pMainWnd ? app->m_pMainWnd->GetWidget() : nullptr;
}

}  // namespace

QPrinter* AfxGetPrinter() {
  // QPointer becomes null when the holder dies with qApp, so a later call under a new application
  // builds a fresh printer. Before qApp exists nothing is created and null is returned.
  static QPointer<PrinterHolder> holder;
  if (!holder && qApp) {
    holder = new PrinterHolder(qApp);
  }
  return holder ? holder->printer.get() : nullptr;
}

AfxPrintDialogHandler AfxSetPrintDialogHandler(AfxPrintDialogHandler handler) {
  // The moved-from static is overwritten at once; returning the old handler lets a caller restore
  // it afterwards.
  AfxPrintDialogHandler previous = std::move(PrintDialogHandler());
  PrintDialogHandler() = std::move(handler);
  return previous;
}

// ---- CPrintDialog

CPrintDialog::CPrintDialog(BOOL printSetupOnly, QPrinter* printer, CWnd* parent)
    : m_bPrintSetupOnly(printSetupOnly), m_pPrinter(printer), m_pParentWnd(parent) {}

// A null printer cancels without consulting the handler; an installed handler is used even when no
// Qt application exists.
int CPrintDialog::DoModal() {
  if (!m_pPrinter) {
    return IDCANCEL;
  }
  if (PrintDialogHandler()) {
    return PrintDialogHandler()(*this);
  }
  if (!qApp) {
    return IDCANCEL;
  }
  if (m_bPrintSetupOnly) {
    QPageSetupDialog dialog(m_pPrinter, DialogParent(m_pParentWnd));
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
  }
  QPrintDialog dialog(m_pPrinter, DialogParent(m_pParentWnd));
  dialog.setMinMax(static_cast<int>(m_nMinPage), static_cast<int>(m_nMaxPage));
  // The range choice is offered only when the document has more than one page; with the defaults 1
  // and 0xFFFF it is offered.
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, m_nMinPage != m_nMaxPage);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// ---- The print job

namespace afx_detail {

// The search starts at the parent, so a frame passed in is not returned for itself.
CWnd* ParentFrameOf(CWnd* wnd) {
  for (CWnd* w = wnd ? wnd->GetParent() : nullptr; w; w = w->GetParent()) {
    if (dynamic_cast<CFrameWnd*>(w)) {
      return w;
    }
  }
  return nullptr;
}

bool PrintOnePage(CView* view, CDC* dc, CPrintInfo* info, UINT page,
                  const std::function<bool()>& beforePrint) {
  info->m_nCurPage = page;
  // A document of unknown length has one page.
  info->m_bContinuePrinting =
      info->GetMaxPage() != CPrintInfo::kUnknownPageCount || page == 1 ? TRUE : FALSE;
  // For example, with an unknown length page 1 continues and page 2 stops; a page outside min..max
  // stops too. OnPrepareDC may still change the flag either way.
  if (page < info->GetMinPage() || page > info->GetMaxPage()) {
    info->m_bContinuePrinting = FALSE;
  }
  view->OnPrepareDC(dc, info);
  if (!info->m_bContinuePrinting) {
    return false;
  }
  // beforePrint runs only after OnPrepareDC accepted the page, so a page that will not print never
  // causes a new sheet.
  if (beforePrint && !beforePrint()) {
    return false;
  }
  // The device area is converted with the mapping OnPrepareDC just set, so m_rectDraw is in the
  // same units OnPrint draws in.
  CRect area(0, 0, dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES));
  POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
  dc->DPtoLP(corners, 2);
  info->m_rectDraw = CRect(corners[0].x, corners[0].y, corners[1].x, corners[1].y);
  view->OnPrint(dc, info);
  return true;
}

}  // namespace afx_detail

BOOL CView::DoPreparePrinting(CPrintInfo* info) {
  if (!info) {
    return FALSE;
  }
  QPrinter* printer = AfxGetPrinter();
  if (!printer) {
    AfxMessageBox(kNoPrinter, MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  if (info->m_bPreview || info->m_bDirect) {
    info->SetFromTo(info->GetMinPage(), info->GetMaxPage());
    return TRUE;
  }
  CPrintDialog dialog(FALSE, printer, afx_detail::ParentFrameOf(this));
  dialog.m_nMinPage = info->GetMinPage();
  dialog.m_nMaxPage = info->GetMaxPage();
  // Each job starts from the whole document; the dialog may narrow it.
  printer->setPrintRange(QPrinter::AllPages);
  // Clearing the range keeps the previous job's choice from showing up as this job's default.
  printer->setFromTo(0, 0);
  if (dialog.DoModal() != IDOK) {
    return FALSE;
  }
  // The chosen range is clamped to the document: with pages 1..10, a choice of 5..20 prints 5..10,
  // and a toPage below fromPage prints fromPage alone.
  if (printer->printRange() == QPrinter::PageRange && printer->fromPage() > 0) {
    const UINT from = std::max<UINT>(static_cast<UINT>(printer->fromPage()), info->GetMinPage());
    const UINT to = std::min<UINT>(static_cast<UINT>(std::max(printer->toPage(), printer->fromPage())),
                                   info->GetMaxPage());
    info->SetFromTo(from, to);
  } else {
    info->SetFromTo(info->GetMinPage(), info->GetMaxPage());
  }
  return TRUE;
}

void CView::OnFilePrint(UINT id) {
  CPrintInfo info;
  info.m_bDirect = id == ID_FILE_PRINT_DIRECT ? TRUE : FALSE;
  if (!OnPreparePrinting(&info)) {
    return;
  }
  QPrinter* printer = AfxGetPrinter();
  if (!printer) {
    AfxMessageBox(kNoPrinter, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (CDocument* doc = GetDocument()) {
    printer->setDocName(QString::fromUtf8(doc->GetTitle()));
  }
  QPainter painter;
  if (!painter.begin(printer)) {
    AfxMessageBox(kPrinterNotStarted, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // A null handle means no context could be built on the painter; the painter is ended before the
  // message.
  CPrinterDC dc(GdiCreatePrinterContext(&painter, *printer));
  if (!dc.GetSafeHdc()) {
    painter.end();
    AfxMessageBox(kPrinterNotStarted, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  OnBeginPrinting(&dc, &info);
  UINT printed = 0;
  bool stopped = false;
  // page != 0 ends the loop if ++page wraps past the largest UINT, and skips it when the range
  // starts at page 0.
  for (UINT page = info.GetFromPage(); page <= info.GetToPage() && page != 0; ++page) {
    const bool done = afx_detail::PrintOnePage(this, &dc, &info, page, [&] {
      // Every page after the first starts a new sheet.
      if (printed > 0 && !printer->newPage()) {
        // This flag separates a printer failure from OnPrepareDC ending the job; only the failure
        // is reported.
        stopped = true;
        return false;
      }
      return true;
    });
    if (!done) {
      break;
    }
    ++printed;
  }
  // The painter ends before OnEndPrinting, and the failure message comes after both.
  painter.end();
  OnEndPrinting(&dc, &info);
  if (stopped) {
    AfxMessageBox(kPrinterStopped, MB_OK | MB_ICONEXCLAMATION);
  }
}

// The result is not used because the shared printer itself holds the choices; without a printer
// DoModal just cancels.
void CWinApp::OnFilePrintSetup() {
  CPrintDialog dialog(TRUE, AfxGetPrinter(), m_pMainWnd);
  dialog.DoModal();
}
