// Documents: the data a frame shows through its views. A document knows its views, its
// template, its path name and title, and whether it has been changed.
#pragma once

#include <string>
#include <vector>

#include "platform/framework/CmdTarget.h"

class CDocTemplate;
class CView;

using LPARAM = std::intptr_t;

class CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)

 public:
  static constexpr CmdOwner kCommandOwner = CmdOwner::Document;

  CDocument();
  ~CDocument() override;

  const std::string& GetPathName() const { return m_strPathName; }
  // Records the path (absolute) and takes its last component as the title; a non-empty path
  // goes into the recent-file list when addToMRU is set. An empty path clears both.
  virtual void SetPathName(const char* pathName, BOOL addToMRU = TRUE);
  const std::string& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(const char* title);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

  BOOL IsModified() const { return m_bModified; }
  void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const char* pathName);
  virtual void DeleteContents();
  // Destroys the frames that show the document, empties it and, when it deletes itself
  // automatically, deletes it.
  virtual void OnCloseDocument();
  virtual BOOL SaveModified();

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& GetViews() const { return m_views; }
  // Calls OnUpdate of every view except the sender.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);

  // Hands the document's file to the desktop's mail program as an attachment.
  void OnFileSendMail();
  void OnUpdateFileSendMail(CCmdUI* ui);

  BOOL m_bAutoDelete = TRUE;

 private:
  friend class CDocTemplate;
  std::string m_strPathName;
  std::string m_strTitle;
  CDocTemplate* m_pDocTemplate = nullptr;
  std::vector<CView*> m_views;
  BOOL m_bModified = FALSE;
};
