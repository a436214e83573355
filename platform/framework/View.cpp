#include "platform/framework/View.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>

#include "platform/framework/Dc.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/WidgetBridge.h"

// The view's window: a scroll area whose viewport is the client area. Painting shows the
// view's surface; everything else goes to the view's handlers.
class ViewWidget : public afx_detail::BridgeWidget<QAbstractScrollArea> {
 public:
  ViewWidget(CView* owner, QWidget* parent)
      : afx_detail::BridgeWidget<QAbstractScrollArea>(owner, parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
  }

  CView* View() const { return static_cast<CView*>(m_owner); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    // A window moved to a screen of another pixel density gets a new surface and a new
    // layout, from the event loop rather than from inside a paint.
    if (viewport()->devicePixelRatioF() != m_lastRatio && m_lastRatio != 0) {
      QPointer<ViewWidget> self(this);
      QMetaObject::invokeMethod(
          this, [self] { if (self) self->CheckClientSize(); }, Qt::QueuedConnection);
    }
    QPainter painter(viewport());
    const QImage& surface = m_owner ? m_owner->GetSurface() : QImage();
    if (surface.isNull()) {
      painter.fillRect(event->rect(), Qt::white);
      return;
    }
    // The surface's pixels for the rectangle: one to one when the screen has the surface's
    // pixel ratio.
    const qreal ratio = surface.devicePixelRatio();
    const QRectF rect(event->rect());
    painter.drawImage(rect, surface,
                      QRectF(rect.topLeft() * ratio, rect.size() * ratio));
    // Parts of the viewport the surface does not cover yet (during a resize).
    const QRect covered(QPoint(0, 0), (QSizeF(surface.size()) / ratio).toSize());
    const QRegion rest = QRegion(event->rect()) - QRegion(covered);
    for (const QRect& r : rest) {
      painter.fillRect(r, Qt::white);
    }
  }
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    CheckClientSize();
  }
  void showEvent(QShowEvent* event) override {
    QAbstractScrollArea::showEvent(event);
    CheckClientSize();
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && m_owner) {
      const QPoint p = event->position().toPoint();
      m_owner->OnLButtonDown(afx_detail::MouseFlags(event), CPoint(p.x(), p.y()));
    }
  }
  void keyPressEvent(QKeyEvent* event) override {
    // Keys are commands (accelerators); the scroll area's own key scrolling is not used.
    event->ignore();
  }
  void scrollContentsBy(int /*dx*/, int /*dy*/) override {
    if (CView* view = m_owner ? View() : nullptr) {
      view->OnScrollBarsMoved();
    }
  }

 private:
  void CheckClientSize() {
    if (!m_owner) {
      return;
    }
    const QSize size = viewport()->size();
    const qreal ratio = viewport()->devicePixelRatioF();
    if (size == m_lastClientSize && ratio == m_lastRatio) {
      return;
    }
    m_lastClientSize = size;
    m_lastRatio = ratio;
    m_owner->ClientResized();
    // The view lays itself out again for the new density too (its extent is in units but
    // may follow the pixels).
    m_owner->OnSize(SIZE_RESTORED, size.width(), size.height());
  }

  QSize m_lastClientSize{-1, -1};
  qreal m_lastRatio = 0;
};

// ---- CView

IMPLEMENT_DYNAMIC(CView, CWnd)
IMPLEMENT_DYNAMIC(CScrollView, CView)

CView::CView() = default;

CView::~CView() {
  if (m_pDocument) {
    m_pDocument->RemoveView(this);
  }
}

BOOL CView::Create(CWnd* parent, UINT id, CCreateContext* context) {
  if (IsWindow()) {
    return FALSE;
  }
  auto* widget = new ViewWidget(this, parent ? parent->GetWidget() : nullptr);
  AttachWidget(widget, parent, id);
  if (context && context->m_pCurrentDoc) {
    context->m_pCurrentDoc->AddView(this);
  }
  return TRUE;
}

QAbstractScrollArea* CView::GetScrollArea() const {
  return qobject_cast<QAbstractScrollArea*>(GetWidget());
}

QWidget* CView::GetClientWidget() const {
  QAbstractScrollArea* area = GetScrollArea();
  return area ? area->viewport() : nullptr;
}

void CView::OnInitialUpdate() {
  OnUpdate(nullptr, 0, nullptr);
}

void CView::OnUpdate(CView* /*sender*/, LPARAM /*hint*/, CObject* /*hintObject*/) {
  Invalidate(TRUE);
}

void CView::OnPaint() {
  CPaintDC dc(this);
  if (dc.GetSafeHdc() == nullptr) {
    return;
  }
  OnPrepareDC(&dc);
  OnDraw(&dc);
}

void CView::OnPrepareDC(CDC* /*dc*/, CPrintInfo* /*info*/) {}

void CView::OnActivateView(BOOL /*activate*/, CView* /*activateView*/, CView* /*deactiveView*/) {}

BOOL CView::OnPreparePrinting(CPrintInfo* /*info*/) {
  return FALSE;
}
void CView::OnBeginPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {}
void CView::OnEndPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {}
void CView::OnPrint(CDC* dc, CPrintInfo* /*info*/) {
  OnDraw(dc);
}

void CView::PostNcDestroy() {
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent()); frame && frame->GetActiveView() == this) {
    frame->SetActiveView(nullptr);
  }
  if (m_pDocument) {
    m_pDocument->RemoveView(this);
  }
  delete this;
}

// ---- CScrollView

const CSize CScrollView::sizeDefault(-1, -1);

CScrollView::CScrollView() = default;
CScrollView::~CScrollView() = default;

void CScrollView::SetScrollSizes(int mapMode, CSize total, const CSize& page, const CSize& line) {
  m_nMapMode = mapMode;
  m_totalLog = CSize(std::max<LONG>(total.cx, 0), std::max<LONG>(total.cy, 0));
  m_pageDev = page == sizeDefault ? CSize(m_totalLog.cx / 10, m_totalLog.cy / 10) : page;
  m_lineDev = line == sizeDefault ? CSize(m_pageDev.cx / 10, m_pageDev.cy / 10) : line;
  UpdateBars();
}

void CScrollView::UpdateBars() {
  QAbstractScrollArea* area = GetScrollArea();
  if (!area || m_updatingBars) {
    // A bar shown or hidden below resizes the client; the view lays itself out again from
    // OnSize, and the bars are settled once, by the outermost call.
    return;
  }
  m_updatingBars = true;
  // Which bars are needed is decided here, never by the scroll area: a bar that Qt showed
  // on its own resizes the client, and a view whose extent follows its client width would
  // lay itself out again for ever. Decisions start from the client without bars; within one
  // update a bar may then only be added, so the rounds end.
  const int barWidth = area->verticalScrollBar()->sizeHint().width();
  const int barHeight = area->horizontalScrollBar()->sizeHint().height();
  bool needH = false;
  bool needV = false;
  for (int round = 0; round < 4; ++round) {
    const CSize total = m_totalLog;
    const QSize room = area->contentsRect().size();
    bool h = total.cx > room.width() || (round > 0 && needH);
    bool v = total.cy > room.height() || (round > 0 && needV);
    // One bar narrows the other way, which may then call for the second bar.
    v = v || (h && total.cy > room.height() - barHeight);
    h = h || (v && total.cx > room.width() - barWidth);
    v = v || (h && total.cy > room.height() - barHeight);
    needH = h;
    needV = v;
    const auto policy = [](bool on) { return on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff; };
    if (area->horizontalScrollBarPolicy() != policy(needH)) {
      area->setHorizontalScrollBarPolicy(policy(needH));
    }
    if (area->verticalScrollBarPolicy() != policy(needV)) {
      area->setVerticalScrollBarPolicy(policy(needV));
    }
    // The view may have changed its extent from OnSize meanwhile: decide again.
    if (m_totalLog == total) {
      break;
    }
  }
  const QSize client = area->viewport()->size();
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  h->setRange(0, std::max(0, m_totalLog.cx - client.width()));
  v->setRange(0, std::max(0, m_totalLog.cy - client.height()));
  h->setPageStep(std::max<LONG>(1, m_pageDev.cx));
  v->setPageStep(std::max<LONG>(1, m_pageDev.cy));
  h->setSingleStep(std::max<LONG>(1, m_lineDev.cx));
  v->setSingleStep(std::max<LONG>(1, m_lineDev.cy));
  m_updatingBars = false;
  OnScrollBarsMoved();
}

CPoint CScrollView::GetScrollPosition() const {
  QAbstractScrollArea* area = GetScrollArea();
  if (!area) {
    return CPoint();
  }
  return CPoint(area->horizontalScrollBar()->value(), area->verticalScrollBar()->value());
}

CSize CScrollView::GetScrollLimit() const {
  QAbstractScrollArea* area = GetScrollArea();
  if (!area) {
    return CSize();
  }
  return CSize(area->horizontalScrollBar()->maximum(), area->verticalScrollBar()->maximum());
}

bool CScrollView::IsScrollBarVisible(bool horizontal) const {
  QAbstractScrollArea* area = GetScrollArea();
  if (!area) {
    return false;
  }
  QScrollBar* bar = horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
  return bar->isVisibleTo(area) && bar->maximum() > 0;
}

void CScrollView::ScrollToPosition(CPoint pt) {
  QAbstractScrollArea* area = GetScrollArea();
  if (!area) {
    return;
  }
  // QScrollBar keeps the value inside its range.
  area->horizontalScrollBar()->setValue(pt.x);
  area->verticalScrollBar()->setValue(pt.y);
  OnScrollBarsMoved();
}

void CScrollView::OnScrollBarsMoved() {
  const CPoint position = GetScrollPosition();
  if (position == m_lastPosition) {
    return;
  }
  const int dx = m_lastPosition.x - position.x;
  const int dy = m_lastPosition.y - position.y;
  m_lastPosition = position;
  ScrollWindow(dx, dy);
}

void CScrollView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  // On the screen the scroll position moves the logical area; a printed page does not scroll.
  if (dc && !dc->IsPrinting()) {
    const CPoint position = GetScrollPosition();
    dc->SetViewportOrg(-position.x, -position.y);
  }
  CView::OnPrepareDC(dc, info);
}

void CScrollView::OnSize(UINT type, int cx, int cy) {
  CView::OnSize(type, cx, cy);
  if (m_nMapMode != 0) {
    UpdateBars();
  }
}
