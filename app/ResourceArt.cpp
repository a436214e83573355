/*
 * Draws the toolbar images and the two folder icons in code with QPainter. Each toolbar drawing is
 * a function that paints into one 28 x 32 cell. DrawStrip lays the cells side by side on a
 * light-grey canvas, reduces it to the 16-colour table and then makes the grey see-through. Both
 * icons share one folder shape designed on a 32-unit square and scaled to the requested edge; the
 * up icon adds an arrow over it.
 */
#include "app/ResourceArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace {

// The classic 16-colour set; the strip is stored with exactly these colours.
const QRgb kPalette16[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};
// The strip's background (light grey) becomes transparent on the buttons.
constexpr int kTransparentIndex = 7;

// Each named colour equals an entry of kPalette16, so the reduction to 16 colours leaves it
// unchanged.
const QColor kBlack(0, 0, 0);
const QColor kDarkGrey(128, 128, 128);
const QColor kWhite(255, 255, 255);
const QColor kNavy(0, 0, 128);
const QColor kTeal(0, 128, 128);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kYellow(255, 255, 0);
const QColor kOlive(128, 128, 0);
const QColor kBlue(0, 0, 255);

// Each drawing gets a painter translated to its own 28 x 32 cell.
void Printer(QPainter& p) {
  // Outlines are one unit narrower than their fills, because drawRect with a one-pixel pen covers
  // w + 1 pixels: the 14-wide fill at x = 7 and the 13-wide outline both end at x = 20.
  p.fillRect(7, 6, 14, 8, kWhite);  // paper going in
  p.setPen(kBlack);
  p.drawRect(7, 6, 13, 8);
  p.fillRect(3, 14, 22, 9, kDarkGrey);  // body
  p.drawRect(3, 14, 21, 9);
  p.fillRect(6, 23, 16, 5, kWhite);  // paper coming out
  p.drawRect(6, 23, 15, 5);
  p.fillRect(20, 16, 2, 2, kGreen);  // power light
}

void PrintSetup(QPainter& p) {
  // The set-up image is the printer image with a spanner drawn over it.
  Printer(p);
  // A spanner across the printer.
  p.setPen(QPen(kNavy, 2));
  p.drawLine(9, 26, 21, 12);
  p.drawEllipse(QPoint(22, 10), 2, 2);
}

void PrintPreview(QPainter& p) {
  p.fillRect(4, 4, 16, 22, kWhite);  // a page
  p.setPen(kBlack);
  p.drawRect(4, 4, 15, 21);
  p.setPen(kDarkGrey);
  // Five text lines, at y = 8, 11, 14, 17 and 20.
  for (int y = 8; y <= 20; y += 3) {
    p.drawLine(7, y, 16, y);
  }
  // A magnifier over it.
  p.setPen(QPen(kNavy, 2));
  p.drawEllipse(QPoint(17, 17), 5, 5);
  p.drawLine(21, 21, 25, 26);
}

void Mail(QPainter& p) {
  p.fillRect(3, 9, 22, 15, kWhite);
  p.setPen(kBlack);
  p.drawRect(3, 9, 21, 14);
  p.drawLine(3, 9, 14, 18);
  p.drawLine(24, 9, 14, 18);
  p.fillRect(19, 11, 4, 4, kRed);  // stamp
}

void Magnifier(QPainter& p, bool plus) {
  p.setPen(QPen(kBlack, 2));
  // The white brush fills the lens, so the handle and the sign are drawn over a white disc.
  p.setBrush(kWhite);
  p.drawEllipse(QPoint(12, 13), 8, 8);
  p.setPen(QPen(kOlive, 3));
  p.drawLine(18, 19, 24, 26);
  p.setPen(QPen(kNavy, 2));
  p.drawLine(8, 13, 16, 13);
  // The vertical stroke crosses the horizontal one to make a plus; without it the sign is a minus.
  if (plus) {
    p.drawLine(12, 9, 12, 17);
  }
}

void Arrow(QPainter& p, bool left) {
  // The right arrow mirrors the left one, each x becoming 27 - x: 4 becomes 23, 14 becomes 13 and
  // 23 becomes 4.
  const QPolygon shape = left ? QPolygon({QPoint(4, 16), QPoint(14, 6), QPoint(14, 11),
                                          QPoint(23, 11), QPoint(23, 21), QPoint(14, 21),
                                          QPoint(14, 26)})
                              : QPolygon({QPoint(23, 16), QPoint(13, 6), QPoint(13, 11),
                                          QPoint(4, 11), QPoint(4, 21), QPoint(13, 21),
                                          QPoint(13, 26)});
  p.setPen(kBlack);
  p.setBrush(kGreen);
  p.drawPolygon(shape);
}

void BackToGrid(QPainter& p) {
  // Four thumbnails in a grid.
  p.setPen(kBlack);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 2; ++col) {
      const int x = 4 + col * 11;
      const int y = 6 + row * 11;
      // The colours alternate like a chequerboard: blue at top left and bottom right, teal in the
      // other two cells.
      p.fillRect(x, y, 9, 9, (row + col) % 2 ? kTeal : kBlue);
      p.drawRect(x, y, 9, 9);
    }
  }
}

void SlideShow(QPainter& p) {
  // A projection screen with a play mark.
  p.setPen(kBlack);
  p.fillRect(3, 5, 22, 16, kWhite);
  p.drawRect(3, 5, 21, 15);
  p.drawLine(14, 21, 14, 27);
  p.drawLine(9, 27, 19, 27);
  // The brush is set only for the play mark; until then this painter has none, so the screen's
  // drawRect only outlines.
  p.setBrush(kRed);
  p.drawPolygon(QPolygon({QPoint(11, 9), QPoint(11, 17), QPoint(18, 13)}));
}

void About(QPainter& p) {
  p.setPen(QPen(kBlack, 1));
  p.setBrush(kBlue);
  p.drawEllipse(QPoint(14, 16), 10, 10);
  // A white stem and dot on the blue disc.
  p.fillRect(13, 14, 3, 8, kWhite);
  p.fillRect(13, 9, 3, 3, kWhite);
}

using Drawing = void (*)(QPainter&);

QImage DrawStrip(int scale) {
  // This order fixes each drawing's place in the strip, and so which image each toolbar button
  // receives.
  const Drawing drawings[kToolbarImageCount] = {
      PrintSetup,
      PrintPreview,
      Printer,
      Mail,
      [](QPainter& p) { Magnifier(p, true); },
      [](QPainter& p) { Magnifier(p, false); },
      [](QPainter& p) { Arrow(p, true); },
      [](QPainter& p) { Arrow(p, false); },
      BackToGrid,
      SlideShow,
      About,
  };
  const int w = kToolbarImageWidth * scale;
  const int h = kToolbarImageHeight * scale;
  // Every cell starts out in the palette's light grey, which is the colour later made transparent.
  QImage canvas(w * kToolbarImageCount, h, QImage::Format_RGB32);
  canvas.fill(kPalette16[kTransparentIndex]);
  for (int i = 0; i < kToolbarImageCount; ++i) {
    // Each cell gets a fresh painter, so no pen, brush or transform carries over from the drawing
    // before.
    QPainter painter(&canvas);
    // Without antialiasing, edges produce no blended colours for the reduction to 16 colours to
    // map onto grey.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The clip keeps strokes inside their own cell; at scale 2 cell 3 starts at x = 168 and its 28
    // x 32 drawing fills 56 x 64 pixels.
    painter.setClipRect(i * w, 0, w, h);
    painter.translate(i * w, 0);
    // Pens are widths in the cell's units, so lines keep their weight at any scale.
    painter.scale(scale, scale);
    drawings[i](painter);
  }
  // Stored in 16 colours, then shown with the grey background see-through.
  QList<QRgb> table(std::begin(kPalette16), std::end(kPalette16));
  const QImage indexed =
      canvas.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither);
  QImage strip = indexed.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < strip.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(strip.scanLine(y));
    for (int x = 0; x < strip.width(); ++x) {
      // Only the colour is compared; every pixel equal to the light grey becomes fully
      // transparent, and none of the named drawing colours is that grey.
      if ((row[x] & 0xFFFFFF) == (kPalette16[kTransparentIndex] & 0xFFFFFF)) {
        row[x] = 0;
      }
    }
  }
  return strip;
}

}  // namespace

QImage DrawToolbarStrip() {
  return DrawStrip(1);
}

QImage DrawToolbarStrip2x() {
  return DrawStrip(2);
}

namespace {

void DrawFolderShape(QPainter& p, int edge) {
  // The design is in 32 units; an edge of 16 gives a factor of 0.5.
  const double s = edge / 32.0;
  p.scale(s, s);
  // Unlike the toolbar, the icons are antialiased, since their edges blend into transparency
  // instead of going through a colour table.
  p.setRenderHint(QPainter::Antialiasing, true);
  // Tab, then the body of the folder.
  QPainterPath tab;
  tab.addRoundedRect(QRectF(2, 6, 12, 6), 1.5, 1.5);
  p.setPen(QPen(QColor(140, 100, 10), 1));
  p.setBrush(QColor(230, 180, 40));
  p.drawPath(tab);
  QPainterPath body;
  body.addRoundedRect(QRectF(2, 9, 28, 19), 2, 2);
  p.setBrush(QColor(250, 210, 80));
  p.drawPath(body);
  p.setPen(QPen(QColor(255, 235, 150), 1));
  p.drawLine(QPointF(3.5, 11), QPointF(28.5, 11));
}

}  // namespace

QImage DrawFolderIcon(int edge) {
  // Painting happens on a premultiplied image; the result is converted to plain ARGB32.
  QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  DrawFolderShape(painter, edge);
  return image.convertToFormat(QImage::Format_ARGB32);
}

QImage DrawUpIcon(int edge) {
  QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  DrawFolderShape(painter, edge);
  // A green arrow pointing up out of the folder.
  painter.setPen(QPen(QColor(0, 90, 0), 1));
  painter.setBrush(QColor(40, 170, 40));
  // The arrow is drawn after the folder, so it lies on top of it.
  painter.drawPolygon(QPolygonF({QPointF(16, 3), QPointF(25, 13), QPointF(20, 13),
                                  QPointF(20, 24), QPointF(12, 24), QPointF(12, 13),
                                  QPointF(7, 13)}));
  return image.convertToFormat(QImage::Format_ARGB32);
}
