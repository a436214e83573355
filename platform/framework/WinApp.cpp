/*
 * Implements the application object and the process entry point. AfxWinMain builds the Qt
 * application and finds the CWinApp its constructor recorded. It hands that object the command
 * line and a title, then calls InitInstance, then the event loop or a caller-supplied run
 * function, then ExitInstance. Idle processing hangs off the event dispatcher's about-to-block
 * signal and calls OnIdle with rising counts. Profile values go to QSettings named by the registry
 * key and profile name, and nothing is stored while no registry key is set.
 */
#include "platform/framework/WinApp.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QApplication>
#include <QSettings>
#include <QThread>

#include "platform/framework/CommandLine.h"
#include "platform/framework/DocTemplate.h"
#include "platform/framework/Document.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/RecentFileList.h"
#include "platform/framework/Resources.h"
#include "platform/framework/View.h"

namespace {

CWinApp* g_app = nullptr;

constexpr const char* kRecentSection = "Recent File List";
constexpr const char* kRecentEntry = "File%d";
constexpr const char* kSettingsSection = "Settings";
constexpr const char* kPreviewPagesEntry = "PreviewPages";

// Joins section and entry with a slash, the QSettings group syntax; a null part becomes empty, so
// ("Settings", null) gives "Settings/".
QString SettingsKey(const char* section, const char* entry) {
  return QString::fromUtf8(section ? section : "") + '/' + QString::fromUtf8(entry ? entry : "");
}

}  // namespace

CWinApp* AfxGetApp() {
  return g_app;
}

void AfxPostQuitMessage(int exitCode) {
  QCoreApplication::exit(exitCode);
}

CWinApp::CWinApp(const char* appName) : m_pDocManager(std::make_unique<CDocManager>()) {
  if (appName) {
    m_strAppName = appName;
  }
  // The last constructed instance is the one AfxGetApp returns; the destructor clears it only
  // while it is still this one.
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) {
    g_app = nullptr;
  }
  // Deleting the context object drops the idle connection, whose lambda captures this, so it
  // cannot run on a destroyed application.
  delete m_idleConnection;
}

BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::ExitInstance() {
  SaveStdProfileSettings();
  return 0;
}

BOOL CWinApp::OnIdle(LONG count) {
  // Only the first idle pass does work; returning FALSE at count 1 ends the loop in ConnectIdle,
  // so each idle period updates the control bars once.
  if (count == 0) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) {
      frame->UpdateControlBars();
    }
    return TRUE;
  }
  return FALSE;
}

void CWinApp::ConnectIdle() {
  if (m_idleConnection || !QCoreApplication::instance()) {
    return;
  }
  // The idle handler runs each time the event loop is about to wait for more events.
  m_idleConnection = new QObject();
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
  if (!dispatcher) {
    return;
  }
  QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_idleConnection, [this] {
    // Blocks re-entry when OnIdle itself runs a nested event loop that then waits.
    if (m_inIdle) {
      return;
    }
    m_inIdle = true;
    // Calls OnIdle with counts 0, 1, 2 and so on until it returns FALSE, with at most 16 calls per
    // wait.
    for (LONG count = 0; count < 16 && OnIdle(count); ++count) {
    }
    m_inIdle = false;
  });
}

int CWinApp::Run() {
  ConnectIdle();
  // Without a main window there is nothing to run, so the loop is skipped and the application goes
  // straight to ExitInstance.
  if (m_pMainWnd) {
    QApplication::exec();
  }
  return ExitInstance();
}

void CWinApp::SetRegistryKey(const char* key) {
  m_strRegistryKey = key ? key : "";
  // The profile name is a copy of the title at the time of this call.
  m_strProfileName = m_strAppName;
}

void CWinApp::LoadStdProfileSettings(UINT maxMRU) {
  // A maxMRU of 0 leaves no recent-file list, and AddToRecentFileList and SaveStdProfileSettings
  // then skip it.
  if (maxMRU != 0) {
    m_pRecentFileList = std::make_unique<CRecentFileList>(kRecentSection, kRecentEntry,
                                                          static_cast<int>(maxMRU));
    m_pRecentFileList->ReadList();
  }
  m_nNumPreviewPages = GetProfileInt(kSettingsSection, kPreviewPagesEntry, 0);
}

void CWinApp::SaveStdProfileSettings() {
  if (m_pRecentFileList) {
    m_pRecentFileList->WriteList();
  }
  if (!m_strRegistryKey.empty()) {
    WriteProfileInt(kSettingsSection, kPreviewPagesEntry, static_cast<int>(m_nNumPreviewPages));
  }
}

void CWinApp::AddDocTemplate(CDocTemplate* docTemplate) {
  m_pDocManager->AddDocTemplate(docTemplate);
}

void CWinApp::SetCommandLine(std::vector<std::string> args) {
  m_args = std::move(args);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  // Index 0, the program path, is skipped. An argument starting with '-' is a flag passed without
  // its dashes, and a lone "-" is a plain parameter. For example, {"app", "--p", "a.txt"} gives
  // ParseParam("p", TRUE, FALSE) and then ("a.txt", FALSE, TRUE).
  for (size_t i = 1; i < m_args.size(); ++i) {
    const std::string& arg = m_args[i];
    const bool last = i + 1 == m_args.size();
    if (arg.size() > 1 && arg[0] == '-') {
      // "--flag" reads like "-flag".
      const size_t skip = arg.size() > 2 && arg[1] == '-' ? 2 : 1;
      info.ParseParam(arg.c_str() + skip, TRUE, last);
    } else {
      info.ParseParam(arg.c_str(), FALSE, last);
    }
  }
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& info) {
  switch (info.m_nShellCommand) {
    case CCommandLineInfo::FileNew:
      // A FileNew handler in the command table takes precedence, and the document manager's
      // default runs only when none ran; success means a main window now exists.
      if (!RouteCommand(ID_FILE_NEW)) {
        OnFileNew();
      }
      return m_pMainWnd ? TRUE : FALSE;
    case CCommandLineInfo::FileOpen:
      return OpenDocumentFile(info.m_strFileName.c_str()) ? TRUE : FALSE;
    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo:
      // Printing from the command line opens the file; nothing here prints unattended.
      return OpenDocumentFile(info.m_strFileName.c_str()) ? TRUE : FALSE;
    case CCommandLineInfo::FileDDE:
    case CCommandLineInfo::AppRegister:
    case CCommandLineInfo::AppUnregister:
    case CCommandLineInfo::FileNothing:
      return TRUE;
  }
  return TRUE;
}

BOOL CWinApp::RouteCommand(UINT id) {
  if (auto* frame = dynamic_cast<CFrameWnd*>(m_pMainWnd)) {
    // With a frame, the frame's route decides which owners are tried, in its order.
    return frame->GetCommandRoute().Execute(m_commands, id) ? TRUE : FALSE;
  }
  CCommandRoute route;
  route.Set(CmdOwner::App, this);
  return route.Execute(m_commands, id) ? TRUE : FALSE;
}

CDocument* CWinApp::OpenDocumentFile(const char* pathName) {
  return m_pDocManager->OpenDocumentFile(pathName);
}

void CWinApp::AddToRecentFileList(const char* pathName) {
  if (m_pRecentFileList) {
    m_pRecentFileList->Add(pathName);
  }
}

UINT CWinApp::GetProfileInt(const char* section, const char* entry, int defaultValue) const {
  // With no registry key there is no persistent profile, and reads return the default.
  if (m_strRegistryKey.empty()) {
    return static_cast<UINT>(defaultValue);
  }
  // The registry key serves as the QSettings organisation and the profile name as the application.
  QSettings settings(QString::fromUtf8(m_strRegistryKey), QString::fromUtf8(m_strProfileName));
  bool ok = false;
  const int value = settings.value(SettingsKey(section, entry)).toInt(&ok);
  // A missing or non-integer entry gives the default; negatives come back as their UINT bit
  // pattern, so -1 becomes 0xFFFFFFFF.
  return static_cast<UINT>(ok ? value : defaultValue);
}

BOOL CWinApp::WriteProfileInt(const char* section, const char* entry, int value) {
  if (m_strRegistryKey.empty()) {
    return FALSE;
  }
  QSettings settings(QString::fromUtf8(m_strRegistryKey), QString::fromUtf8(m_strProfileName));
  settings.setValue(SettingsKey(section, entry), value);
  return TRUE;
}

std::string CWinApp::GetProfileString(const char* section, const char* entry,
                                      const char* defaultValue) const {
  const std::string fallback = defaultValue ? defaultValue : "";
  if (m_strRegistryKey.empty()) {
    return fallback;
  }
  QSettings settings(QString::fromUtf8(m_strRegistryKey), QString::fromUtf8(m_strProfileName));
  const QVariant value = settings.value(SettingsKey(section, entry));
  // A missing entry gives the fallback, while a stored empty value gives an empty string.
  if (!value.isValid()) {
    return fallback;
  }
  // Stored as bytes so that any file name survives.
  return value.toByteArray().toStdString();
}

BOOL CWinApp::WriteProfileString(const char* section, const char* entry, const char* value) {
  if (m_strRegistryKey.empty()) {
    return FALSE;
  }
  QSettings settings(QString::fromUtf8(m_strRegistryKey), QString::fromUtf8(m_strProfileName));
  if (value) {
    settings.setValue(SettingsKey(section, entry), QByteArray(value));
  } else {
    settings.remove(SettingsKey(section, entry));
  }
  return TRUE;
}

void CWinApp::OnFileNew() {
  m_pDocManager->OnFileNew();
}

void CWinApp::OnFileOpen() {
  m_pDocManager->OnFileOpen();
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd) {
    m_pMainWnd->OnClose();
  }
}

int AfxWinMain(int argc, char** argv, const std::function<int(CWinApp&)>& run) {
  QApplication qtApp(argc, argv);
  // Closed windows do not end the loop by themselves; only an explicit exit does.
  QApplication::setQuitOnLastWindowClosed(false);
  // With a window system the user sees the kernel's messages (the allocator's among them) as
  // message boxes; off-screen they stay on standard error.
  struct KernelMessages {
    // The offscreen and minimal platforms show nothing, so their messages are left on standard
    // error.
    bool shown = QGuiApplication::platformName() != "offscreen" && QGuiApplication::platformName() != "minimal";
    // The previous presenter is put back when AfxWinMain returns, which is after ExitInstance.
    MessageBoxPresenter previous = shown ? AfxShowKernelMessages() : nullptr;
    ~KernelMessages() {
      if (shown) SetMessageBoxPresenter(previous);
    }
  } kernelMessages;
  // The CWinApp must exist before this call; without one the process exits with code 1.
  CWinApp* app = AfxGetApp();
  if (!app) {
    return 1;
  }
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(argv[i] ? argv[i] : "");
  }
  app->SetCommandLine(std::move(args));
  // The title comes from the constructor argument, then the AFX_IDS_APP_TITLE resource, then the
  // executable's file name.
  if (app->m_strAppName.empty()) {
    app->m_strAppName = AfxLoadString(AFX_IDS_APP_TITLE);
  }
  if (app->m_strAppName.empty() && argc > 0 && argv[0]) {
    app->m_strAppName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
  }
  QApplication::setApplicationName(QString::fromUtf8(app->m_strAppName));

  if (!app->InitInstance()) {
    // A failed start still destroys any main window already made, and ExitInstance supplies the
    // exit code.
    if (app->m_pMainWnd) {
      app->m_pMainWnd->DestroyWindow();
    }
    return app->ExitInstance();
  }
  // A run function replaces the event loop. Afterwards the main window is closed as if by the
  // user, and a nonzero code from run wins over ExitInstance's code.
  if (run) {
    app->ConnectIdle();
    const int code = run(*app);
    if (app->m_pMainWnd) {
      app->m_pMainWnd->OnClose();
    }
    const int exitCode = app->ExitInstance();
    return code != 0 ? code : exitCode;
  }
  return app->Run();
}
