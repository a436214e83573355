#include "app/PictavoApp.h"

#include "app/AboutDlg.h"
#include "app/Commands.h"
#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/PictavoDoc.h"
#include "app/PictavoView.h"
#include "app/Resources.h"
#include "app/RegistryFile.h"
#include "foundation/files/TPath.h"
#include "foundation/text/TString.h"
#include "platform/framework/CommandLine.h"
#include "platform/framework/Resources.h"

TPath* g_pStartFolder = nullptr;
TMappedFile* g_pThumbnailRegistry = nullptr;
CMainFrame* g_pMainFrame = nullptr;
CPictavoView* g_pView = nullptr;

CPictavoApp::CPictavoApp() {
  AfxSetResources(&PictavoResources());
  SetCommandTable(PictavoCommands());
}

CPictavoApp::~CPictavoApp() = default;

BOOL CPictavoApp::InitInstance() {
  Enable3dControlsStatic();
  if (m_strAppName.empty()) {
    m_strAppName = AfxLoadString(AFX_IDS_APP_TITLE);
  }
  SetRegistryKey("Pictavo");
  LoadStdProfileSettings(4);
  AddDocTemplate(new CPictavoDocTemplate(0, RUNTIME_CLASS(CPictavoDoc), RUNTIME_CLASS(CMainFrame),
                                         RUNTIME_CLASS(CPictavoView)));
  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);

  // The argument always names a folder; an empty one is the current directory.
  g_pStartFolder = new TPath(cmdInfo.m_strFileName.c_str());
  g_pStartFolder->MakeAbsolute(PathBaseCurrent);

  g_pThumbnailRegistry = MapRegistryFile(*g_pStartFolder);

  cmdInfo.m_strFileName.clear();
  cmdInfo.m_nShellCommand = CCommandLineInfo::FileNew;
  if (!ProcessShellCommand(cmdInfo)) {
    return FALSE;
  }
  m_pMainWnd->ShowWindow(SW_SHOW);
  m_pMainWnd->UpdateWindow();
  return TRUE;
}

BOOL CPictavoApp::OnIdle(LONG count) {
  return CWinApp::OnIdle(count);
}

int CPictavoApp::ExitInstance() {
  delete g_pStartFolder;
  g_pStartFolder = nullptr;
  UnmapRegistryFile(g_pThumbnailRegistry);
  g_pThumbnailRegistry = nullptr;
  return CWinApp::ExitInstance();
}

void CPictavoApp::OnAppAbout() {
  CAboutDlg about;
  about.DoModal();
}

CDocTemplate::Confidence CPictavoDocTemplate::MatchDocType(const char* pathName,
                                                           CDocument*& match) {
  match = nullptr;
  const TPath requested(pathName);
  for (CDocument* doc : GetDocuments()) {
    const TPath current(doc->GetPathName().c_str());
    if (requested.Compare(&current, 0) == 0) {
      match = doc;
      return yesAlreadyOpen;
    }
  }
  return yesAttemptForeign;
}
