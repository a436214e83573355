// The view on paper: the picture reduced to fit the printable area, never enlarged, centred,
// for the printer and for the print preview alike.
#include <algorithm>

#include "app/PictavoView.h"
#include "platform/framework/Printing.h"

BOOL CPictavoView::OnPreparePrinting(CPrintInfo* info) {
  return DoPreparePrinting(info);
}

void CPictavoView::OnBeginPrinting(CDC* dc, CPrintInfo* /*info*/) {
  CSize page(dc->GetDeviceCaps(HORZRES), dc->GetDeviceCaps(VERTRES));
  dc->DPtoLP(&page);
  m_sizePage = page;
}

void CPictavoView::OnPrepareDC(CDC* dc, CPrintInfo* info) {
  CScrollView::OnPrepareDC(dc, info);
  // The scroll position belongs to the window; a page always starts at its corner.
  if (dc != nullptr && dc->IsPrinting()) {
    dc->SetWindowOrg(0, 0);
    dc->SetViewportOrg(0, 0);
  }
}

void CPictavoView::DrawPrintedPicture(CDC* dc) {
  CViewerImage* picture = GetDocument()->GetPicture();
  // The picture's pixels taken as the printer's dots, in hundredths of a millimetre.
  CSize size(picture->GetWidth(), picture->GetHeight());
  dc->DPtoHIMETRIC(&size);
  float scale = 1.0f;
  if (m_sizePage.cx < size.cx) {
    scale = static_cast<float>(m_sizePage.cx) / static_cast<float>(size.cx);
  }
  const float heightScale = m_sizePage.cy < size.cy
                                ? static_cast<float>(m_sizePage.cy) / static_cast<float>(size.cy)
                                : 1.0f;
  scale = std::min(scale, heightScale);
  const int w = static_cast<int>(static_cast<float>(size.cx) * scale);
  const int h = static_cast<int>(static_cast<float>(size.cy) * scale);
  const int x = w < m_sizePage.cx ? (m_sizePage.cx - w) / 2 : 0;
  const int y = h < m_sizePage.cy ? (m_sizePage.cy - h) / 2 : 0;
  m_rectPrinted = CRect(x, y, x + w, y + h);

  HPALETTE oldPalette = nullptr;
  if (HPALETTE palette = picture->PaletteFor(dc->GetSafeHdc()); palette != nullptr) {
    oldPalette = dc->SelectPalette(palette, FALSE);
    dc->RealizePalette();
  }
  dc->SetStretchBltMode(COLORONCOLOR);
  // A printer that cannot stretch device-independent bitmaps is refused by the library:
  // the page stays blank.
  picture->StretchDraw(dc->GetSafeHdc(), m_rectPrinted);
  if (oldPalette != nullptr) {
    dc->SelectPalette(oldPalette, FALSE);
  }
}
