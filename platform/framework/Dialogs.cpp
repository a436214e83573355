/*
 * Builds modal dialogs from dialog resources on Qt widgets and runs Qt's file pickers.
 * CreateIndirect looks up the template and derives base units from the template font. It sizes the
 * dialog and its controls by converting dialog units through those base units, and tags each
 * control with its id so GetDlgItem can find it. OK, Cancel and button clicks reach OnOK, OnCancel
 * or EndDialog. EndDialog stores the result and ends the widget's exec loop, which DoModal waits
 * in before destroying the window. CFileDialog turns a bar-separated filter into Qt's form and can
 * be replaced by a handler set through AfxSetFileDialogHandler.
 */
#include "platform/framework/Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include "platform/framework/WidgetBridge.h"
#include "platform/framework/WinApp.h"

namespace {

// Rounds a * b / c to the nearest integer, as dialog-unit conversions do.
int MulDivRound(int a, int b, int c) {
  // A zero divisor gives 0.
  if (c == 0) {
    return 0;
  }
  const long long product = static_cast<long long>(a) * b;
  // Halves round away from zero. (5 * 7 + 2) / 4 gives 9 for 8.75, and (-35 - 2) / 4 gives -9.
  return static_cast<int>(product >= 0 ? (product + c / 2) / c : (product - c / 2) / c);
}

class DialogWidget : public afx_detail::BridgeWidget<QDialog> {
 public:
  DialogWidget(CDialog* owner, QWidget* parent)
      : afx_detail::BridgeWidget<QDialog>(owner, parent), m_dialog(owner) {}
  // Called from CDialog's destructor, so accept and reject then fall back on QDialog's own
  // behaviour.
  void ForgetDialog() { m_dialog = nullptr; }

  // OK and Cancel (the Enter and Esc keys included) go through the dialog's handlers.
  void accept() override {
    if (m_dialog) {
      m_dialog->OnOK();
    } else {
      QDialog::accept();
    }
  }
  void reject() override {
    if (m_dialog) {
      m_dialog->OnCancel();
    } else {
      QDialog::reject();
    }
  }
  void Finish(int result) { done(result); }

 private:
  CDialog* m_dialog;
};

// A function-local static that starts out empty; while it is empty, CFileDialog uses Qt's dialogs.
AfxFileDialogHandler& FileDialogHandler() {
  static AfxFileDialogHandler handler;
  return handler;
}

}  // namespace

CDialog::CDialog(UINT idTemplate, CWnd* parent) : m_nIDTemplate(idTemplate), m_pParentWnd(parent) {}

CDialog::~CDialog() {
  if (auto* widget = dynamic_cast<DialogWidget*>(GetWidget())) {
    widget->ForgetDialog();
  }
}

QDialog* CDialog::GetDialogWidget() const {
  return qobject_cast<QDialog*>(GetWidget());
}

QFont CDialog::TemplateFont(const DialogResource& resource) const {
  QFont font(QString::fromUtf8(resource.fontName ? resource.fontName : ""));
  // Names the system does not know fall back on the ordinary sans-serif face.
  font.setStyleHint(QFont::SansSerif);
  // A template without a point size gets 8 points.
  font.setPointSize(resource.pointSize > 0 ? resource.pointSize : 8);
  return font;
}

// Horizontal units are quarters of the base width and vertical units are eighths of the base
// height. With base units 7 by 16, x = 10 maps to 18 (17.5 rounded) and y = 10 maps to 20.
CRect CDialog::MapDialogRect(const CRect& r) const {
  return CRect(MulDivRound(r.left, m_baseUnits.cx, 4), MulDivRound(r.top, m_baseUnits.cy, 8),
               MulDivRound(r.right, m_baseUnits.cx, 4), MulDivRound(r.bottom, m_baseUnits.cy, 8));
}

BOOL CDialog::CreateIndirect() {
  // A dialog that is already built is not rebuilt.
  if (IsWindow()) {
    return TRUE;
  }
  const DialogResource* resource = AfxFindDialog(m_nIDTemplate);
  if (!resource) {
    return FALSE;
  }
  CWnd* parent = m_pParentWnd;
  // Without a parent, the dialog is centred over the application's main window, if there is one.
  if (!parent && AfxGetApp()) {
    parent = AfxGetApp()->m_pMainWnd;
  }
  auto* widget = new DialogWidget(this, parent ? parent->GetWidget() : nullptr);
  AttachWidget(widget, nullptr, m_nIDTemplate);
  widget->setWindowTitle(QString::fromUtf8(resource->caption ? resource->caption : ""));
  widget->setModal(true);
  const QFont font = TemplateFont(*resource);
  widget->setFont(font);

  // Base units: the average width of the letters and the height of a line of the font.
  const QFontMetrics metrics(font);
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  const int width = metrics.horizontalAdvance(letters);
  // The 52 letters are two alphabets, so width / 26 is twice the average width, and (x + 1) / 2
  // halves it rounding up. A width of 364 gives 14, then 7.
  m_baseUnits = CSize((width / 26 + 1) / 2, metrics.height());

  const CRect client = MapDialogRect(CRect(0, 0, resource->cx, resource->cy));
  widget->setFixedSize(client.Width(), client.Height());
  for (const DialogItem& item : resource->items) {
    const CRect r = MapDialogRect(CRect(item.x, item.y, item.x + item.cx, item.y + item.cy));
    const QString text = QString::fromUtf8(item.text ? item.text : "");
    QWidget* control = nullptr;
    // Only the BUTTON class becomes a push button; every other class becomes a plain text label.
    if (item.className && std::string(item.className) == "BUTTON") {
      auto* button = new QPushButton(text, widget);
      const int id = item.id;
      QObject::connect(button, &QPushButton::clicked, widget, [this, id] {
        if (id == IDOK) {
          OnOK();
        } else if (id == IDCANCEL) {
          OnCancel();
        } else {
          // Any other button ends the dialog with its own id as the result.
          EndDialog(id);
        }
      });
      if (item.defaultButton) {
        button->setDefault(true);
      }
      control = button;
    } else {
      auto* label = new QLabel(text, widget);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      control = label;
    }
    control->setFont(font);
    control->setGeometry(r.left, r.top, r.Width(), r.Height());
    // This property is what GetDlgItem searches for.
    control->setProperty("afxCtrlId", item.id);
  }
  // CreateIndirect returns whatever OnInitDialog returns.
  return OnInitDialog();
}

QWidget* CDialog::GetDlgItem(int id) const {
  QWidget* widget = GetWidget();
  if (!widget) {
    return nullptr;
  }
  // findChildren searches the whole widget tree; the first control with the id wins.
  for (QWidget* child : widget->findChildren<QWidget*>()) {
    const QVariant value = child->property("afxCtrlId");
    if (value.isValid() && value.toInt() == id) {
      return child;
    }
  }
  return nullptr;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::DoDataExchange(CDataExchange* /*dx*/) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(saveAndValidate);
  DoDataExchange(&dx);
  // Returns TRUE whatever DoDataExchange does with the exchange object.
  return TRUE;
}

void CDialog::OnOK() {
  if (!UpdateData(TRUE)) {
    return;
  }
  EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
  m_result = result;
  // Without a widget, only the result is recorded.
  if (auto* widget = dynamic_cast<DialogWidget*>(GetWidget())) {
    widget->Finish(result);
  }
}

int CDialog::DoModal() {
  if (!CreateIndirect()) {
    // -1 also when OnInitDialog returns FALSE, since that is CreateIndirect's result.
    return -1;
  }
  // If exec returns without EndDialog having run, the result is IDCANCEL.
  m_result = IDCANCEL;
  GetDialogWidget()->exec();
  const int result = m_result;
  DestroyWindow();
  return result;
}

// ---- CFileDialog

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defaultExt, const char* fileName,
                         DWORD /*flags*/, const char* filter, CWnd* parent)
    : m_bOpenFileDialog(openFileDialog),
      m_strDefExt(defaultExt ? defaultExt : ""),
      m_strPathName(fileName ? fileName : ""),
      m_strFilter(filter ? filter : ""),
      m_pParentWnd(parent) {}

// "Text|*.txt;*.log|All|*.*||" becomes "Text (*.txt *.log);;All (*.*)". The trailing empty pair
// stops the loop because its bar sits right at pos. An empty description anywhere ends the parse
// there.
std::string CFileDialog::GetQtFilter() const {
  std::string result;
  size_t pos = 0;
  while (pos < m_strFilter.size()) {
    const size_t bar1 = m_strFilter.find('|', pos);
    if (bar1 == std::string::npos || bar1 == pos) {
      break;
    }
    const size_t bar2 = m_strFilter.find('|', bar1 + 1);
    const std::string description = m_strFilter.substr(pos, bar1 - pos);
    std::string patterns = m_strFilter.substr(
        bar1 + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar1 - 1);
    for (char& c : patterns) {
      if (c == ';') {
        c = ' ';
      }
    }
    if (!result.empty()) {
      result += ";;";
    }
    // A description that already shows its patterns is kept as it is.
    result += description.find('(') != std::string::npos ? description
                                                        : description + " (" + patterns + ")";
    if (bar2 == std::string::npos) {
      break;
    }
    pos = bar2 + 1;
  }
  return result;
}

int CFileDialog::DoModal() {
  // An installed handler replaces the Qt dialog entirely, and its return value is passed through.
  if (FileDialogHandler()) {
    return FileDialogHandler()(*this);
  }
  QWidget* parent = m_pParentWnd ? m_pParentWnd->GetWidget() : nullptr;
  const QString filter = QString::fromUtf8(GetQtFilter());
  // The path is decoded and later encoded in the local 8-bit encoding.
  const QString start = QString::fromLocal8Bit(m_strPathName.c_str());
  const QString chosen = m_bOpenFileDialog
                             ? QFileDialog::getOpenFileName(parent, QString(), start, filter)
                             : QFileDialog::getSaveFileName(parent, QString(), start, filter);
  // A cancelled picker leaves m_strPathName unchanged.
  if (chosen.isEmpty()) {
    return IDCANCEL;
  }
  m_strPathName = chosen.toLocal8Bit().toStdString();
  return IDOK;
}

AfxFileDialogHandler AfxSetFileDialogHandler(AfxFileDialogHandler handler) {
  // The previous handler is returned so a caller can put it back.
  AfxFileDialogHandler previous = std::move(FileDialogHandler());
  FileDialogHandler() = std::move(handler);
  return previous;
}
