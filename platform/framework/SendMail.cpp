#include "platform/framework/SendMail.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include "platform/framework/Document.h"
#include "platform/framework/MessageBox.h"

namespace {

constexpr const char* kMailHelper = "xdg-email";
constexpr const char* kNoMailHelper =
    "No mail program could be started: xdg-email was not found. Install xdg-utils and set up "
    "a mail program to send pictures by mail.";
constexpr const char* kMailNotStarted = "The mail program (xdg-email) could not be started.";
constexpr const char* kMailFailed = "The mail program could not prepare the message.";
constexpr const char* kNameNotPassable =
    "The file's name cannot be handed to the mail program.";

void Warn(const char* text) {
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

bool AfxSendMail(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  const QByteArray bytes = QByteArray::fromStdString(path);
  const QString name = QFile::decodeName(bytes);
  // A name that does not survive the trip through the helper's text arguments would attach
  // some other file, or none.
  if (QFile::encodeName(name) != bytes) {
    Warn(kNameNotPassable);
    return false;
  }
  // Absolute paths begin with '/', never with '-'.
  const QString file = QFileInfo(name).absoluteFilePath();
  const QString program = QStandardPaths::findExecutable(QString::fromLatin1(kMailHelper));
  if (program.isEmpty()) {
    Warn(kNoMailHelper);
    return false;
  }
  // The helper may wait for the mail program; the user interface does not. The process is
  // owned by the application object so that none is left behind at exit.
  auto* process = new QProcess(QCoreApplication::instance());
  QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
    // Other errors end with finished(), which reports them.
    if (e == QProcess::FailedToStart) {
      Warn(kMailNotStarted);
      process->deleteLater();
    }
  });
  QObject::connect(process, &QProcess::finished, process,
                   [process](int exitCode, QProcess::ExitStatus status) {
                     if (status != QProcess::NormalExit || exitCode != 0) {
                       Warn(kMailFailed);
                     }
                     process->deleteLater();
                   });
  process->setProgram(program);
  process->setArguments({QStringLiteral("--attach"), file});
  process->setStandardInputFile(QProcess::nullDevice());
  process->start();
  return true;
}

void CDocument::OnFileSendMail() {
  AfxSendMail(GetPathName());
}
