/*
 * Wraps a Qt toolbar and status bar in the control-bar classes a frame window hosts. Create and
 * CreateEx attach a bridge widget to the frame's QMainWindow and turn the CBRS_* alignment bits
 * into Qt toolbar areas. LoadToolBar then fills the toolbar from a resource: it cuts one icon per
 * command out of an image strip and wires each action to the frame's OnCommand. OnUpdateCmdUI
 * pulls enabled and checked states from the frame, and the index queries read m_buttons, which is
 * kept in step with the bar's actions. The status bar keeps one label per indicator id, and
 * SetIndicators replaces all of them at once.
 */
#include "platform/framework/ControlBars.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QStatusBar>
#include <QToolBar>

#include "platform/framework/FrameWnd.h"
#include "platform/framework/Resources.h"
#include "platform/framework/WidgetBridge.h"

namespace {

// Picks a single area. Bottom is tested first, then left, then right, so CBRS_ALIGN_LEFT |
// CBRS_ALIGN_RIGHT gives the left area. A style with none of these bits gives the top.
Qt::ToolBarArea AreaFromStyle(DWORD style) {
  if (style & CBRS_ALIGN_BOTTOM) {
    return Qt::BottomToolBarArea;
  }
  if (style & CBRS_ALIGN_LEFT) {
    return Qt::LeftToolBarArea;
  }
  if (style & CBRS_ALIGN_RIGHT) {
    return Qt::RightToolBarArea;
  }
  return Qt::TopToolBarArea;
}

// Unlike AreaFromStyle, collects every side named. A style with no alignment bits gives an empty
// set.
Qt::ToolBarAreas AreasFromDockStyle(DWORD style) {
  Qt::ToolBarAreas areas;
  if (style & CBRS_ALIGN_TOP) {
    areas |= Qt::TopToolBarArea;
  }
  if (style & CBRS_ALIGN_BOTTOM) {
    areas |= Qt::BottomToolBarArea;
  }
  if (style & CBRS_ALIGN_LEFT) {
    areas |= Qt::LeftToolBarArea;
  }
  if (style & CBRS_ALIGN_RIGHT) {
    areas |= Qt::RightToolBarArea;
  }
  return areas;
}

using ToolBarWidget = afx_detail::BridgeWidget<QToolBar>;
using StatusBarWidget = afx_detail::BridgeWidget<QStatusBar>;

}  // namespace

// Only stores the flags; CToolBar's override is what applies them to a widget.
void CControlBar::EnableDocking(DWORD dockStyle) {
  m_dwDockStyle = dockStyle;
}

// ---- CToolBar

CToolBar::CToolBar() = default;
CToolBar::~CToolBar() = default;

QToolBar* CToolBar::GetToolBarWidget() const {
  return qobject_cast<QToolBar*>(GetWidget());
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  return CreateEx(parent, 0, style, CRect(), id);
}

// Fails unless the parent is a frame whose widget is a QMainWindow, and fails if the bar already
// has a window, so a second call never makes a second widget. The borders are ignored.
BOOL CToolBar::CreateEx(CWnd* parent, DWORD ctrlStyle, DWORD style, CRect /*borders*/, UINT id) {
  auto* frame = dynamic_cast<CFrameWnd*>(parent);
  auto* mainWindow = frame ? qobject_cast<QMainWindow*>(frame->GetWidget()) : nullptr;
  if (!mainWindow || IsWindow()) {
    return FALSE;
  }
  m_dwStyle = style;
  auto* bar = new ToolBarWidget(this, mainWindow);
  AttachWidget(bar, parent, id);
  // Each bar gets an object name built from its id; id 5 gives "toolbar5".
  bar->setObjectName(QStringLiteral("toolbar%1").arg(id));
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The gripper is the handle a movable bar is dragged by.
  bar->setMovable((style & CBRS_GRIPPER) != 0);
  bar->setFloatable(false);
  // Until EnableDocking adds sides, the bar may sit only on the side it was created on.
  bar->setAllowedAreas(AreaFromStyle(style));
  // Without TBSTYLE_FLAT the buttons get a raised border through a style sheet.
  if (!(ctrlStyle & TBSTYLE_FLAT)) {
    bar->setStyleSheet(QStringLiteral("QToolButton { border: 1px outset palette(mid); }"));
  }
  mainWindow->addToolBar(AreaFromStyle(style), bar);
  bar->setVisible((style & WS_VISIBLE) != 0);
  return TRUE;
}

void CToolBar::EnableDocking(DWORD dockStyle) {
  CControlBar::EnableDocking(dockStyle);
  if (QToolBar* bar = GetToolBarWidget()) {
    Qt::ToolBarAreas areas = AreasFromDockStyle(dockStyle);
    // The creation side always stays allowed, even when dockStyle leaves it out. For example, a
    // bar made at the top followed by EnableDocking(CBRS_ALIGN_LEFT) may sit at the top or the
    // left.
    areas |= AreaFromStyle(m_dwStyle);
    bar->setAllowedAreas(areas);
  }
}

// Every check comes before bar->clear(), so a failed load leaves the existing buttons untouched.
BOOL CToolBar::LoadToolBar(UINT id) {
  QToolBar* bar = GetToolBarWidget();
  const ToolBarResource* resource = AfxFindToolBar(id);
  if (!bar || !resource || resource->imageWidth <= 0 || resource->imageHeight <= 0) {
    return FALSE;
  }
  const QImage strip = resource->strip ? resource->strip() : QImage();
  // Separators take no image from the strip. Buttons {A, ID_SEPARATOR, B} need 2 images.
  int imagesNeeded = 0;
  for (UINT button : resource->buttons) {
    imagesNeeded += button != ID_SEPARATOR ? 1 : 0;
  }
  // The strip must hold the images side by side. A width of 48 with imageWidth 16 holds 3 images.
  if (strip.isNull() || strip.height() < resource->imageHeight ||
      strip.width() / resource->imageWidth < imagesNeeded) {
    return FALSE;
  }
  // The large images are used only when they are all there.
  QImage strip2x = resource->strip2x ? resource->strip2x() : QImage();
  // A missing strip2x is a null image of height 0, which fails this test, so the icons fall back
  // to the small images only.
  if (strip2x.height() < 2 * resource->imageHeight ||
      strip2x.width() / (2 * resource->imageWidth) < imagesNeeded) {
    strip2x = QImage();
  }
  // Clearing both the actions and the records makes a reload replace the old buttons rather than
  // append to them.
  bar->clear();
  m_buttons.clear();
  m_imageSize = CSize(resource->imageWidth, resource->imageHeight);
  m_buttonSize = m_imageSize;
  bar->setIconSize(QSize(resource->imageWidth, resource->imageHeight));

  auto* frame = dynamic_cast<CFrameWnd*>(GetParent());
  // The image index advances only for commands, so the k-th command takes the k-th picture
  // whatever separators come between.
  int image = 0;
  for (UINT command : resource->buttons) {
    if (command == ID_SEPARATOR) {
      bar->addSeparator();
      // Separators are recorded too, with a null action, so indices into m_buttons match positions
      // on the bar.
      m_buttons.push_back(Button{ID_SEPARATOR, nullptr, QImage()});
      continue;
    }
    const QImage picture = strip.copy(image * resource->imageWidth, 0, resource->imageWidth,
                                      resource->imageHeight);
    // Qt picks the image that matches the screen's pixel ratio; without a large one it
    // would enlarge the small one, blurred.
    QIcon icon(QPixmap::fromImage(picture));
    if (!strip2x.isNull()) {
      QImage large = strip2x.copy(image * 2 * resource->imageWidth, 0, 2 * resource->imageWidth,
                                  2 * resource->imageHeight);
      large.setDevicePixelRatio(2.0);
      icon.addPixmap(QPixmap::fromImage(large));
    }
    ++image;
    QAction* action = bar->addAction(icon, QString());
    // The command id rides on the action as its data.
    action->setData(command);
    if (frame) {
      if (const char* help = frame->GetCommandHelp(command)) {
        // The flyby help goes to the status bar; tool tips are not shown.
        action->setStatusTip(QString::fromUtf8(help));
      }
      // The bar is the connection's context, so the connection goes away when the bar is
      // destroyed.
      QObject::connect(action, &QAction::triggered, bar,
                       [frame, command] { frame->OnCommand(command); });
    }
    if (QWidget* button = bar->widgetForAction(action)) {
      button->setFocusPolicy(Qt::NoFocus);
      button->setToolTip(QString());
    }
    m_buttons.push_back(Button{command, action, picture});
  }
  // Sets the initial enabled and checked states before the first update from elsewhere.
  if (frame) {
    OnUpdateCmdUI(frame);
  }
  return TRUE;
}

// Separators have no action and are skipped.
void CToolBar::OnUpdateCmdUI(CFrameWnd* target) {
  if (!target) {
    return;
  }
  for (const Button& button : m_buttons) {
    if (!button.action) {
      continue;
    }
    const CommandState state = target->GetCommandState(button.id);
    button.action->setEnabled(state.enabled);
    // An action is made checkable only once its state first differs, and then stays checkable.
    if (state.checked != button.action->isChecked()) {
      button.action->setCheckable(true);
      button.action->setChecked(state.checked);
    }
  }
}

// An index out of range answers ID_SEPARATOR, the same as a separator does.
UINT CToolBar::GetItemID(int index) const {
  return index >= 0 && index < GetCount() ? m_buttons[index].id : ID_SEPARATOR;
}

// Returns the first match. Separators never match, so asking for ID_SEPARATOR gives -1.
int CToolBar::CommandToIndex(UINT id) const {
  for (int i = 0; i < GetCount(); ++i) {
    if (m_buttons[i].id == id && m_buttons[i].action) {
      return i;
    }
  }
  return -1;
}

bool CToolBar::IsButtonEnabled(UINT id) const {
  const int index = CommandToIndex(id);
  // An index from CommandToIndex always has an action, since separators are skipped there.
  return index >= 0 && m_buttons[index].action->isEnabled();
}

bool CToolBar::IsButtonChecked(UINT id) const {
  const int index = CommandToIndex(id);
  return index >= 0 && m_buttons[index].action->isChecked();
}

QImage CToolBar::GetButtonImage(int index) const {
  return index >= 0 && index < GetCount() ? m_buttons[index].image : QImage();
}

// ---- CStatusBar

CStatusBar::CStatusBar() = default;
CStatusBar::~CStatusBar() = default;

// setStatusBar makes this bar the main window's status bar in place of any existing one.
BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  auto* frame = dynamic_cast<CFrameWnd*>(parent);
  auto* mainWindow = frame ? qobject_cast<QMainWindow*>(frame->GetWidget()) : nullptr;
  if (!mainWindow || IsWindow()) {
    return FALSE;
  }
  m_dwStyle = style;
  auto* bar = new StatusBarWidget(this, mainWindow);
  AttachWidget(bar, parent, id);
  mainWindow->setStatusBar(bar);
  bar->setVisible((style & WS_VISIBLE) != 0);
  return TRUE;
}

// A count of 0 with a null ids pointer is accepted and leaves no panes. The old labels are removed
// and deleted before the new ones are made.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  auto* bar = qobject_cast<QStatusBar*>(GetWidget());
  if (!bar || count < 0 || (count > 0 && !ids)) {
    return FALSE;
  }
  for (const Pane& pane : m_panes) {
    bar->removeWidget(pane.label);
    delete pane.label;
  }
  m_panes.clear();
  for (int i = 0; i < count; ++i) {
    auto* label = new QLabel(bar);
    label->setTextFormat(Qt::PlainText);
    // A minimum width of 1 lets the label shrink below the width of its text.
    label->setMinimumWidth(1);
    // The separator pane takes the width the others leave.
    bar->addWidget(label, ids[i] == ID_SEPARATOR ? 1 : 0);
    m_panes.push_back(Pane{ids[i], label});
  }
  return TRUE;
}

BOOL CStatusBar::SetPaneText(int index, const char* text) {
  if (index < 0 || index >= GetPaneCount()) {
    return FALSE;
  }
  // A null text empties the pane.
  m_panes[index].label->setText(QString::fromUtf8(text ? text : ""));
  return TRUE;
}

std::string CStatusBar::GetPaneText(int index) const {
  if (index < 0 || index >= GetPaneCount()) {
    return std::string();
  }
  return m_panes[index].label->text().toStdString();
}

std::string CStatusBar::GetVisibleText() const {
  auto* bar = qobject_cast<QStatusBar*>(GetWidget());
  // A temporary message, such as a toolbar button's status tip, wins over the pane. With no panes,
  // the fallback GetPaneText(0) gives an empty string.
  if (bar && !bar->currentMessage().isEmpty()) {
    return bar->currentMessage().toStdString();
  }
  return GetPaneText(0);
}

// Status panes change only through SetPaneText; nothing here reads the frame.
void CStatusBar::OnUpdateCmdUI(CFrameWnd* /*target*/) {}
