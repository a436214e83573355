// The pictures among the resources, drawn in code: the toolbar's image strip and the two
// grid icons.
#pragma once

#include <QImage>

// Toolbar images, 28 x 32 each, left to right: print set-up, print preview, print, send
// mail, zoom in, zoom out, previous picture, next picture, back to the grid, slide show,
// about. 16 colours.
constexpr int kToolbarImageWidth = 28;
constexpr int kToolbarImageHeight = 32;
constexpr int kToolbarImageCount = 11;
QImage DrawToolbarStrip();
// The same drawings at twice the size (56 x 64 each), for high-density screens: the shapes
// are drawn again at the finer resolution, not enlarged from the small strip.
QImage DrawToolbarStrip2x();

// Icons at edge x edge pixels, transparent around the drawing.
QImage DrawFolderIcon(int edge);
QImage DrawUpIcon(int edge);
