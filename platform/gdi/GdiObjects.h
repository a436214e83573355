// The objects behind GDI handles, and the registry of live ones. Internal to platform/gdi.
#pragma once

#include "platform/gdi/Gdi.h"

#include <QImage>

#include <vector>

struct GdiObject {
  enum class Kind { Bitmap, Palette, Brush, Font, Icon };
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  Kind kind;
  bool stock = false;
  int selections = 0;  // contexts it is selected into
};

struct GdiBitmap : GdiObject {
  GdiBitmap() : GdiObject(Kind::Bitmap) {}
  QImage image;  // RGB32
};

struct GdiPalette : GdiObject {
  GdiPalette() : GdiObject(Kind::Palette) {}
  std::vector<PALETTEENTRY> entries;
};

struct GdiBrush : GdiObject {
  GdiBrush() : GdiObject(Kind::Brush) {}
  COLORREF colour = 0;
  bool hollow = false;
};

namespace gdi {

// Registers a new object and returns it as a handle.
HGDIOBJ Register(GdiObject* object);
// The live object behind a handle when it has the expected kind; null otherwise.
GdiObject* Find(HGDIOBJ handle);
GdiBitmap* FindBitmap(HGDIOBJ handle);
GdiPalette* FindPalette(HGDIOBJ handle);
GdiBrush* FindBrush(HGDIOBJ handle);
// The stock object `which` (GetStockObject), made on first use and never destroyed.
HGDIOBJ Stock(int which);

// Largest device bitmap made here, in bytes: the same bound the imaging library uses.
constexpr long long kMaxBitmapBytes = 2147348478;

}  // namespace gdi
