// The small test application's classes and resources (no tests of its own).
#include <QPainter>

#include "platform/framework/MiniApp.h"

namespace mini {

// Each document, view and frame constructor and destructor appends an entry here, as do the
// document's open and DeleteContents. Tests can therefore read back the order of creation, opening
// and teardown as one sequence.
std::vector<std::string> g_log;
// This is static, so one setting covers every frame. While it is set, OnCreate returns -1 after
// the toolbar is already built, which makes frame creation fail at the status bar step.
bool MiniFrame::failStatusBar = false;

IMPLEMENT_DYNCREATE(MiniDoc, CDocument)
IMPLEMENT_DYNCREATE(MiniView, CScrollView)
IMPLEMENT_DYNCREATE(MiniFrame, CFrameWnd)

MiniDoc::MiniDoc() {
  g_log.push_back("doc made");
}
MiniDoc::~MiniDoc() {
  g_log.push_back("doc gone");
}

// Counts the call and records the wait cursor depth seen during the open. It clears contents
// before the pretend load, then succeeds unless the path contains "bad": "a/bad.txt" gives FALSE,
// "a/ok.txt" gives TRUE.
BOOL MiniDoc::OnOpenDocument(const char* pathName) {
  ++opens;
  waitDepthDuringOpen = AfxWaitCursorDepth();
  g_log.push_back(std::string("open ") + pathName);
  DeleteContents();
  return std::string(pathName).find("bad") == std::string::npos;
}

void MiniDoc::DeleteContents() {
  g_log.push_back("delete contents");
}

MiniView::MiniView() {
  g_log.push_back("view made");
}
MiniView::~MiniView() {
  g_log.push_back("view gone");
}

void MiniView::OnInitialUpdate() {
  ++initialUpdates;
  // The base call comes after the count so the scroll view's own first-update setup still runs.
  CScrollView::OnInitialUpdate();
}

void MiniView::OnDraw(CDC* dc) {
  // These are logical coordinates. Under a scrolled or mapped DC the square lands on different
  // surface pixels, which the painting tests check.
  CRect square(10, 10, 20, 20);
  dc->FillSolidRect(&square, RGB(255, 0, 0));
}

BOOL MiniView::OnEraseBkgnd(CDC* dc) {
  ++erases;
  return CScrollView::OnEraseBkgnd(dc);
}

void MiniView::OnPaint() {
  // Both branches record the region and erase flag before anything is drawn. Here the base handler
  // runs the framework sequence of erase, OnPrepareDC and OnDraw.
  if (drawThroughDc) {
    paints.push_back(Paint{GetPaintRegion(), IsPaintErasing()});
    CScrollView::OnPaint();
    return;
  }
  paints.push_back(Paint{GetPaintRegion(), IsPaintErasing()});
  // Paints the invalidated region a colour that says whether it was erased.
  QPainter painter(&GetSurface());
  // The clip confines the whole-surface fill to the invalidated pixels. The colour then shows
  // whether this paint was an erasing one.
  painter.setClipRegion(GetPaintRegion());
  painter.fillRect(GetSurface().rect(), IsPaintErasing() ? Qt::green : Qt::blue);
}

void MiniView::OnTimer(UINT_PTR id) {
  timers.push_back(id);
}

void MiniView::OnLButtonDown(UINT /*flags*/, CPoint point) {
  clicks.push_back(point);
}

MiniFrame::MiniFrame() {
  g_log.push_back("frame made");
}
MiniFrame::~MiniFrame() {
  g_log.push_back("frame gone");
}

int MiniFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CFrameWnd::OnCreate(cs) == -1) {
    return -1;
  }
  // Any failure returns -1, which fails the frame's creation. The toolbar is built from the
  // toolbar resource kResourceId, whose five buttons match Strip's five images.
  if (!toolBar.CreateEx(this, TBSTYLE_FLAT,
                        WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_GRIPPER | CBRS_FLYBY) ||
      !toolBar.LoadToolBar(kResourceId)) {
    return -1;
  }
  // A single separator entry gives the status bar one pane.
  static const UINT indicators[] = {ID_SEPARATOR};
  // failStatusBar is tested first, so while it is set the status bar is never created.
  if (failStatusBar || !statusBar.Create(this) || !statusBar.SetIndicators(indicators, 1)) {
    return -1;
  }
  toolBar.EnableDocking(CBRS_ALIGN_ANY);
  // Loads kAccel under kResourceId, so S, T, Ctrl+D, Ctrl+O and F6 reach the command table.
  LoadAccelTable(kResourceId);
  return 0;
}

namespace {

// Maps command ids to handlers, optionally with an update handler and prompt text. ID_MINI_NOTHING
// has no row here, so its toolbar button reaches no handler.
const CCommandRow kCommands[] = {
    CommandRow<&CWinApp::OnFileNew>(ID_FILE_NEW),
    CommandRow<&CWinApp::OnFileOpen>(ID_FILE_OPEN, "Open a file"),
    CommandRow<&MiniApp::OnAbout>(ID_APP_ABOUT, "About the program"),
    CommandRow<&MiniView::OnStep>(ID_MINI_STEP, "Step once"),
    CommandRow<&MiniView::OnToggle, &MiniView::OnUpdateToggle>(ID_MINI_TOGGLE, "Toggle"),
    CommandRow<&MiniView::OnNeedDoc, &MiniView::OnUpdateNeedDoc>(ID_MINI_NEEDDOC),
    CommandRow<&CFrameWnd::OnNextPaneCmd, &CFrameWnd::OnUpdateNextPaneMenu>(ID_NEXT_PANE),
};

const StringResource kStrings[] = {
    {AFX_IDS_APP_TITLE, "Mini"},
    {7, "Seven"},
};

const AccelEntry kAccel[] = {
    {FVIRTKEY, 'S', ID_MINI_STEP},
    {FVIRTKEY, 'T', ID_MINI_TOGGLE},
    {FVIRTKEY | FCONTROL, 'D', ID_MINI_NEEDDOC},
    {FVIRTKEY | FCONTROL, 'O', ID_FILE_OPEN},
    {FVIRTKEY, VK_F6, ID_NEXT_PANE},
};
const AcceleratorResource kAccelerators[] = {{kResourceId, kAccel}};

// Seven entries including two separators leave five buttons, one for each image Strip draws.
const UINT kButtons[] = {ID_MINI_STEP, ID_SEPARATOR, ID_MINI_TOGGLE, ID_MINI_NEEDDOC,
                         ID_SEPARATOR, ID_MINI_NOTHING, ID_APP_ABOUT};

QImage Strip() {
  // Five 16x15 cells side by side, each filled with a hue 60 degrees apart (0, 60, ..., 240) so
  // that the buttons' images differ.
  QImage strip(5 * 16, 15, QImage::Format_ARGB32);
  for (int i = 0; i < 5; ++i) {
    QPainter painter(&strip);
    painter.fillRect(i * 16, 0, 16, 15, QColor::fromHsv(i * 60, 255, 200));
  }
  return strip;
}
QImage ShortStrip() {
  // Two 16-pixel cells, for the three buttons listed in kShortButtons.
  return QImage(2 * 16, 15, QImage::Format_ARGB32);
}

const UINT kShortButtons[] = {ID_MINI_STEP, ID_MINI_TOGGLE, ID_MINI_NEEDDOC};
const ToolBarResource kToolBars[] = {
    {kResourceId, 16, 15, kButtons, &Strip, nullptr},
    {kResourceId + 1, 16, 15, kShortButtons, &ShortStrip, nullptr},  // one image short
};

const DialogItem kAboutItems[] = {
    {"STATIC", "Mini (version 1.0)", -1, 40, 10, 119, 8, false},
    {"STATIC", "Second line", -1, 40, 25, 119, 8, false},
    {"BUTTON", "OK", IDOK, 105, 50, 50, 14, true},
};
const DialogResource kDialogs[] = {
    {kResourceId, "Mini", "MS Sans Serif", 8, 260, 71, kAboutItems},
};

// A transparent square with a red centre half its width. For edge 32 the red square is 16x16 at
// (8, 8).
QImage DrawIcon(int edge) {
  QImage image(edge, edge, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.fillRect(edge / 4, edge / 4, edge / 2, edge / 2, Qt::red);
  return image;
}
// Icon 2 is drawn on request at whatever edge length is asked for.
const IconResource kIcons[] = {{2, &DrawIcon}};

const CResourceSet kResources{kStrings, kAccelerators, kToolBars, kIcons, kDialogs};

}  // namespace

const CResourceSet& Resources() {
  return kResources;
}

MiniApp::MiniApp() : CWinApp("Mini") {
  // Resources and the command table are installed at construction, before InitInstance creates
  // windows that load toolbars, accelerators and strings. The destructor clears the global
  // resource pointer again.
  AfxSetResources(&kResources);
  SetCommandTable(kCommands);
}

MiniApp::~MiniApp() {
  AfxSetResources(nullptr);
}

BOOL MiniApp::InitInstance() {
  AddDocTemplate(new CSingleDocTemplate(0, RUNTIME_CLASS(MiniDoc), RUNTIME_CLASS(MiniFrame),
                                        RUNTIME_CLASS(MiniView)));
  CCommandLineInfo info;
  ParseCommandLine(info);
  // Set after parsing, so the start always creates a new empty document whatever the command line
  // held.
  info.m_nShellCommand = CCommandLineInfo::FileNew;
  if (!ProcessShellCommand(info)) {
    return FALSE;
  }
  // Reached only after ProcessShellCommand succeeded; the code then dereferences m_pMainWnd
  // directly.
  m_pMainWnd->ShowWindow(SW_SHOW);
  return TRUE;
}

}  // namespace mini
