/*
 * Opens a preview window that records each page of the view once into a QPicture, through a
 * printer context built on m_recorder, and caches the picture by page number. A null entry in the
 * cache marks a page that does not exist. PageArea paints the cached pictures, scaled, into the
 * slots that LayOutPages computes from Scale. Each toolbar handler returns at once while its
 * action is disabled, and UpdateCommands recomputes the enabled states after every change.
 * OnBeginPrinting runs in the constructor, and OnEndPrinting runs at most once, guarded by
 * m_ended. A static QPointer marks the open preview, so OnFilePrintPreview raises it instead of
 * opening a second one.
 */
#include "platform/framework/PrintPreview.h"

#include <algorithm>
#include <cmath>

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPrinter>
#include <QScrollArea>
#include <QToolBar>
#include <QVBoxLayout>

#include "platform/framework/FrameWnd.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/View.h"
#include "platform/framework/WinApp.h"
#include "platform/gdi/PrinterDC.h"

namespace {

constexpr int kGap = 16;      // screen pixels around and between pages
// How far the black shadow is offset below and to the right of each paper, in screen pixels.
constexpr int kShadow = 4;
// The lowest scale allowed, so a tiny or empty viewport never gives a zero or negative scale.
constexpr double kMinScale = 0.01;

QPointer<CPreviewWindow>& ActivePreview() {
  // QPointer clears itself when the window is deleted, so Active() never returns a deleted window.
  static QPointer<CPreviewWindow> active;
  return active;
}

}  // namespace

// The pages, drawn from their recordings over a grey desk.
class CPreviewWindow::PageArea : public QWidget {
 public:
  explicit PageArea(CPreviewWindow* owner) : m_owner(owner) {
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), QColor(128, 128, 128));
    const double scale = m_owner->Scale();
    for (const PageSlot& slot : m_owner->LayOutPages()) {
      const QPicture* page = m_owner->GetPage(slot.page);
      // A page that does not exist, such as the second of two past the last page, leaves only the
      // desk showing.
      if (!page) {
        continue;
      }
      // The shadow is filled first and the white paper over it, so only the shadow's right and
      // bottom strips stay visible.
      painter.fillRect(slot.paper.translated(kShadow, kShadow), Qt::black);
      painter.fillRect(slot.paper, Qt::white);
      painter.save();
      const QRect printable = m_owner->GetPrintableRect();
      // The steps run in this order: move to the slot's corner, scale printer pixels to the
      // screen, clip to the printable area in paper coordinates, then shift the origin to that
      // area. With an offset of (100,120) at scale 0.1, the recording starts 10,12 screen pixels
      // inside the paper.
      painter.translate(slot.paper.topLeft());
      painter.scale(scale, scale);
      painter.setClipRect(printable);
      painter.translate(printable.topLeft());
      painter.drawPicture(0, 0, *page);
      painter.restore();
    }
  }

 private:
  CPreviewWindow* m_owner;
};

CPreviewWindow::CPreviewWindow(CView* view, std::unique_ptr<CPrintInfo> info, QPrinter* printer,
                               QWidget* parent)
    : QWidget(parent, Qt::Window),
      m_pView(view),
      m_viewWidget(view ? view->GetWidget() : nullptr),
      m_pInfo(std::move(info)) {
  // With this attribute, close() gets the widget deleted, so the destructor follows every close.
  setAttribute(Qt::WA_DeleteOnClose);
  if (parent) {
    // With a parent the preview is window-modal, so the frame takes no input while the preview is
    // open.
    setWindowModality(Qt::WindowModal);
  }
  CWinApp* app = AfxGetApp();
  setWindowTitle(QString::fromUtf8(app ? app->m_strAppName : std::string()) +
                 QStringLiteral(" - Print Preview"));
  ActivePreview() = this;

  if (!m_pInfo) {
    m_pInfo = std::make_unique<CPrintInfo>();
    m_pInfo->m_bPreview = TRUE;
  }
  // Any page count other than 2 is treated as 1.
  m_nNumPages = m_pInfo->m_nNumPreviewPages == 2 ? 2 : 1;
  // The preview starts at the from-page but never before page 1, because GetPage never records
  // page 0.
  m_nCurrentPage = std::max<UINT>(m_pInfo->GetFromPage(), 1);
  if (printer) {
    // The context is given m_recorder, the painter that GetPage begins on each new picture.
    m_pDC = std::make_unique<CPrinterDC>(GdiCreatePrinterContext(&m_recorder, *printer));
  }
  if (m_pDC && m_pDC->GetSafeHdc()) {
    m_paper = QSize(m_pDC->GetDeviceCaps(PHYSICALWIDTH), m_pDC->GetDeviceCaps(PHYSICALHEIGHT));
    m_printable = QRect(m_pDC->GetDeviceCaps(PHYSICALOFFSETX), m_pDC->GetDeviceCaps(PHYSICALOFFSETY),
                        m_pDC->GetDeviceCaps(HORZRES), m_pDC->GetDeviceCaps(VERTRES));
  }
  // Without a paper size the printable area's size stands in. When there is no context both are
  // empty, and Scale returns kMinScale.
  if (m_paper.isEmpty()) {
    m_paper = m_printable.size();
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* toolBar = new QToolBar(this);
  toolBar->setFocusPolicy(Qt::NoFocus);
  struct Button {
    Command command;
    const char* text;
    void (CPreviewWindow::*handler)();
  };
  // The toolbar shows the buttons in this order. m_actions is indexed by Command, so each command
  // must appear exactly once or UpdateCommands reads a null action.
  static constexpr Button kButtons[] = {
      {Print, "Print...", &CPreviewWindow::OnPrint},
      {NextPage, "Next Page", &CPreviewWindow::OnNextPage},
      {PreviousPage, "Previous Page", &CPreviewWindow::OnPreviousPage},
      {NumPages, "Two Page", &CPreviewWindow::OnNumPages},
      {ZoomIn, "Zoom In", &CPreviewWindow::OnZoomIn},
      {ZoomOut, "Zoom Out", &CPreviewWindow::OnZoomOut},
      {Close, "Close", &CPreviewWindow::OnClose},
  };
  for (const Button& button : kButtons) {
    QAction* action = toolBar->addAction(QString::fromUtf8(button.text));
    const auto handler = button.handler;
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    m_actions[button.command] = action;
  }
  layout->addWidget(toolBar);
  m_scroll = new QScrollArea(this);
  m_area = new PageArea(this);
  m_scroll->setWidget(m_area);
  // At zoom 0 the page area follows the viewport's size; Relayout switches this off when zoomed.
  m_scroll->setWidgetResizable(true);
  m_scroll->setAlignment(Qt::AlignCenter);
  layout->addWidget(m_scroll, 1);
  // The scroll area would take Page Up and Page Down for scrolling; they turn pages here.
  m_scroll->installEventFilter(this);
  // The filter sits on both the scroll area and its viewport, because either one may hold the
  // focus when a key is pressed.
  m_scroll->viewport()->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);

  if (m_viewWidget) {
    // A view that goes away takes its preview with it.
    connect(m_viewWidget, &QObject::destroyed, this, [this] {
      // m_ended is set before close(), so closeEvent does not run OnClose and call OnEndPrinting
      // on a view that is being destroyed.
      m_ended = true;
      m_pDC.reset();
      close();
    });
  }
  if (parent) {
    resize(parent->size());
  } else {
    resize(800, 600);
  }
  if (m_pView && m_pDC) {
    // OnBeginPrinting runs only when there is a context; every OnEndPrinting call also requires
    // m_pDC, so the two calls stay paired.
    m_pView->OnBeginPrinting(m_pDC.get(), m_pInfo.get());
  }
  // This already records a page, because NextPage's state asks whether the page after those shown
  // exists.
  UpdateCommands();
}

CPreviewWindow::~CPreviewWindow() {
  // This path is reached only when no close ended the preview first and the view is still alive.
  if (!m_ended && m_viewWidget && m_pView && m_pDC) {
    m_pView->OnEndPrinting(m_pDC.get(), m_pInfo.get());
  }
  m_ended = true;
  // The painter is ended before the context that uses it is destroyed.
  if (m_recorder.isActive()) {
    m_recorder.end();
  }
  m_pDC.reset();
  if (ActivePreview() == this) {
    ActivePreview() = nullptr;
  }
}

CPreviewWindow* CPreviewWindow::Active() {
  return ActivePreview().data();
}

const QPicture* CPreviewWindow::GetPage(UINT page) {
  auto found = m_pages.find(page);
  if (found != m_pages.end()) {
    return found->second.get();
  }
  // Pages already cached are still returned after the preview ends, but nothing new is recorded
  // then. Page 0 is never recorded.
  if (m_ended || !m_viewWidget || !m_pView || !m_pDC || !m_pDC->GetSafeHdc() || page == 0) {
    return nullptr;
  }
  auto picture = std::make_unique<QPicture>();
  // When begin fails nothing is cached, so the page is tried again on the next call.
  if (!m_recorder.begin(picture.get())) {
    return nullptr;
  }
  const bool printed = afx_detail::PrintOnePage(m_pView, m_pDC.get(), m_pInfo.get(), page, {});
  m_recorder.end();
  auto& slot = m_pages[page];
  // A page that PrintOnePage could not print is cached as null, so it is not asked for again.
  slot = printed ? std::move(picture) : nullptr;
  return slot.get();
}

bool CPreviewWindow::PageExists(UINT page) {
  return GetPage(page) != nullptr;
}

double CPreviewWindow::Scale() const {
  if (m_paper.isEmpty() || !m_scroll) {
    return kMinScale;
  }
  const QSize view = m_scroll->viewport()->size();
  const int n = m_nZoom == 0 ? m_nNumPages : 1;
  // For a viewport of 800x600, two pages and paper of 5000x6600: across is (800-48)/10000 = 0.0752
  // and down is (600-32)/6600 = 0.086, so fit is 0.0752. Zoom 1 gives 0.1504 and zoom 2 gives
  // 0.3008.
  const double across = (view.width() - (n + 1) * kGap) / (static_cast<double>(n) * m_paper.width());
  const double down = (view.height() - 2 * kGap) / static_cast<double>(m_paper.height());
  const double fit = std::max(std::min(across, down), kMinScale);
  return fit * std::pow(2.0, m_nZoom);
}

std::vector<CPreviewWindow::PageSlot> CPreviewWindow::LayOutPages() const {
  std::vector<PageSlot> placed;
  if (!m_area) {
    return placed;
  }
  const double scale = Scale();
  const QSize paper(static_cast<int>(m_paper.width() * scale), static_cast<int>(m_paper.height() * scale));
  const int n = GetPagesShown();
  const int total = n * paper.width() + (n - 1) * kGap;
  // The pages are centred but never closer than kGap to the top-left edge, so a zoomed page wider
  // than the area starts at kGap.
  const int left = std::max(kGap, (m_area->width() - total) / 2);
  const int top = std::max(kGap, (m_area->height() - paper.height()) / 2);
  for (int i = 0; i < n; ++i) {
    // Slot i shows page m_nCurrentPage + i.
    placed.push_back(PageSlot{m_nCurrentPage + static_cast<UINT>(i),
                             QRect(QPoint(left + i * (paper.width() + kGap), top), paper)});
  }
  return placed;
}

QWidget* CPreviewWindow::GetPageArea() const {
  return m_area;
}

void CPreviewWindow::UpdateCommands() {
  const bool live = !m_ended && m_viewWidget;
  const int shown = GetPagesShown();
  m_actions[Print]->setEnabled(live);
  // Next is enabled only while the page after those shown exists. With pages 3 and 4 shown, page 5
  // is recorded to find out.
  m_actions[NextPage]->setEnabled(live && PageExists(m_nCurrentPage + static_cast<UINT>(shown)));
  // Previous stops at the print info's minimum page, or at 1 when that minimum is 0.
  m_actions[PreviousPage]->setEnabled(live && m_nCurrentPage > std::max<UINT>(m_pInfo->GetMinPage(), 1));
  m_actions[NumPages]->setText(m_nNumPages == 1 ? QStringLiteral("Two Page") : QStringLiteral("One Page"));
  // Zoomed in, one page is shown whatever the setting.
  m_actions[NumPages]->setEnabled(live && m_nZoom == 0);
  m_actions[ZoomIn]->setEnabled(live && m_nZoom < kMaxZoom);
  m_actions[ZoomOut]->setEnabled(live && m_nZoom > 0);
  // Close stays enabled after the preview has ended, so the window can always be dismissed.
  m_actions[Close]->setEnabled(true);
}

void CPreviewWindow::Relayout() {
  if (!m_scroll || !m_area) {
    return;
  }
  if (m_nZoom == 0) {
    m_scroll->setWidgetResizable(true);
  } else {
    m_scroll->setWidgetResizable(false);
    const double scale = Scale();
    const QSize content(static_cast<int>(m_paper.width() * scale) + 2 * kGap,
                        static_cast<int>(m_paper.height() * scale) + 2 * kGap);
    // When zoomed, the area has the size of one scaled page plus gaps, and never less than the
    // viewport, so small pages stay centred.
    m_area->resize(content.expandedTo(m_scroll->viewport()->size()));
  }
  m_area->update();
}

void CPreviewWindow::OnNextPage() {
  if (!m_actions[NextPage]->isEnabled()) {
    return;
  }
  // No upper bound is checked here, because the enabled state already proved the next page exists.
  ++m_nCurrentPage;
  UpdateCommands();
  m_area->update();
}

void CPreviewWindow::OnPreviousPage() {
  if (!m_actions[PreviousPage]->isEnabled()) {
    return;
  }
  --m_nCurrentPage;
  UpdateCommands();
  m_area->update();
}

void CPreviewWindow::OnNumPages() {
  if (!m_actions[NumPages]->isEnabled()) {
    return;
  }
  m_nNumPages = m_nNumPages == 1 ? 2 : 1;
  // The choice is the application's from now on; its profile keeps it for the next run.
  if (CWinApp* app = AfxGetApp()) {
    // The choice is written to the application, so the next preview starts with it.
    app->m_nNumPreviewPages = static_cast<UINT>(m_nNumPages);
  }
  UpdateCommands();
  Relayout();
}

void CPreviewWindow::OnZoomIn() {
  if (!m_actions[ZoomIn]->isEnabled()) {
    return;
  }
  ++m_nZoom;
  UpdateCommands();
  Relayout();
}

void CPreviewWindow::OnZoomOut() {
  if (!m_actions[ZoomOut]->isEnabled()) {
    return;
  }
  --m_nZoom;
  UpdateCommands();
  Relayout();
}

void CPreviewWindow::OnPrint() {
  if (!m_actions[Print]->isEnabled()) {
    return;
  }
  // The view is taken before OnClose ends the preview; it is null when the view's widget is
  // already gone.
  CView* view = m_viewWidget ? m_pView : nullptr;
  OnClose();
  if (!view) {
    return;
  }
  // As if the print button of the frame had been pressed, enabled state and all.
  if (auto* frame = dynamic_cast<CFrameWnd*>(afx_detail::ParentFrameOf(view))) {
    // Routing through the frame's OnCommand prints only if the command is enabled along the
    // frame's route.
    frame->OnCommand(ID_FILE_PRINT);
  } else {
    view->OnFilePrint(ID_FILE_PRINT);
  }
}

void CPreviewWindow::OnClose() {
  // m_ended makes sure OnEndPrinting runs at most once across OnClose, closeEvent and the
  // destructor.
  if (!m_ended) {
    m_ended = true;
    if (m_viewWidget && m_pView && m_pDC) {
      m_pView->OnEndPrinting(m_pDC.get(), m_pInfo.get());
    }
    m_pDC.reset();
  }
  if (ActivePreview() == this) {
    ActivePreview() = nullptr;
  }
  // After ending, every button except Close is disabled.
  UpdateCommands();
  close();
}

void CPreviewWindow::closeEvent(QCloseEvent* event) {
  // A close from the title bar ends the preview the same way; OnClose's own close() arrives with
  // m_ended already set.
  if (!m_ended) {
    OnClose();
  }
  event->accept();
}

bool CPreviewWindow::HandleKey(int key) {
  switch (key) {
    case Qt::Key_PageDown:
      OnNextPage();
      return true;
    case Qt::Key_PageUp:
      OnPreviousPage();
      return true;
    case Qt::Key_Escape:
      OnClose();
      return true;
    default:
      return false;
  }
}

void CPreviewWindow::keyPressEvent(QKeyEvent* event) {
  // Only unmodified keys turn pages or close the window; keys such as Ctrl+Page Down go on to
  // QWidget.
  if (event->modifiers() == Qt::NoModifier && HandleKey(event->key())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool CPreviewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() == Qt::NoModifier && HandleKey(key->key())) {
      // Returning true keeps the scroll area from scrolling on Page Up and Page Down.
      return true;
    }
  } else if (event->type() == QEvent::Resize && m_scroll && watched == m_scroll->viewport() &&
             m_nZoom != 0) {
    Relayout();
  }
  return QWidget::eventFilter(watched, event);
}

// ---- The view's preview command

void CView::OnFilePrintPreview() {
  // Only one preview is open at a time; a second request brings the open one to the front.
  if (CPreviewWindow* open = CPreviewWindow::Active()) {
    open->raise();
    open->activateWindow();
    return;
  }
  auto info = std::make_unique<CPrintInfo>();
  info->m_bPreview = TRUE;
  if (CWinApp* app = AfxGetApp()) {
    info->m_nNumPreviewPages = app->m_nNumPreviewPages;
  }
  // OnPreparePrinting can refuse, and then no preview opens.
  if (!OnPreparePrinting(info.get())) {
    return;
  }
  QPrinter* printer = AfxGetPrinter();
  if (!printer) {
    AfxMessageBox("No printer is available.", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  CWnd* frame = afx_detail::ParentFrameOf(this);
  auto* preview =
      new CPreviewWindow(this, std::move(info), printer, frame ? frame->GetWidget() : nullptr);
  preview->show();
}
