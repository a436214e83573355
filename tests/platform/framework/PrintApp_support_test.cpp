// The small printing application's classes (no tests of its own).
#include "platform/framework/PrintApp.h"

#include <QPageLayout>
#include <QPageSize>

#include <vector>

namespace printapp {

IMPLEMENT_DYNCREATE(PrintDoc, CDocument)
IMPLEMENT_DYNCREATE(PrintView, CScrollView)
IMPLEMENT_DYNCREATE(PrintFrame, CFrameWnd)

COLORREF PageColour(UINT page) {
  // Colours cycle every three pages: 1 red, 2 green, 3 blue, 4 red again. Page 0 also gives blue.
  switch (page % 3) {
    case 1:
      return RGB(255, 0, 0);
    case 2:
      return RGB(0, 160, 0);
    default:
      return RGB(0, 0, 255);
  }
}

BOOL PrintDoc::OnOpenDocument(const char* /*pathName*/) {
  return TRUE;
}

void PrintView::OnInitialUpdate() {
  // Sets a 2000x2000 text-mode extent before the base's first-update handling runs.
  SetScrollSizes(MM_TEXT, CSize(2000, 2000));
  CScrollView::OnInitialUpdate();
}

// Logs the preview and direct flags, for example "prepare printing preview". The maximum page is
// set only when pages is nonzero, and DoPreparePrinting's result decides whether printing goes on.
BOOL PrintView::OnPreparePrinting(CPrintInfo* info) {
  log.push_back(std::string("prepare printing") + (info->m_bPreview ? " preview" : "") +
                (info->m_bDirect ? " direct" : ""));
  if (pages != 0) {
    info->SetMaxPage(pages);
  }
  return DoPreparePrinting(info);
}

void PrintView::OnBeginPrinting(CDC* dc, CPrintInfo* /*info*/) {
  log.push_back("begin printing");
  // Records what the context reports at the start of a job, so tests can check it is a printing
  // context at the printer's resolution.
  beginSawPrinting = dc->IsPrinting() != FALSE;
  beginHorzRes = dc->GetDeviceCaps(HORZRES);
  beginVertRes = dc->GetDeviceCaps(VERTRES);
  beginDpi = dc->GetDeviceCaps(LOGPIXELSX);
}

// Only printing contexts are logged. The entry is written after the base call, so it shows
// m_bContinuePrinting as the base left it, for example "prepare dc 2 stop".
void PrintView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  if (info) {
    CScrollView::OnPrepareDC(dc, info);
    log.push_back("prepare dc " + std::to_string(info->m_nCurPage) +
                  (info->m_bContinuePrinting ? "" : " stop"));
    return;
  }
  CScrollView::OnPrepareDC(dc, info);
}

void PrintView::OnPrint(CDC* dc, CPrintInfo* info) {
  log.push_back("print " + std::to_string(info->m_nCurPage));
  // Set before the base OnPrint, which draws through OnDraw, so OnDraw picks this page's colour.
  drawnPage = info->m_nCurPage;
  CScrollView::OnPrint(dc, info);
}

void PrintView::OnEndPrinting(CDC* /*dc*/, CPrintInfo* /*info*/) {
  log.push_back("end printing");
}

void PrintView::OnDraw(CDC* dc) {
  // On screen the view draws nothing; only printing and preview get the block.
  if (!dc->IsPrinting()) {
    return;
  }
  // A 2 x 2 picture of one colour, stretched over the block.
  const COLORREF c = PageColour(drawnPage);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  // Two rows of two 24-bit pixels take 6 bytes each, padded to 8 for DIB row alignment, so 16
  // bytes in all. Each pixel is stored blue, green, red.
  std::vector<BYTE> bits(16, 0);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      BYTE* p = bits.data() + y * 8 + x * 3;
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  }
  // Stretches the 2x2 picture over the 300x150 block at (100, 200) in the context's units.
  StretchDIBits(dc->GetSafeHdc(), kBlockX, kBlockY, kBlockW, kBlockH, 0, 0, 2, 2, bits.data(),
                &info, DIB_RGB_COLORS, SRCCOPY);
}

namespace {

// Both print commands go to OnFilePrint. The preview tests show ID_FILE_PRINT goes through the
// print dialog.
const CCommandRow kCommands[] = {
    CommandRow<&CWinApp::OnFileNew>(ID_FILE_NEW),
    CommandRow<&CWinApp::OnFilePrintSetup>(ID_FILE_PRINT_SETUP),
    CommandRow<&CView::OnFilePrint>(ID_FILE_PRINT),
    CommandRow<&CView::OnFilePrint>(ID_FILE_PRINT_DIRECT),
    CommandRow<&CView::OnFilePrintPreview>(ID_FILE_PRINT_PREVIEW),
    CommandRow<&CDocument::OnFileSendMail, &CDocument::OnUpdateFileSendMail>(ID_FILE_SEND_MAIL),
};

const StringResource kStrings[] = {{AFX_IDS_APP_TITLE, "PrintTest"}};
// Only the title string is supplied; every other resource kind is empty.
const CResourceSet kResources{kStrings, {}, {}, {}, {}};

}  // namespace

PrintApp::PrintApp(const char* registryKey) : CWinApp("PrintTest"), m_key(registryKey) {
  AfxSetResources(&kResources);
  SetCommandTable(kCommands);
}

PrintApp::~PrintApp() {
  AfxSetResources(nullptr);
}

BOOL PrintApp::InitInstance() {
  // With an empty key no registry key is set. LoadStdProfileSettings then reads the profile,
  // including the preview page count the restart test checks.
  if (!m_key.empty()) {
    SetRegistryKey(m_key.c_str());
  }
  LoadStdProfileSettings(4);
  AddDocTemplate(new CSingleDocTemplate(0, RUNTIME_CLASS(PrintDoc), RUNTIME_CLASS(PrintFrame),
                                        RUNTIME_CLASS(PrintView)));
  CCommandLineInfo info;
  // The command line is not parsed, so every start creates a new empty document.
  info.m_nShellCommand = CCommandLineInfo::FileNew;
  if (!ProcessShellCommand(info)) {
    return FALSE;
  }
  m_pMainWnd->ShowWindow(SW_SHOW);
  return TRUE;
}

void PrintToPdf(const std::string& path, int dpi) {
  // Letter paper at 150 dots per inch gives 1275x1650 dots, the paper size the preview tests
  // expect. setFromTo(0, 0) leaves no page range.
  QPrinter* printer = AfxGetPrinter();
  printer->setOutputFormat(QPrinter::PdfFormat);
  printer->setOutputFileName(QString::fromStdString(path));
  printer->setResolution(dpi);
  printer->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0)));
  printer->setPrintRange(QPrinter::AllPages);
  printer->setFromTo(0, 0);
  printer->setCopyCount(1);
}

}  // namespace printapp
