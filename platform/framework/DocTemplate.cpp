/*
 * Opens documents through templates: the manager asks each template how well it suits a path, and
 * the chosen template makes or reuses a document, builds a frame whose view is created from a
 * CCreateContext, loads or initialises the document, then runs the frame's initial update. The
 * single-document template keeps its one document in m_pOnlyDoc, set and cleared through
 * AddDocument and RemoveDocument, so a second open reuses that document and the frame of its first
 * view. Template strings come from one "\n"-separated string resource that GetDocString splits by
 * field index.
 */
#include "platform/framework/DocTemplate.h"

#include <unistd.h>

#include <strings.h>

#include <climits>

#include "platform/framework/Dialogs.h"
#include "platform/framework/Document.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/Resources.h"
#include "platform/framework/View.h"
#include "platform/framework/WaitCursor.h"
#include "platform/framework/WinApp.h"

// Joins a relative path to the working directory; a null or empty path gives "", and an absolute
// path is returned as is. Example: cwd "/home/u" and "docs/a.txt" give "/home/u/docs/a.txt"; cwd
// "/" already ends in a slash, so "a.txt" gives "/a.txt".
std::string AfxFullPath(const char* pathName) {
  std::string path = pathName ? pathName : "";
  if (path.empty() || path[0] == '/') {
    return path;
  }
  char cwd[PATH_MAX];
  // When the working directory cannot be read, the path is returned still relative.
  if (!getcwd(cwd, sizeof cwd)) {
    return path;
  }
  std::string full = cwd;
  if (full.empty() || full.back() != '/') {
    full += '/';
  }
  return full + path;
}

// ---- CDocTemplate

CDocTemplate::CDocTemplate(UINT idResource, const CRuntimeClass* docClass,
                           const CRuntimeClass* frameClass, const CRuntimeClass* viewClass)
    : m_nIDResource(idResource),
      m_pDocClass(docClass),
      m_pFrameClass(frameClass),
      m_pViewClass(viewClass) {}

CDocTemplate::~CDocTemplate() = default;

// Paths are compared only after AfxFullPath, so "a.txt" matches a document stored as
// "/home/u/a.txt" when run from "/home/u".
CDocTemplate::Confidence CDocTemplate::MatchDocType(const char* pathName, CDocument*& match) {
  match = nullptr;
  const std::string full = AfxFullPath(pathName);
  for (CDocument* doc : GetDocuments()) {
    if (!doc->GetPathName().empty() && doc->GetPathName() == full) {
      match = doc;
      return yesAlreadyOpen;
    }
  }
  std::string ext;
  // The extension test is a case-insensitive suffix test: with ext ".txt", "/home/u/B.TXT" ends in
  // ".TXT" and counts as native; an empty or missing extension field sends every file to
  // yesAttemptForeign.
  if (GetDocString(ext, filterExt) && !ext.empty()) {
    if (full.size() >= ext.size() &&
        strcasecmp(full.c_str() + full.size() - ext.size(), ext.c_str()) == 0) {
      return yesAttemptNative;
    }
  }
  return yesAttemptForeign;
}

// The runtime class may create something that is not a document; that object is deleted and null
// returned. A new document is registered with this template before it is returned, which for the
// single template also makes it m_pOnlyDoc.
CDocument* CDocTemplate::CreateNewDocument() {
  if (!m_pDocClass) {
    return nullptr;
  }
  CObject* object = m_pDocClass->CreateObject();
  auto* doc = dynamic_cast<CDocument*>(object);
  if (!doc) {
    delete object;
    return nullptr;
  }
  AddDocument(doc);
  return doc;
}

// The context carries the document, view class and template into LoadFrame, whose creation path
// uses m_pNewViewClass to make the frame's view.
CFrameWnd* CDocTemplate::CreateNewFrame(CDocument* doc, CFrameWnd* other) {
  if (!m_pFrameClass) {
    return nullptr;
  }
  CCreateContext context;
  context.m_pCurrentFrame = other;
  context.m_pCurrentDoc = doc;
  context.m_pNewViewClass = m_pViewClass;
  context.m_pNewDocTemplate = this;
  CObject* object = m_pFrameClass->CreateObject();
  auto* frame = dynamic_cast<CFrameWnd*>(object);
  if (!frame) {
    delete object;
    return nullptr;
  }
  // A frame that fails to load destroys (and deletes) itself.
  if (!frame->LoadFrame(m_nIDResource, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr,
                        &context)) {
    return nullptr;
  }
  return frame;
}

void CDocTemplate::InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible) {
  frame->InitialUpdateFrame(doc, makeVisible);
}

// GetDocuments returns a copy, so documents that delete themselves in OnCloseDocument and leave
// the template do not disturb the loop.
void CDocTemplate::CloseAllDocuments(BOOL /*endSession*/) {
  for (CDocument* doc : GetDocuments()) {
    doc->OnCloseDocument();
  }
}

// Skips `index` newlines and returns the text up to the next one. Example: for
// "Title\nDoc\nNew\nFilter\n.txt", filterExt (4) skips four newlines and yields ".txt". A field
// that exists but is empty still returns TRUE with an empty string; too few fields returns FALSE.
BOOL CDocTemplate::GetDocString(std::string& out, DocStringIndex index) const {
  std::string all;
  if (m_nIDResource == 0 || !AfxLoadString(m_nIDResource, all)) {
    out.clear();
    return FALSE;
  }
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    start = all.find('\n', start);
    if (start == std::string::npos) {
      out.clear();
      return FALSE;
    }
    ++start;
  }
  const size_t end = all.find('\n', start);
  out = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  return TRUE;
}

void CDocTemplate::AddDocument(CDocument* doc) {
  doc->m_pDocTemplate = this;
}

void CDocTemplate::RemoveDocument(CDocument* doc) {
  doc->m_pDocTemplate = nullptr;
}

// ---- CSingleDocTemplate

CSingleDocTemplate::~CSingleDocTemplate() {
  if (m_pOnlyDoc) {
    CDocument* doc = m_pOnlyDoc;
    // Detaching first clears the document's template pointer, so its destructor does not call back
    // into this template while it is being destroyed.
    RemoveDocument(doc);
    delete doc;
  }
}

void CSingleDocTemplate::AddDocument(CDocument* doc) {
  CDocTemplate::AddDocument(doc);
  m_pOnlyDoc = doc;
}

void CSingleDocTemplate::RemoveDocument(CDocument* doc) {
  CDocTemplate::RemoveDocument(doc);
  if (m_pOnlyDoc == doc) {
    m_pOnlyDoc = nullptr;
  }
}

std::vector<CDocument*> CSingleDocTemplate::GetDocuments() const {
  return m_pOnlyDoc ? std::vector<CDocument*>{m_pOnlyDoc} : std::vector<CDocument*>{};
}

void CSingleDocTemplate::SetDefaultTitle(CDocument* doc) {
  std::string title;
  // Falls back to "Untitled" both when the resource or field is missing and when the field is
  // empty.
  if (!GetDocString(title, docName) || title.empty()) {
    title = "Untitled";
  }
  doc->SetTitle(title.c_str());
}

// Reuses the single document when there is one, after SaveModified agrees, and takes the frame of
// its first view; otherwise makes a new document. A frame is built only when none was found. On
// any failure only what this call made is undone: a new document is deleted, a new frame
// destroyed.
CDocument* CSingleDocTemplate::OpenDocumentFile(const char* pathName, BOOL makeVisible) {
  CDocument* doc = nullptr;
  CFrameWnd* frame = nullptr;
  bool docCreated = false;
  bool frameCreated = false;
  const bool wasModified = false;

  if (m_pOnlyDoc) {
    doc = m_pOnlyDoc;
    if (!doc->SaveModified()) {
      return nullptr;
    }
    if (!doc->GetViews().empty()) {
      frame = dynamic_cast<CFrameWnd*>(doc->GetViews().front()->GetParent());
    }
  } else {
    doc = CreateNewDocument();
    if (!doc) {
      return nullptr;
    }
    docCreated = true;
  }

  if (!frame) {
    // The document may not delete itself while its first frame is made.
    const BOOL autoDelete = doc->m_bAutoDelete;
    doc->m_bAutoDelete = FALSE;
    frame = CreateNewFrame(doc, nullptr);
    doc->m_bAutoDelete = autoDelete;
    if (!frame) {
      // A reused document is left alone here; only a document this call made is detached and
      // deleted.
      if (docCreated) {
        RemoveDocument(doc);
        delete doc;
      }
      return nullptr;
    }
    frameCreated = true;
  }

  // A null or empty path means a new, empty document rather than a file load.
  if (!pathName || !*pathName) {
    SetDefaultTitle(doc);
    if (!doc->OnNewDocument()) {
      if (frameCreated) {
        frame->DestroyWindow();
      }
      return nullptr;
    }
  } else {
    bool opened;
    {
      // The wait cursor lasts only for the load itself, ending before any failure handling.
      CWaitCursor wait;
      opened = doc->OnOpenDocument(pathName) != FALSE;
    }
    if (!opened) {
      if (frameCreated) {
        frame->DestroyWindow();
      } else if (!doc->IsModified()) {
        doc->SetModifiedFlag(wasModified);
      } else {
        // The failed load left the document half changed: start it afresh.
        SetDefaultTitle(doc);
        doc->OnNewDocument();
      }
      return nullptr;
    }
    // The path name is recorded only after a successful load, and goes into the recent-file list.
    doc->SetPathName(pathName, TRUE);
  }

  CWinApp* app = AfxGetApp();
  // The first frame made while the application has no main window becomes the main window.
  if (frameCreated && app && !app->m_pMainWnd) {
    app->m_pMainWnd = frame;
  }
  InitialUpdateFrame(frame, doc, makeVisible);
  return doc;
}

// ---- CDocManager

CDocManager::~CDocManager() = default;

// Null templates are ignored; a stored template is owned by m_templates and deleted with the
// manager.
void CDocManager::AddDocTemplate(CDocTemplate* docTemplate) {
  if (docTemplate) {
    m_templates.emplace_back(docTemplate);
  }
}

void CDocManager::OnFileNew() {
  if (m_templates.empty()) {
    return;
  }
  // Only the first registered template makes new documents.
  m_templates.front()->OpenDocumentFile(nullptr);
}

void CDocManager::OnFileOpen() {
  std::string fileName;
  if (!DoPromptFileName(fileName, 0, 0, TRUE, nullptr)) {
    return;
  }
  // The chosen name goes through the application's OpenDocumentFile when an application exists,
  // otherwise straight to this manager.
  if (CWinApp* app = AfxGetApp()) {
    app->OpenDocumentFile(fileName.c_str());
  } else {
    OpenDocumentFile(fileName.c_str());
  }
}

CDocument* CDocManager::OpenDocumentFile(const char* pathName) {
  if (!pathName || !*pathName) {
    return nullptr;
  }
  CDocTemplate* best = nullptr;
  CDocTemplate::Confidence bestMatch = CDocTemplate::noAttempt;
  CDocument* open = nullptr;
  for (const auto& docTemplate : m_templates) {
    CDocument* match = nullptr;
    const CDocTemplate::Confidence confidence = docTemplate->MatchDocType(pathName, match);
    // Strictly greater, so on equal confidence the template registered first wins.
    if (confidence > bestMatch) {
      bestMatch = confidence;
      best = docTemplate.get();
    }
    // The search stops at the first template that already has the file open.
    if (confidence == CDocTemplate::yesAlreadyOpen) {
      open = match;
      break;
    }
  }
  if (open) {
    // Already open: show it again without reading the file.
    if (!open->GetViews().empty()) {
      if (auto* frame = dynamic_cast<CFrameWnd*>(open->GetViews().front()->GetParent())) {
        frame->ActivateFrame();
      }
    }
    return open;
  }
  // best stays null when there are no templates or every template answered noAttempt.
  if (!best) {
    AfxMessageBox("This file cannot be opened.", MB_OK | MB_ICONEXCLAMATION);
    return nullptr;
  }
  return best->OpenDocumentFile(pathName);
}

BOOL CDocManager::DoPromptFileName(std::string& fileName, UINT /*titleId*/, DWORD flags,
                                   BOOL openFileDialog, CDocTemplate* /*docTemplate*/) {
  // The title id and template are not used; the dialog always offers every file, and the main
  // window, if any, is its parent.
  CFileDialog dialog(openFileDialog, nullptr, nullptr, flags, "All Files (*)|*||",
                     AfxGetApp() ? AfxGetApp()->m_pMainWnd : nullptr);
  if (dialog.DoModal() != IDOK) {
    return FALSE;
  }
  fileName = dialog.GetPathName();
  return TRUE;
}

void CDocManager::CloseAllDocuments(BOOL endSession) {
  for (const auto& docTemplate : m_templates) {
    docTemplate->CloseAllDocuments(endSession);
  }
}

BOOL CDocManager::SaveAllModified() {
  for (const auto& docTemplate : m_templates) {
    for (CDocument* doc : docTemplate->GetDocuments()) {
      // The first document that refuses to be saved stops the whole check, leaving later documents
      // unasked.
      if (!doc->SaveModified()) {
        return FALSE;
      }
    }
  }
  return TRUE;
}
