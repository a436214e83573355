/*
 * Every message box goes through one handler that can be replaced, stored in a function-local
 * static. AfxSetMessageBoxHandler swaps that handler. AfxMessageBox and PresentKernelMessage ask
 * the handler first when one is set. Otherwise ShowQtMessageBox turns the MB_ icon and button bits
 * into a QMessageBox over the main window and maps the button clicked back to an ID* answer.
 * AfxShowKernelMessages installs PresentKernelMessage as the kernel's presenter, so the layers
 * below the framework reach the same handler or box.
 */
#include "platform/framework/MessageBox.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/framework/Resources.h"
#include "platform/framework/WinApp.h"
#include "platform/framework/Wnd.h"

namespace {

AfxMessageBoxHandler& Handler() {
  // Built on first use, so the handler exists even when a box is asked for during static
  // initialisation.
  static AfxMessageBoxHandler handler;
  return handler;
}

struct ButtonChoice {
  QMessageBox::StandardButton button;
  int result;
};

int ShowQtMessageBox(const std::string& text, UINT type, const char* caption = nullptr) {
  // Without a QApplication no widget can be shown, so the answer is IDCANCEL without asking
  // anyone.
  if (!qApp) {
    return IDCANCEL;
  }
  QWidget* parent = nullptr;
  CWinApp* app = AfxGetApp();
  if (app && app->m_pMainWnd) {
    parent = app->m_pMainWnd->GetWidget();
  }
  QMessageBox box(parent);
  // An explicit caption wins; a null caption falls back to the application's name, or an empty
  // title when there is no application.
  box.setWindowTitle(QString::fromUtf8(caption != nullptr ? std::string(caption)
                                       : app ? app->m_strAppName : std::string()));
  box.setText(QString::fromUtf8(text));
  // Only the icon bits are compared; any other value leaves the box without an icon.
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONASTERISK:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  std::vector<ButtonChoice> choices;
  // The first choice of each set becomes the default button and the fallback answer; an unknown
  // button type gets OK alone.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      choices = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY},
                 {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO},
                 {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const ButtonChoice& c : choices) {
    buttons |= c.button;
  }
  box.setStandardButtons(buttons);
  box.setDefaultButton(choices.front().button);
  // The value exec returns is matched against each choice's standard button; a value that matches
  // none falls through to the loops below.
  const int clicked = box.exec();
  for (const ButtonChoice& c : choices) {
    if (clicked == c.button) {
      return c.result;
    }
  }
  // Closed without a button: the box's cancel answer, or its only one.
  for (const ButtonChoice& c : choices) {
    // For example, a Yes/No box closed without a button answers IDNO; an Abort/Retry/Ignore box
    // has neither, so it answers IDABORT from its first entry.
    if (c.result == IDCANCEL || c.result == IDNO) {
      return c.result;
    }
  }
  return choices.front().result;
}

int PresentKernelMessage(const char* text, const char* caption, UINT type) {
  const std::string message = text ? text : "";
  if (Handler()) {
    return Handler()(message, type);
  }
  // A null caption becomes an empty string here, so a kernel box has an empty title instead of the
  // application's name. A handler, when set, gets neither the caption nor a title.
  return ShowQtMessageBox(message, type, caption ? caption : "");
}

}  // namespace

AfxMessageBoxHandler AfxSetMessageBoxHandler(AfxMessageBoxHandler handler) {
  // The old handler is moved out before the new one goes in, so the caller can put it back later.
  AfxMessageBoxHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

int AfxMessageBox(const char* text, UINT type, UINT /*helpId*/) {
  const std::string message = text ? text : "";
  if (Handler()) {
    return Handler()(message, type);
  }
  return ShowQtMessageBox(message, type);
}

int AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
  // The loaded string is passed on like any text, so a handler sees it exactly as it sees literal
  // text.
  return AfxMessageBox(AfxLoadString(idPrompt).c_str(), type, helpId);
}

MessageBoxPresenter AfxShowKernelMessages() {
  // The presenter is installed before the held messages are flushed, so those messages are shown
  // by it.
  MessageBoxPresenter previous = SetMessageBoxPresenter(PresentKernelMessage);
  PresentHeldMessages();
  return previous;
}
