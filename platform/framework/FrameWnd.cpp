/*
 * Makes frame windows on top of a QMainWindow-based widget and routes what happens to them:
 * resizes become OnSize, key presses are matched against the frame's accelerator table by an
 * application-wide event filter, and commands are sent along a route of active view, its document,
 * the frame and the application. LoadFrame creates the widget, loads accelerators and builds the
 * view from the creation context; InitialUpdateFrame then picks the active view, initialises views
 * and shows the frame. Frames delete themselves in PostNcDestroy, and the main frame also ends the
 * application there.
 */
#include "platform/framework/FrameWnd.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>

#include "platform/framework/ControlBars.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"
#include "platform/framework/View.h"
#include "platform/framework/WidgetBridge.h"
#include "platform/framework/WinApp.h"

IMPLEMENT_DYNCREATE(CFrameWnd, CWnd)

const CRuntimeClass CObject::classCObject = {"CObject", nullptr, nullptr};

namespace {

class FrameWidget : public afx_detail::BridgeWidget<QMainWindow> {
 public:
  // Passes each resize to the owning window as OnSize, reporting maximized or restored state and
  // the new outer size.
  explicit FrameWidget(CWnd* owner) : afx_detail::BridgeWidget<QMainWindow>(owner) {}

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    if (m_owner) {
      m_owner->OnSize(isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED, width(), height());
    }
  }
};

// Key presses reach the frame's accelerators before any window of the frame sees them,
// the way a message loop translates accelerators before dispatching.
class AcceleratorFilter : public QObject {
 protected:
  // Only key presses on widgets whose top-level window is a frame's own widget are considered;
  // returning true eats the key so no widget sees it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
      return false;
    }
    auto* widget = static_cast<QWidget*>(watched);
    auto* frame = dynamic_cast<CFrameWnd*>(CWnd::FromWidget(widget->window()));
    if (!frame || frame->GetWidget() != widget->window()) {
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const WORD vk = AfxVirtualKeyFromQt(key);
    return vk != 0 && frame->TranslateAccelerator(vk, AfxModifiersFromQt(key));
  }
};

// Installed at most once, and only once a QApplication exists; parenting to qApp ties the filter's
// lifetime to the application.
void InstallAcceleratorFilter() {
  static AcceleratorFilter* filter = nullptr;
  if (!filter && qApp) {
    filter = new AcceleratorFilter();
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
  }
}

}  // namespace

// Letters, digits and F1 to F12 map by offset: Qt::Key_C gives 'C' and Qt::Key_F5 gives VK_F1 + 4.
// Keys without a mapping give 0, which the filter treats as no accelerator.
WORD AfxVirtualKeyFromQt(const QKeyEvent* event) {
  const int key = event->key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    return static_cast<WORD>('A' + (key - Qt::Key_A));
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    return static_cast<WORD>('0' + (key - Qt::Key_0));
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
  }
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
      return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    default:
      return 0;
  }
}

BYTE AfxModifiersFromQt(const QKeyEvent* event) {
  BYTE flags = 0;
  const Qt::KeyboardModifiers mods = event->modifiers();
  if (mods & Qt::ShiftModifier) {
    flags |= FSHIFT;
  }
  if (mods & Qt::ControlModifier) {
    flags |= FCONTROL;
  }
  if (mods & Qt::AltModifier) {
    flags |= FALT;
  }
  return flags;
}

CFrameWnd::CFrameWnd() = default;

CFrameWnd::~CFrameWnd() = default;

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCT& /*cs*/) {
  return TRUE;
}

// Runs PreCreateWindow, makes the widget titled with the application name, sizes it only when both
// cx and cy are positive, loads the accelerators under the same resource id, then OnCreate; a -1
// from OnCreate destroys the window.
BOOL CFrameWnd::LoadFrame(UINT idResource, DWORD style, CWnd* parent, CCreateContext* context) {
  CREATESTRUCT cs;
  cs.style = style;
  cs.context = context;
  if (CWinApp* app = AfxGetApp()) {
    cs.name = app->m_strAppName;
  }
  if (!PreCreateWindow(cs)) {
    PostNcDestroy();
    return FALSE;
  }
  m_dwStyle = cs.style;
  auto* widget = new FrameWidget(this);
  AttachWidget(widget, parent, 0);
  widget->setWindowTitle(QString::fromUtf8(cs.name));
  if (cs.cx > 0 && cs.cy > 0) {
    widget->resize(cs.cx, cs.cy);
  }
  if (idResource != 0) {
    LoadAccelTable(idResource);
  }
  if (OnCreate(&cs) == -1) {
    DestroyWindow();
    return FALSE;
  }
  return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCT cs) {
  if (!OnCreateClient(cs, cs ? cs->context : nullptr)) {
    return -1;
  }
  return 0;
}

BOOL CFrameWnd::OnCreateClient(LPCREATESTRUCT /*cs*/, CCreateContext* context) {
  if (context && context->m_pNewViewClass) {
    if (!CreateView(context, AFX_IDW_PANE_FIRST)) {
      return FALSE;
    }
  }
  return TRUE;
}

// The created view becomes the central widget of the main window, and the first view made becomes
// the active view; a view whose Create fails is deleted.
CWnd* CFrameWnd::CreateView(CCreateContext* context, UINT id) {
  if (!context || !context->m_pNewViewClass) {
    return nullptr;
  }
  CObject* object = context->m_pNewViewClass->CreateObject();
  auto* view = dynamic_cast<CView*>(object);
  if (!view) {
    delete object;
    return nullptr;
  }
  if (!view->Create(this, id, context)) {
    delete view;
    return nullptr;
  }
  if (auto* mainWindow = qobject_cast<QMainWindow*>(GetWidget())) {
    mainWindow->setCentralWidget(view->GetWidget());
  }
  if (!m_pActiveView) {
    m_pActiveView = view;
  }
  return view;
}

void CFrameWnd::InitialUpdateFrame(CDocument* /*doc*/, BOOL makeVisible) {
  if (!m_pActiveView) {
    for (CWnd* child : GetChildren()) {
      if (auto* view = dynamic_cast<CView*>(child)) {
        SetActiveView(view);
        break;
      }
    }
  }
  // A copy of the child list keeps the loop valid if OnInitialUpdate adds or removes children.
  for (CWnd* child : std::vector<CWnd*>(GetChildren())) {
    if (auto* view = dynamic_cast<CView*>(child)) {
      view->OnInitialUpdate();
    }
  }
  if (makeVisible) {
    int nCmdShow = -1;
    CWinApp* app = AfxGetApp();
    // Only the main window uses the application's show command, and it resets it to -1 so later
    // activations take the default path.
    if (app && app->m_pMainWnd == this) {
      nCmdShow = app->m_nCmdShow;
      app->m_nCmdShow = -1;
    }
    ActivateFrame(nCmdShow);
    if (m_pActiveView) {
      m_pActiveView->OnActivateView(TRUE, m_pActiveView, m_pActiveView);
    }
  }
  OnUpdateFrameTitle(TRUE);
}

void CFrameWnd::ActivateFrame(int nCmdShow) {
  QWidget* widget = GetWidget();
  if (!widget) {
    return;
  }
  // With -1 the frame is shown if hidden, restored if minimized, and otherwise left in its current
  // state; in every case it is raised and activated.
  if (nCmdShow == -1) {
    if (!widget->isVisible()) {
      ShowWindow(SW_SHOW);
    } else if (widget->isMinimized()) {
      ShowWindow(SW_RESTORE);
    }
  } else {
    ShowWindow(nCmdShow);
  }
  widget->raise();
  widget->activateWindow();
}

void CFrameWnd::OnUpdateFrameTitle(BOOL addToTitle) {
  std::string title;
  if (CWinApp* app = AfxGetApp()) {
    title = app->m_strAppName;
  }
  CDocument* doc = GetActiveDocument();
  // The document title is added only for frames with FWS_ADDTOTITLE: document "a.txt" and
  // application "Viewer" give "a.txt - Viewer", and with no application name just "a.txt".
  if (addToTitle && (m_dwStyle & FWS_ADDTOTITLE) && doc && !doc->GetTitle().empty()) {
    title = doc->GetTitle() + (title.empty() ? "" : " - " + title);
  }
  SetWindowText(title.c_str());
}

void CFrameWnd::SetActiveView(CView* view) {
  CView* previous = m_pActiveView;
  m_pActiveView = view;
  // The old view is told first, then the new one; setting the already active view calls neither.
  if (previous && previous != view) {
    previous->OnActivateView(FALSE, view, previous);
  }
  if (view && view != previous) {
    view->OnActivateView(TRUE, view, previous);
  }
}

CDocument* CFrameWnd::GetActiveDocument() const {
  return m_pActiveView ? m_pActiveView->GetDocument() : nullptr;
}

BOOL CFrameWnd::LoadAccelTable(UINT id) {
  const AcceleratorResource* table = AfxFindAccelerators(id);
  if (!table) {
    return FALSE;
  }
  m_accelerators = table->entries;
  InstallAcceleratorFilter();
  return TRUE;
}

bool CFrameWnd::TranslateAccelerator(WORD key, BYTE modifiers) {
  constexpr BYTE kModifierMask = FSHIFT | FCONTROL | FALT;
  for (const AccelEntry& entry : m_accelerators) {
    // Modifier bits must match exactly, so Ctrl+S does not fire a Ctrl+Shift+S entry; the first
    // matching entry wins and the key counts as handled whatever OnCommand returns.
    if (entry.key == key && (entry.fVirt & kModifierMask) == (modifiers & kModifierMask)) {
      OnCommand(entry.cmd);
      return true;
    }
  }
  return false;
}

CCommandRoute CFrameWnd::GetCommandRoute() {
  CCommandRoute route;
  // The route lists the targets in the order view, document, frame, application; entries may be
  // null when there is no active view or document.
  route.Set(CmdOwner::View, m_pActiveView)
      .Set(CmdOwner::Document, GetActiveDocument())
      .Set(CmdOwner::Frame, this)
      .Set(CmdOwner::App, AfxGetApp());
  return route;
}

CommandState CFrameWnd::GetCommandState(UINT id) {
  CWinApp* app = AfxGetApp();
  if (!app) {
    return CommandState{};
  }
  return GetCommandRoute().Query(app->GetCommandTable(), id);
}

BOOL CFrameWnd::OnCommand(UINT id) {
  CWinApp* app = AfxGetApp();
  // A command that its route reports disabled is refused before anything runs.
  if (!app || !GetCommandState(id).enabled) {
    return FALSE;
  }
  return GetCommandRoute().Execute(app->GetCommandTable(), id) ? TRUE : FALSE;
}

void CFrameWnd::UpdateControlBars() {
  for (CWnd* child : GetChildren()) {
    if (auto* bar = dynamic_cast<CControlBar*>(child)) {
      bar->OnUpdateCmdUI(this);
    }
  }
}

const char* CFrameWnd::GetCommandHelp(UINT id) const {
  CWinApp* app = AfxGetApp();
  return app ? FindCommandHelp(app->GetCommandTable(), id) : nullptr;
}

CControlBar* CFrameWnd::GetControlBar(UINT id) const {
  for (CWnd* child : GetChildren()) {
    if (auto* bar = dynamic_cast<CControlBar*>(child); bar && bar->GetDlgCtrlID() == id) {
      return bar;
    }
  }
  return nullptr;
}

CStatusBar* CFrameWnd::GetMessageBar() const {
  return dynamic_cast<CStatusBar*>(GetControlBar(AFX_IDW_STATUS_BAR));
}

void CFrameWnd::SetMessageText(const char* text) {
  if (CStatusBar* bar = GetMessageBar()) {
    bar->SetPaneText(0, text);
  }
}

std::string CFrameWnd::GetMessageText() const {
  CStatusBar* bar = GetMessageBar();
  return bar ? bar->GetPaneText(0) : std::string();
}

void CFrameWnd::EnableDocking(DWORD dockStyle) {
  m_dwDockStyle = dockStyle;
}

void CFrameWnd::RecalcLayout() {
  if (QWidget* widget = GetWidget(); widget && widget->layout()) {
    widget->layout()->activate();
  }
}

void CFrameWnd::SetViewClientSize(int cx, int cy) {
  QWidget* frame = GetWidget();
  if (!frame || !m_pActiveView || !m_pActiveView->GetClientWidget()) {
    return;
  }
  // Scroll bars come and go with the size (the view lays itself out again after each
  // change), so measure and correct until the size holds for a whole round.
  int settled = 0;
  // Stops after two rounds in a row with no difference, or after 12 rounds. Example: wanted
  // 640x480 with the client at 623x480 widens the frame by 17; a scroll bar then appearing shrinks
  // the client again, and the next round corrects it.
  for (int attempt = 0; attempt < 12 && settled < 2; ++attempt) {
    RecalcLayout();
    // Pending layout and resize events are processed, with user input held back, so the measured
    // client size is current.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    QWidget* client = m_pActiveView->GetClientWidget();
    const int dx = cx - client->width();
    const int dy = cy - client->height();
    if (dx == 0 && dy == 0) {
      ++settled;
      continue;
    }
    settled = 0;
    frame->resize(frame->width() + dx, frame->height() + dy);
  }
}

BOOL CFrameWnd::OnQueryNewPalette() {
  return FALSE;
}

void CFrameWnd::OnPaletteChanged(CWnd* /*focusWnd*/) {}

void CFrameWnd::OnClose() {
  CWinApp* app = AfxGetApp();
  // For the main window every document must agree to save first; a refusal leaves the window open.
  if (app && app->m_pMainWnd == this) {
    CDocManager* manager = app->GetDocManager();
    if (manager && !manager->SaveAllModified()) {
      return;
    }
    if (manager) {
      manager->CloseAllDocuments(FALSE);
    }
    // Closing the documents destroys their frames, this one included.
    if (!app->m_pMainWnd) {
      return;
    }
  }
  CDocument* doc = GetActiveDocument();
  // When this frame is the only view of an auto-deleting document, closing the document destroys
  // this frame as well as the document.
  if (doc && doc->m_bAutoDelete && doc->GetViews().size() == 1) {
    doc->OnCloseDocument();
    return;
  }
  DestroyWindow();
}

void CFrameWnd::OnDestroy() {
  CWnd::OnDestroy();
}

void CFrameWnd::PostNcDestroy() {
  CWinApp* app = AfxGetApp();
  // Losing the main window ends the application's event loop.
  if (app && app->m_pMainWnd == this) {
    app->m_pMainWnd = nullptr;
    AfxPostQuitMessage(0);
  }
  // Frames own themselves: after this call the object no longer exists.
  delete this;
}

void CFrameWnd::OnNextPaneCmd(UINT /*id*/) {
  // One pane: the view keeps the focus.
  if (m_pActiveView) {
    m_pActiveView->SetFocus();
  }
}

void CFrameWnd::OnUpdateNextPaneMenu(CCmdUI* ui) {
  // With a single pane there is no next pane, so the command is always disabled.
  ui->Enable(FALSE);
}
