// A small application that prints: a view that records what the framework asks of it while
// printing and previewing, and on a printing context draws one solid block per page through
// the device-independent transfer a picture viewer uses.
#pragma once

#include <string>
#include <vector>

#include <QPrinter>

#include "platform/framework/Afx.h"
#include "platform/framework/PrintPreview.h"
#include "platform/framework/Printing.h"

namespace printapp {

// Where the view puts a page's block, in printer dots, and its colour per page.
constexpr int kBlockX = 100;
constexpr int kBlockY = 200;
constexpr int kBlockW = 300;
constexpr int kBlockH = 150;
COLORREF PageColour(UINT page);

class PrintDoc : public CDocument {
  DECLARE_DYNCREATE(PrintDoc)

 public:
  BOOL OnOpenDocument(const char* pathName) override;
};

class PrintView : public CScrollView {
  DECLARE_DYNCREATE(PrintView)

 public:
  void OnInitialUpdate() override;
  BOOL OnPreparePrinting(CPrintInfo* info) override;
  void OnBeginPrinting(CDC* dc, CPrintInfo* info) override;
  void OnPrepareDC(CDC* dc, CPrintInfo* info = nullptr) override;
  void OnPrint(CDC* dc, CPrintInfo* info) override;
  void OnEndPrinting(CDC* dc, CPrintInfo* info) override;
  void OnDraw(CDC* dc) override;

  // 0: the document does not say how many pages it has.
  UINT pages = 0;
  std::vector<std::string> log;
  // What OnBeginPrinting saw.
  bool beginSawPrinting = false;
  int beginHorzRes = 0;
  int beginVertRes = 0;
  int beginDpi = 0;
  UINT drawnPage = 0;
};

class PrintFrame : public CFrameWnd {
  DECLARE_DYNCREATE(PrintFrame)
};

class PrintApp : public CWinApp {
 public:
  // registryKey: where the profile lives; empty keeps no profile.
  explicit PrintApp(const char* registryKey = "");
  ~PrintApp() override;
  BOOL InitInstance() override;

 private:
  std::string m_key;
};

// Points the application's printer at a PDF file: letter paper, no margins, `dpi` dots per
// inch, all pages, portrait.
void PrintToPdf(const std::string& path, int dpi);

}  // namespace printapp
