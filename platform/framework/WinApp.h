// The application object: start-up and exit, the event loop with idle processing, the
// per-user profile, the command line and shell commands, the document templates and the
// application's one command table. One instance per process, made before AfxWinMain runs.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/framework/CmdTarget.h"
#include "platform/framework/Constants.h"

class CCommandLineInfo;
class CDocManager;
class CDocTemplate;
class CDocument;
class CRecentFileList;
class CWnd;
class QObject;

class CWinApp : public CCmdTarget {
 public:
  static constexpr CmdOwner kCommandOwner = CmdOwner::App;

  // appName: the application's title; when null it is taken from the string resource
  // AFX_IDS_APP_TITLE when the application starts.
  explicit CWinApp(const char* appName = nullptr);
  ~CWinApp() override;
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  // Saves the profile settings; the result becomes the process's exit code.
  virtual int ExitInstance();
  // Runs while the event loop has nothing to do; count starts at 0 and rises while the
  // result is TRUE. The base updates the frame's command states at count 0.
  virtual BOOL OnIdle(LONG count);
  // The event loop; returns ExitInstance's result after the main window has closed.
  virtual int Run();

  // Start-up helpers.
  void SetRegistryKey(const char* key);
  // Reads the recent-file list (maxMRU entries) and the preview page count.
  void LoadStdProfileSettings(UINT maxMRU = 4);
  void SaveStdProfileSettings();
  void AddDocTemplate(CDocTemplate* docTemplate);  // takes ownership
  void SetCommandLine(std::vector<std::string> args);  // args[0] is the program
  const std::vector<std::string>& GetCommandLine() const { return m_args; }
  void ParseCommandLine(CCommandLineInfo& info);
  BOOL ProcessShellCommand(CCommandLineInfo& info);
  void SetCommandTable(std::span<const CCommandRow> table) { m_commands = table; }
  std::span<const CCommandRow> GetCommandTable() const { return m_commands; }

  virtual CDocument* OpenDocumentFile(const char* pathName);
  virtual void AddToRecentFileList(const char* pathName);
  CWnd* GetMainWnd() const { return m_pMainWnd; }
  CDocManager* GetDocManager() const { return m_pDocManager.get(); }
  const CRecentFileList* GetRecentFileList() const { return m_pRecentFileList.get(); }

  // Sends a command along the main frame's route (or to the application alone when there
  // is no frame yet). The enabled state is not consulted: this is a direct call.
  BOOL RouteCommand(UINT id);

  // Per-user profile, in the section "Section" of the application's settings.
  UINT GetProfileInt(const char* section, const char* entry, int defaultValue) const;
  BOOL WriteProfileInt(const char* section, const char* entry, int value);
  std::string GetProfileString(const char* section, const char* entry,
                               const char* defaultValue = "") const;
  // A null value removes the entry.
  BOOL WriteProfileString(const char* section, const char* entry, const char* value);

  // Standard command handlers.
  void OnFileNew();
  void OnFileOpen();
  void OnFilePrintSetup();
  void OnAppExit();

  CWnd* m_pMainWnd = nullptr;
  std::string m_strAppName;
  std::string m_strRegistryKey;
  std::string m_strProfileName;
  UINT m_nNumPreviewPages = 0;
  int m_nCmdShow = -1;  // -1: frames keep the state their creation gave them

 private:
  friend int AfxWinMain(int, char**, const std::function<int(CWinApp&)>&);
  void ConnectIdle();

  std::vector<std::string> m_args;
  std::span<const CCommandRow> m_commands;
  std::unique_ptr<CDocManager> m_pDocManager;
  std::unique_ptr<CRecentFileList> m_pRecentFileList;
  QObject* m_idleConnection = nullptr;
  bool m_inIdle = false;
};

CWinApp* AfxGetApp();
// Makes the Qt application, runs InitInstance, then the event loop (or `run`, which
// replaces it), then ExitInstance. Returns the process's exit code.
int AfxWinMain(int argc, char** argv, const std::function<int(CWinApp&)>& run = {});
// Ends the event loop with the code.
void AfxPostQuitMessage(int exitCode);
// The three-dimensional dialog controls are the host toolkit's normal look.
inline BOOL Enable3dControlsStatic() {
  return TRUE;
}
