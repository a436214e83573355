#include "app/PictavoApp.h"

#include "app/AboutDlg.h"
#include "app/Commands.h"
#include "app/Globals.h"
#include "app/MainFrm.h"
#include "app/PictavoDoc.h"
#include "app/PictavoView.h"
#include "app/Resources.h"
#include "app/RegistryFile.h"
#include "app/SharedThumbnails.h"
#include "foundation/files/TPath.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/text/TString.h"
#include "platform/framework/CommandLine.h"
#include "platform/framework/Dialogs.h"
#include "platform/framework/Resources.h"
#include "platform/kernel/DebugOutput.h"
#include "platform/kernel/DirectoryEnum.h"
#include "platform/kernel/FileIo.h"
#include "platform/kernel/KernelObject.h"

#include <cstdio>

TPath* g_pStartFolder = nullptr;
TMappedFile* g_pThumbnailRegistry = nullptr;
CMainFrame* g_pMainFrame = nullptr;
CPictavoView* g_pView = nullptr;

CPictavoApp::CPictavoApp() {
  AfxSetResources(&PictavoResources());
  SetCommandTable(PictavoCommands());
}

CPictavoApp::~CPictavoApp() = default;

namespace {

bool IsReadableFile(const TPath& path) {
  // Opening refuses pipes and devices without waiting on them.
  HANDLE file = CreateFileA(TNarrowString(path.Text()).c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(file);
  return true;
}

bool IsReadableFolder(const TPath& path) {
  TPath search(path.Chars(), u"*");
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(TNarrowString(search.Text()).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  FindClose(find);
  return true;
}

// Selects the picture in its folder's grid and shows it; one the grid does not list (a
// hidden file, a name the filter leaves out) is still opened, so that the user sees it or
// hears why not, and Esc then leads to the grid.
void ShowStartPicture(const TPath& picture) {
  if (g_pView == nullptr) {
    return;
  }
  CPictavoDoc* doc = g_pView->GetDocument();
  for (int i = 0; doc != nullptr && i < doc->GetEntryCount(); ++i) {
    const TPath entry = doc->GetEntry(i);
    // Exact text: two names that differ only in case are two pictures here.
    if (entry.Kind() == kEntryPicture && entry.Text() == picture.Text()) {
      g_pView->RevealSelectionOnReturn();
      g_pView->ActivateEntry(i, false);
      return;
    }
  }
  if (CWinApp* app = AfxGetApp()) {
    app->OpenDocumentFile(TNarrowString(picture.Text()).c_str());
  }
}

}  // namespace

BOOL CPictavoApp::InitInstance() {
  Enable3dControlsStatic();
  if (m_strAppName.empty()) {
    m_strAppName = AfxLoadString(AFX_IDS_APP_TITLE);
  }
  SetRegistryKey("Pictavo");
  LoadStdProfileSettings(4);
  // Thumbnails shared with the desktop's other programs, unless the user turned that off.
  SetSharedThumbnailsEnabled(GetProfileInt(kSettingsSection, kSharedThumbnailsEntry, 1) != 0);
  AddDocTemplate(new CPictavoDocTemplate(0, RUNTIME_CLASS(CPictavoDoc), RUNTIME_CLASS(CMainFrame),
                                         RUNTIME_CLASS(CPictavoView)));
  CCommandLineInfo cmdInfo;
  ParseCommandLine(cmdInfo);

  // The argument names a folder (an empty one is the current directory) or a picture, as
  // the desktop passes one: its folder is listed and the picture shown.
  g_pStartFolder = new TPath(cmdInfo.m_strFileName.c_str());
  g_pStartFolder->MakeAbsolute(PathBaseCurrent);
  TPath picture;
  if (!cmdInfo.m_strFileName.empty()) {
    if (IsReadableFile(*g_pStartFolder)) {
      picture = *g_pStartFolder;
      *g_pStartFolder = picture.GetParent();
    } else if (!IsReadableFolder(*g_pStartFolder)) {
      std::fprintf(stderr, "pictavo: %s: no such folder or picture, or it cannot be read\n",
                   cmdInfo.m_strFileName.c_str());
    }
  }

  g_pThumbnailRegistry = MapRegistryFile(*g_pStartFolder);

  cmdInfo.m_strFileName.clear();
  cmdInfo.m_nShellCommand = CCommandLineInfo::FileNew;
  if (!ProcessShellCommand(cmdInfo)) {
    return FALSE;
  }
  m_pMainWnd->ShowWindow(SW_SHOW);
  if (DebugOutputEnabled()) {
    m_pStallMeter = std::make_unique<CStallMeter>();
  }
  m_pMainWnd->UpdateWindow();
  if (!picture.IsEmpty()) {
    ShowStartPicture(picture);
  }
  return TRUE;
}

BOOL CPictavoApp::OnIdle(LONG count) {
  return CWinApp::OnIdle(count);
}

int CPictavoApp::ExitInstance() {
  m_pStallMeter.reset();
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

void CPictavoApp::OnFileOpen() {
  std::string start;
  if (g_pView != nullptr && g_pView->GetDocument() != nullptr) {
    const CPictavoDoc* doc = g_pView->GetDocument();
    // Registry mode lists no folder of its own: its pictures are named from the start folder.
    const TPath* folder = doc->IsRegistryMode() || doc->GetCurrentFolder().IsEmpty()
                              ? g_pStartFolder
                              : &doc->GetCurrentFolder();
    if (folder != nullptr) {
      start = TNarrowString(folder->Text()).c_str();
    }
    if (!start.empty() && start.back() != '/') {
      start += '/';
    }
  }
  CFileDialog dialog(TRUE, nullptr, start.c_str(), 0,
                     "Pictures|*.bmp;*.jpg;*.jpeg;*.tif;*.tiff;*.png;*.psd;*.pcx;*.tga;*.wbmp;"
                     "*.emf;*.wmf|All Files (*)|*||",
                     m_pMainWnd);
  if (dialog.DoModal() != IDOK) {
    return;
  }
  OpenDocumentFile(dialog.GetPathName().c_str());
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
