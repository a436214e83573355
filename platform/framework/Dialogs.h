// Dialogs: CDialog builds its window from a dialog template of the resources (positions
// and sizes in dialog units of the template's font); CFileDialog asks for a file name.
#pragma once

#include <functional>
#include <string>

#include "platform/framework/Resources.h"
#include "platform/framework/Wnd.h"

class QDialog;
class QFont;

class CDataExchange {
 public:
  explicit CDataExchange(BOOL saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}
  BOOL m_bSaveAndValidate;
};

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT idTemplate, CWnd* parent = nullptr);
  ~CDialog() override;

  // Runs the dialog until it ends; returns the result given to EndDialog (IDOK, IDCANCEL),
  // or -1 when the template is missing.
  virtual int DoModal();
  // Builds the dialog's window from its template without running it.
  BOOL CreateIndirect();
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx);
  BOOL UpdateData(BOOL saveAndValidate = TRUE);
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);

  UINT GetTemplateId() const { return m_nIDTemplate; }
  QDialog* GetDialogWidget() const;
  // The control with the id; null when there is none.
  QWidget* GetDlgItem(int id) const;
  // Pixels per 4 horizontal and per 8 vertical dialog units of the template's font.
  CSize GetBaseUnits() const { return m_baseUnits; }
  CRect MapDialogRect(const CRect& dialogUnits) const;

 protected:
  void PostNcDestroy() override {}

 private:
  QFont TemplateFont(const DialogResource& resource) const;

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;
  CSize m_baseUnits;
  int m_result = IDCANCEL;
};

class CFileDialog {
 public:
  // filter: "Description|pattern|Description|pattern||", patterns separated by ';'.
  CFileDialog(BOOL openFileDialog, const char* defaultExt = nullptr,
              const char* fileName = nullptr, DWORD flags = 0, const char* filter = nullptr,
              CWnd* parent = nullptr);

  int DoModal();
  std::string GetPathName() const { return m_strPathName; }
  void SetPathName(const std::string& path) { m_strPathName = path; }
  BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
  const std::string& GetFilter() const { return m_strFilter; }
  // The filter written the way Qt's file dialog takes it: "Description (*.a *.b);;...".
  std::string GetQtFilter() const;

 private:
  BOOL m_bOpenFileDialog;
  std::string m_strDefExt;
  std::string m_strPathName;
  std::string m_strFilter;
  CWnd* m_pParentWnd;
};

// Off-screen runs and tests answer file dialogs in place of the user: the handler fills in
// the path name and returns IDOK or IDCANCEL. Returns the previous handler.
using AfxFileDialogHandler = std::function<int(CFileDialog& dialog)>;
AfxFileDialogHandler AfxSetFileDialogHandler(AfxFileDialogHandler handler);
