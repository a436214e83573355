// Document templates tie a document class to the frame and view classes that show it; the
// document manager keeps the templates and opens files through them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/framework/CmdTarget.h"
#include "platform/framework/Constants.h"

class CDocTemplate;
class CDocument;
class CFrameWnd;
class CView;
class CWnd;

// What a frame needs to know while it makes its view.
struct CCreateContext {
  const CRuntimeClass* m_pNewViewClass = nullptr;
  CDocument* m_pCurrentDoc = nullptr;
  CDocTemplate* m_pNewDocTemplate = nullptr;
  CView* m_pLastView = nullptr;
  CFrameWnd* m_pCurrentFrame = nullptr;
};

class CDocTemplate : public CCmdTarget {
 public:
  enum Confidence {
    noAttempt,
    maybeAttemptForeign,
    maybeAttemptNative,
    yesAttemptForeign,
    yesAttemptNative,
    yesAlreadyOpen
  };
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId,
                        regFileTypeName };

  CDocTemplate(UINT idResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  ~CDocTemplate() override;

  // How well this template suits the file; on yesAlreadyOpen `match` is the document that
  // has it open.
  virtual Confidence MatchDocType(const char* pathName, CDocument*& match);
  // Null path: a new, empty document. Returns null on failure.
  virtual CDocument* OpenDocumentFile(const char* pathName, BOOL makeVisible = TRUE) = 0;
  virtual CDocument* CreateNewDocument();
  virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
  virtual void SetDefaultTitle(CDocument* doc) = 0;
  virtual void CloseAllDocuments(BOOL endSession);
  // Field `index` of the template's "\n"-separated string resource; false when absent.
  virtual BOOL GetDocString(std::string& out, DocStringIndex index) const;

  virtual void AddDocument(CDocument* doc);
  virtual void RemoveDocument(CDocument* doc);
  virtual std::vector<CDocument*> GetDocuments() const = 0;

  UINT m_nIDResource;
  const CRuntimeClass* m_pDocClass;
  const CRuntimeClass* m_pFrameClass;
  const CRuntimeClass* m_pViewClass;
};

// At most one document at a time: opening a file reuses the document and its frame.
class CSingleDocTemplate : public CDocTemplate {
 public:
  using CDocTemplate::CDocTemplate;
  ~CSingleDocTemplate() override;

  CDocument* OpenDocumentFile(const char* pathName, BOOL makeVisible = TRUE) override;
  void SetDefaultTitle(CDocument* doc) override;
  void AddDocument(CDocument* doc) override;
  void RemoveDocument(CDocument* doc) override;
  std::vector<CDocument*> GetDocuments() const override;

 protected:
  CDocument* m_pOnlyDoc = nullptr;
};

class CDocManager {
 public:
  CDocManager() = default;
  ~CDocManager();
  CDocManager(const CDocManager&) = delete;
  CDocManager& operator=(const CDocManager&) = delete;

  void AddDocTemplate(CDocTemplate* docTemplate);  // takes ownership
  const std::vector<std::unique_ptr<CDocTemplate>>& GetTemplates() const { return m_templates; }

  void OnFileNew();
  void OnFileOpen();
  // Asks every template, opens the file through the most confident one; a document that
  // already has the file open is shown again without reading it.
  CDocument* OpenDocumentFile(const char* pathName);
  BOOL DoPromptFileName(std::string& fileName, UINT titleId, DWORD flags, BOOL openFileDialog,
                        CDocTemplate* docTemplate);
  void CloseAllDocuments(BOOL endSession);
  BOOL SaveAllModified();

 private:
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};

// The path made absolute against the current directory, without touching its bytes otherwise.
std::string AfxFullPath(const char* pathName);
