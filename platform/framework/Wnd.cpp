/*
 * Ties each CWnd to a Qt widget and draws it through an off-screen image surface sized in device
 * pixels. Invalidation adds rectangles to a region and posts one low-priority event to a
 * PaintAgent that is a child of the widget. That event calls DeliverPaint, which runs OnPaint over
 * the region and asks Qt to show the surface. A set of live windows guards handle lookups, and a
 * set of windows with pending regions answers AfxAnyPaintPending. Timers map caller ids to Qt
 * timer ids, and DestroyWindow releases children, timers, paint state and the widget in turn.
 */
#include "platform/framework/Wnd.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include "platform/framework/Dc.h"
#include "platform/framework/WidgetBridge.h"

namespace {

constexpr const char* kOwnerProperty = "afxWnd";
const QEvent::Type kPaintEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Windows with an invalidated region. Paint requests are posted at low priority, after
// input and timers, so that a burst of invalidations ends in one paint.
std::set<CWnd*>& PendingPaints() {
  static std::set<CWnd*> pending;
  return pending;
}

class PaintAgent : public QObject {
 public:
  PaintAgent(CWnd* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
  void Forget() { m_owner = nullptr; }

 protected:
  // The paint event is consumed even after Forget, so a request still queued for a gone window
  // does nothing.
  bool event(QEvent* event) override {
    if (event->type() == kPaintEventType) {
      if (m_owner) {
        m_owner->DeliverPaint();
      }
      return true;
    }
    return QObject::event(event);
  }

 private:
  CWnd* m_owner;
};

// Rounded up, so that the pixels cover every unit.
QSize PixelSize(QSize units, qreal ratio) {
  if (ratio == 1.0) {
    return units;
  }
  // The epsilon keeps float noise from adding a pixel: 100 units at ratio 1.5 give 150, while 101
  // units give ceil(151.5), which is 152.
  return QSize(static_cast<int>(std::ceil(units.width() * ratio - 1e-6)),
               static_cast<int>(std::ceil(units.height() * ratio - 1e-6)));
}

std::set<CWnd*>& LiveWindows() {
  static std::set<CWnd*> live;
  return live;
}

// gdi's GetDC and ReleaseDC for window handles: a context over the window's surface.
HDC GetWindowContext(HWND hwnd) {
  // FromHandle rejects handles of destroyed or never-attached windows, so a stale handle gets a
  // null context.
  CWnd* wnd = CWnd::FromHandle(hwnd);
  if (!wnd) {
    return nullptr;
  }
  wnd->EnsureSurface();
  return GdiCreateWindowContext(&wnd->GetSurface(), nullptr);
}

int ReleaseWindowContext(HWND hwnd, HDC dc) {
  // The widget is asked to repaint so that what was drawn through the context reaches the screen.
  const BOOL deleted = DeleteDC(dc);
  if (CWnd* wnd = CWnd::FromHandle(hwnd)) {
    wnd->RefreshScreen();
  }
  return deleted ? 1 : 0;
}

}  // namespace

CWnd* CWnd::FromHandle(HWND hwnd) {
  // A handle is the CWnd pointer itself; it is returned only while it is in the live set and the
  // window reports that it exists.
  auto* wnd = static_cast<CWnd*>(hwnd);
  return wnd && LiveWindows().count(wnd) && wnd->IsWindow() ? wnd : nullptr;
}

bool AfxAnyPaintPending() {
  // A window whose client is hidden keeps its region but does not count as pending.
  for (CWnd* wnd : PendingPaints()) {
    QWidget* client = wnd->GetClientWidget();
    if (client && client->isVisible()) {
      return true;
    }
  }
  return false;
}

namespace afx_detail {

UINT MouseFlags(const QMouseEvent* event) {
  UINT flags = 0;
  if (event->buttons() & Qt::LeftButton) {
    flags |= MK_LBUTTON;
  }
  if (event->buttons() & Qt::RightButton) {
    flags |= MK_RBUTTON;
  }
  if (event->modifiers() & Qt::ShiftModifier) {
    flags |= MK_SHIFT;
  }
  if (event->modifiers() & Qt::ControlModifier) {
    flags |= MK_CONTROL;
  }
  return flags;
}

}  // namespace afx_detail

IMPLEMENT_DYNAMIC(CWnd, CObject)

CWnd::CWnd() = default;

CWnd::~CWnd() {
  // Leaving both sets first keeps lookups and pending-paint checks from reaching a destroyed
  // object.
  PendingPaints().erase(this);
  LiveWindows().erase(this);
  if (m_paintAgent) {
    static_cast<PaintAgent*>(m_paintAgent)->Forget();
  }
  // A window destroyed without DestroyWindow (a member of its parent, say) still lets go of
  // its widget and its place among the parent's children.
  for (CWnd* child : std::vector<CWnd*>(m_children)) {
    // Children are detached, not destroyed, so none of them points back at this object.
    child->m_pParentWnd = nullptr;
  }
  m_children.clear();
  DetachFromParent();
  if (m_widget) {
    // Clearing the property and the bridge's owner keeps FromWidget and forwarded events from
    // reaching this object while the widget is deleted.
    m_widget->setProperty(kOwnerProperty, QVariant());
    if (auto* bridge = dynamic_cast<afx_detail::BridgeBase*>(m_widget.data())) {
      bridge->ForgetOwner();
    }
    delete m_widget.data();
  }
}

CWnd* CWnd::FromWidget(const QWidget* widget) {
  // Walks up the widget parents, so an inner Qt child maps to the nearest enclosing CWnd.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant owner = w->property(kOwnerProperty);
    if (owner.isValid()) {
      return reinterpret_cast<CWnd*>(owner.value<quintptr>());
    }
  }
  return nullptr;
}

bool CWnd::IsChild(const CWnd* wnd) const {
  // The walk starts at wnd's parent, so a window is not its own child; a descendant at any depth
  // counts.
  for (const CWnd* w = wnd ? wnd->m_pParentWnd : nullptr; w; w = w->m_pParentWnd) {
    if (w == this) {
      return true;
    }
  }
  return false;
}

void CWnd::AttachWidget(QWidget* widget, CWnd* parent, UINT id) {
  m_widget = widget;
  m_nID = id;
  // The agent is parented to the widget, so Qt deletes it along with the widget.
  m_paintAgent = new PaintAgent(this, widget);
  LiveWindows().insert(this);
  // The gdi window-context hooks are installed once, at the first attachment.
  static const bool providerInstalled = [] {
    GdiSetWindowContextProvider(&GetWindowContext, &ReleaseWindowContext);
    return true;
  }();
  (void)providerInstalled;
  widget->setProperty(kOwnerProperty, QVariant::fromValue(reinterpret_cast<quintptr>(this)));
  if (parent) {
    m_pParentWnd = parent;
    parent->m_children.push_back(this);
  }
}

void CWnd::DetachFromParent() {
  if (m_pParentWnd) {
    auto& siblings = m_pParentWnd->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_pParentWnd = nullptr;
  }
}

BOOL CWnd::DestroyWindow() {
  // Returns FALSE for a window never created, already destroyed or being destroyed, which stops
  // re-entry from OnDestroy or from a child.
  if (!m_widget || m_destroying) {
    return FALSE;
  }
  m_destroying = true;
  OnDestroy();
  // Iterates a copy because each child's DestroyWindow removes that child from m_children through
  // DetachFromParent.
  for (CWnd* child : std::vector<CWnd*>(m_children)) {
    child->DestroyWindow();
  }
  for (auto& [id, timer] : m_timers) {
    m_widget->killTimer(timer.qtId);
  }
  m_timers.clear();
  PendingPaints().erase(this);
  LiveWindows().erase(this);
  m_invalid = QRegion();
  m_erasePending = false;
  m_paintPosted = false;
  static_cast<PaintAgent*>(m_paintAgent)->Forget();
  m_paintAgent = nullptr;
  m_surface = QImage();
  QWidget* widget = m_widget.data();
  // m_widget is cleared before the delete, so anything reached during the deletion sees the window
  // as gone.
  m_widget = nullptr;
  widget->setProperty(kOwnerProperty, QVariant());
  if (auto* bridge = dynamic_cast<afx_detail::BridgeBase*>(widget)) {
    bridge->ForgetOwner();
  }
  widget->hide();
  delete widget;
  DetachFromParent();
  m_destroying = false;
  // PostNcDestroy comes last, after all state is released, and no member is touched after it.
  PostNcDestroy();
  return TRUE;
}

void CWnd::PostNcDestroy() {}

BOOL CWnd::ShowWindow(int nCmdShow) {
  if (!m_widget) {
    return FALSE;
  }
  // The result is the visibility before the call, not success.
  const bool wasVisible = m_widget->isVisible();
  switch (nCmdShow) {
    case SW_HIDE:
      m_widget->hide();
      break;
    case SW_SHOWMAXIMIZED:
      // Without a window manager the maximised state is only a wish: the window is also
      // given the screen's whole working area.
      if (m_widget->isWindow()) {
        if (QScreen* screen = m_widget->screen()) {
          m_widget->setGeometry(screen->availableGeometry());
        }
      }
      m_widget->showMaximized();
      break;
    case SW_SHOWMINIMIZED:
      m_widget->showMinimized();
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      m_widget->showNormal();
      break;
    default:
      m_widget->show();
      break;
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL CWnd::IsWindowVisible() const {
  return m_widget && m_widget->isVisible() ? TRUE : FALSE;
}

void CWnd::SetWindowText(const char* text) {
  if (m_widget) {
    m_widget->setWindowTitle(QString::fromUtf8(text ? text : ""));
  }
}

std::string CWnd::GetWindowText() const {
  return m_widget ? m_widget->windowTitle().toStdString() : std::string();
}

void CWnd::GetClientRect(CRect* rect) const {
  if (!rect) {
    return;
  }
  QWidget* client = GetClientWidget();
  *rect = client ? CRect(0, 0, client->width(), client->height()) : CRect();
}

void CWnd::SetFocus() {
  if (QWidget* client = GetClientWidget()) {
    client->setFocus(Qt::OtherFocusReason);
  }
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void* /*unused*/) {
  // Id 0 is refused, so a result of 0 always means failure.
  if (!m_widget || id == 0) {
    return 0;
  }
  // Setting an id that already exists replaces its timer instead of adding a second one.
  KillTimer(id);
  // Qt takes an int interval, so values above INT_MAX are clamped, while the recorded elapse keeps
  // the requested value.
  const int qtId = m_widget->startTimer(static_cast<int>(std::min<UINT>(elapseMs, 0x7FFFFFFF)));
  if (qtId == 0) {
    return 0;
  }
  m_timers[id] = Timer{qtId, elapseMs};
  return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
  auto it = m_timers.find(id);
  if (it == m_timers.end()) {
    return FALSE;
  }
  if (m_widget) {
    m_widget->killTimer(it->second.qtId);
  }
  m_timers.erase(it);
  return TRUE;
}

UINT CWnd::GetTimerElapse(UINT_PTR id) const {
  auto it = m_timers.find(id);
  return it == m_timers.end() ? 0 : it->second.elapse;
}

// Maps Qt's timer id back to the caller's id; unknown ids are ignored.
void CWnd::DispatchTimer(int qtTimerId) {
  for (const auto& [id, timer] : m_timers) {
    if (timer.qtId == qtTimerId) {
      OnTimer(id);
      return;
    }
  }
}

void CWnd::OnTimer(UINT_PTR /*id*/) {}
void CWnd::OnSize(UINT /*type*/, int /*cx*/, int /*cy*/) {}
void CWnd::OnClose() {
  DestroyWindow();
}
void CWnd::OnDestroy() {}
void CWnd::OnLButtonDown(UINT /*flags*/, CPoint /*point*/) {}
void CWnd::OnPaint() {
  // Without a handler of its own a window only erases.
  CPaintDC dc(this);
}

BOOL CWnd::OnEraseBkgnd(CDC* dc) {
  // The window's background is white.
  if (!dc) {
    return FALSE;
  }
  CRect box;
  dc->GetClipBox(&box);
  dc->FillSolidRect(&box, RGB(255, 255, 255));
  return TRUE;
}

void CWnd::Invalidate(BOOL erase) {
  InvalidateRect(nullptr, erase);
}

void CWnd::InvalidateRect(const CRect* rect, BOOL erase) {
  QWidget* client = GetClientWidget();
  if (!client) {
    return;
  }
  // A window that does not paint its own client passes a whole-client invalidation to each child
  // and ignores rect.
  if (!PaintsOwnClient()) {
    for (CWnd* child : m_children) {
      child->InvalidateRect(nullptr, erase);
    }
    return;
  }
  // Clipped to the client: on a 100x100 client, rect (90,0,200,50) keeps (90,0)-(100,50), and a
  // rect wholly outside does nothing.
  QRect area(0, 0, client->width(), client->height());
  if (rect) {
    area &= QRect(rect->left, rect->top, rect->Width(), rect->Height());
  }
  if (area.isEmpty()) {
    return;
  }
  m_invalid += area;
  // Erase requests accumulate, so if any invalidation since the last paint asked to erase, the
  // next paint erases.
  m_erasePending = m_erasePending || erase;
  PendingPaints().insert(this);
  PostPaint();
}

void CWnd::ValidateRect(const CRect* rect) {
  if (rect) {
    m_invalid -= QRect(rect->left, rect->top, rect->Width(), rect->Height());
  } else {
    m_invalid = QRegion();
  }
  if (m_invalid.isEmpty()) {
    m_erasePending = false;
    PendingPaints().erase(this);
  }
}

void CWnd::PostPaint() {
  // At most one paint event is queued per window; further invalidations only grow the region.
  if (m_paintPosted || !m_paintAgent) {
    return;
  }
  m_paintPosted = true;
  // Low priority lets input and timers run first, so many invalidations merge into one paint.
  QCoreApplication::postEvent(m_paintAgent, new QEvent(kPaintEventType), Qt::LowEventPriority);
}

void CWnd::UpdateWindow() {
  // Paints at once instead of waiting for the posted event.
  DeliverPaint();
}

void CWnd::DeliverPaint() {
  // Cleared first so a later invalidation can post again, even when this delivery returns early.
  m_paintPosted = false;
  QWidget* client = GetClientWidget();
  // m_inPaint blocks nested painting when OnPaint itself calls UpdateWindow.
  if (!client || m_invalid.isEmpty() || m_inPaint) {
    return;
  }
  // A hidden window keeps its region until it is shown.
  if (!client->isVisible()) {
    return;
  }
  // ClientResized invalidates the whole client, so a resized window repaints fully.
  if (!SurfaceFits()) {
    ClientResized();
  }
  // Clipped to the current size because the client may have shrunk since the invalidation.
  const QRegion region = m_invalid & QRect(QPoint(0, 0), client->size());
  const bool erase = m_erasePending;
  // Cleared before OnPaint so that invalidations made while painting wait for the next paint.
  m_invalid = QRegion();
  m_erasePending = false;
  PendingPaints().erase(this);
  if (region.isEmpty()) {
    return;
  }
  // These hold the region and erase flag only while OnPaint runs.
  m_paintRegion = region;
  m_paintErase = erase;
  m_inPaint = true;
  ++m_paintCount;
  OnPaint();
  m_inPaint = false;
  m_paintRegion = QRegion();
  m_paintErase = false;
  RefreshScreen(region.boundingRect());
}

double CWnd::GetPixelRatio() const {
  QWidget* client = GetClientWidget();
  return client ? client->devicePixelRatioF() : 1.0;
}

bool CWnd::SurfaceFits() const {
  QWidget* client = GetClientWidget();
  if (!client) {
    return true;
  }
  const qreal ratio = client->devicePixelRatioF();
  // Both the pixel size and the device ratio must match; negative sizes count as 0.
  return m_surface.size() == PixelSize(client->size().expandedTo(QSize(0, 0)), ratio) &&
         m_surface.devicePixelRatio() == ratio;
}

void CWnd::EnsureSurface() {
  if (!SurfaceFits()) {
    ClientResized();
  }
}

void CWnd::ClientResized() {
  QWidget* client = GetClientWidget();
  if (!client || SurfaceFits()) {
    return;
  }
  const qreal ratio = client->devicePixelRatioF();
  QImage surface(PixelSize(client->size().expandedTo(QSize(0, 0)), ratio), QImage::Format_RGB32);
  if (!surface.isNull()) {
    surface.setDevicePixelRatio(ratio);
    surface.fill(Qt::white);
    // Old contents are copied at the top-left so a resize keeps what was drawn until the repaint.
    if (!m_surface.isNull()) {
      QPainter painter(&surface);
      painter.drawImage(0, 0, m_surface);
    }
  }
  m_surface = surface;
  InvalidateRect(nullptr, TRUE);
}

void CWnd::ScrollWindow(int dx, int dy) {
  QWidget* client = GetClientWidget();
  if (!client || (dx == 0 && dy == 0)) {
    return;
  }
  const QRect area(QPoint(0, 0), client->size());
  if (!m_surface.isNull()) {
    // Draws from a copy because source and destination overlap; Source mode replaces pixels
    // instead of blending them.
    const QImage before = m_surface.copy();
    QPainter painter(&m_surface);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(dx, dy, before);
  }
  if (!m_invalid.isEmpty()) {
    // Pending invalid area moves with the contents and is clipped to the client.
    m_invalid = m_invalid.translated(dx, dy) & area;
  }
  // The strip uncovered by the shift is invalidated; for example, dy=-10 on a client 100 pixels
  // high invalidates rows 90 to 100.
  const QRegion uncovered = QRegion(area) - QRegion(area.translated(dx, dy));
  for (const QRect& r : uncovered) {
    const CRect rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    InvalidateRect(&rect, TRUE);
  }
  if (m_invalid.isEmpty()) {
    PendingPaints().erase(this);
  }
  // The whole client is refreshed because every visible pixel moved.
  RefreshScreen();
}

void CWnd::RefreshScreen(const QRect& rect) {
  if (QWidget* client = GetClientWidget()) {
    client->update(rect);
  }
}

void CWnd::RefreshScreen() {
  if (QWidget* client = GetClientWidget()) {
    client->update();
  }
}
