/*
 * Keeps a document's path, title, modified flag and list of views, and tears the document down.
 * Templates set the template pointer, call OnNewDocument or OnOpenDocument and then SetPathName;
 * title changes are pushed to the frames of the views; OnCloseDocument destroys those frames,
 * whose views leave the list, and may end by deleting the document.
 */
#include "platform/framework/Document.h"

#include <algorithm>

#include "platform/framework/DocTemplate.h"
#include "platform/framework/FrameWnd.h"
#include "platform/framework/MessageBox.h"
#include "platform/framework/View.h"
#include "platform/framework/WinApp.h"

IMPLEMENT_DYNAMIC(CDocument, CObject)

CDocument::CDocument() = default;

CDocument::~CDocument() {
  // Views outlive a document only when the document is deleted directly; they are told.
  for (CView* view : m_views) {
    view->m_pDocument = nullptr;
  }
  if (m_pDocTemplate) {
    // The template forgets the document, which for the single template clears its only-document
    // slot.
    m_pDocTemplate->RemoveDocument(this);
  }
}

void CDocument::SetPathName(const char* pathName, BOOL addToMRU) {
  if (!pathName || !*pathName) {
    m_strPathName.clear();
    return;
  }
  // The stored path is absolute and the title is the part after the last slash: "docs/a.txt" under
  // "/home/u" gives title "a.txt".
  m_strPathName = AfxFullPath(pathName);
  const size_t slash = m_strPathName.find_last_of('/');
  SetTitle(slash == std::string::npos ? m_strPathName.c_str()
                                      : m_strPathName.c_str() + slash + 1);
  if (addToMRU) {
    if (CWinApp* app = AfxGetApp()) {
      app->AddToRecentFileList(m_strPathName.c_str());
    }
  }
}

void CDocument::SetTitle(const char* title) {
  m_strTitle = title ? title : "";
  // Each view's parent frame redraws its title, so a frame with several views is refreshed once
  // per view.
  for (CView* view : m_views) {
    if (auto* frame = dynamic_cast<CFrameWnd*>(view->GetParent())) {
      frame->OnUpdateFrameTitle(TRUE);
    }
  }
}

BOOL CDocument::OnNewDocument() {
  DeleteContents();
  m_strPathName.clear();
  SetModifiedFlag(FALSE);
  return TRUE;
}

// The path is not stored here; the template calls SetPathName after a successful open.
BOOL CDocument::OnOpenDocument(const char* /*pathName*/) {
  DeleteContents();
  SetModifiedFlag(FALSE);
  return TRUE;
}

void CDocument::DeleteContents() {}

BOOL CDocument::SaveModified() {
  // Nothing is ever written back: a changed document has nothing to save.
  return TRUE;
}

void CDocument::OnCloseDocument() {
  // Destroying the frames destroys the views, which leave this document on the way.
  const BOOL autoDelete = m_bAutoDelete;
  // The flag stays FALSE while frames are torn down and is restored only for the final decision,
  // so the document is deleted at most once, at the end.
  m_bAutoDelete = FALSE;
  while (!m_views.empty()) {
    CView* view = m_views.front();
    CWnd* frame = view->GetParent();
    if (frame && frame->IsWindow()) {
      frame->DestroyWindow();
    } else {
      view->DestroyWindow();
    }
    // A view that survived its frame is let go rather than looped over forever.
    if (!m_views.empty() && m_views.front() == view) {
      RemoveView(view);
    }
  }
  m_bAutoDelete = autoDelete;
  DeleteContents();
  // Nothing may touch the document after this deletion.
  if (m_bAutoDelete) {
    delete this;
  }
}

void CDocument::AddView(CView* view) {
  // Null and already-listed views are ignored, so a view is never listed twice.
  if (!view || std::find(m_views.begin(), m_views.end(), view) != m_views.end()) {
    return;
  }
  m_views.push_back(view);
  view->m_pDocument = this;
}

void CDocument::RemoveView(CView* view) {
  auto it = std::find(m_views.begin(), m_views.end(), view);
  if (it == m_views.end()) {
    return;
  }
  m_views.erase(it);
  view->m_pDocument = nullptr;
}

void CDocument::UpdateAllViews(CView* sender, LPARAM hint, CObject* hintObject) {
  // Iterates a copy so views added or removed inside OnUpdate do not invalidate the loop.
  for (CView* view : std::vector<CView*>(m_views)) {
    if (view != sender) {
      view->OnUpdate(sender, hint, hintObject);
    }
  }
}

void CDocument::OnUpdateFileSendMail(CCmdUI* ui) {
  // Mailing is offered only for a document that has a path name.
  ui->Enable(!m_strPathName.empty());
}
