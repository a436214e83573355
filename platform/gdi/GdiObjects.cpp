/*
 * Owns the objects behind bitmap, palette and brush handles and keeps a mutex-guarded set of the
 * live ones. Each creator here allocates an object and passes it to Register. Lookups go through
 * Find, which answers only for pointers still in the set, so a deleted or invented handle yields
 * null; the typed lookups also check the kind. Stock objects are built once on first use, flagged
 * and registered, and DeleteObject leaves them in place. Other objects are dropped from the set
 * before they are freed, and refused while selected.
 */
#include "platform/gdi/GdiObjects.h"

#include "platform/gdi/DeviceContext.h"

#include <array>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace gdi {
namespace {

struct ObjectRegistry {
  std::mutex lock;
  std::unordered_set<GdiObject*> live;
};

ObjectRegistry& Objects() {
  // The registry is allocated once and never freed, so calls made while other statics are being
  // destroyed still find it.
  static ObjectRegistry* registry = new ObjectRegistry;
  return *registry;
}

// The twenty colours every palette device keeps for itself.
constexpr std::array<COLORREF, 20> kDefaultColours = {
    RGB(0, 0, 0),       RGB(128, 0, 0),     RGB(0, 128, 0),     RGB(128, 128, 0),
    RGB(0, 0, 128),     RGB(128, 0, 128),   RGB(0, 128, 128),   RGB(192, 192, 192),
    RGB(192, 220, 192), RGB(166, 202, 240), RGB(255, 251, 240), RGB(160, 160, 164),
    RGB(128, 128, 128), RGB(255, 0, 0),     RGB(0, 255, 0),     RGB(255, 255, 0),
    RGB(0, 0, 255),     RGB(255, 0, 255),   RGB(0, 255, 255),   RGB(255, 255, 255)};

GdiObject* MakeStock(int which) {
  if (which == DEFAULT_PALETTE) {
    auto* palette = new GdiPalette;
    for (COLORREF c : kDefaultColours) {
      palette->entries.push_back(PALETTEENTRY{GetRValue(c), GetGValue(c), GetBValue(c), 0});
    }
    return palette;
  }
  // Indexed by brush number: WHITE_BRUSH is 255 and BLACK_BRUSH is 0.
  static constexpr BYTE kGreys[] = {255, 192, 128, 64, 0};
  if (which >= WHITE_BRUSH && which <= NULL_BRUSH) {
    auto* brush = new GdiBrush;
    // A hollow brush keeps colour 0.
    if (which == NULL_BRUSH) {
      brush->hollow = true;
    } else {
      const BYTE g = kGreys[which];
      brush->colour = RGB(g, g, g);
    }
    return brush;
  }
  // The numbers between NULL_BRUSH and DEFAULT_PALETTE have no stock object.
  return nullptr;
}

}  // namespace

HGDIOBJ Register(GdiObject* object) {
  // A null pointer is passed through as a null handle without touching the set.
  if (object == nullptr) return nullptr;
  ObjectRegistry& registry = Objects();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.live.insert(object);
  return object;
}

GdiObject* Find(HGDIOBJ handle) {
  if (handle == nullptr) return nullptr;
  ObjectRegistry& registry = Objects();
  std::lock_guard<std::mutex> guard(registry.lock);
  // The handle is the object pointer itself. It is only compared against the set here and never
  // read, so a stale handle simply returns null.
  return registry.live.count(handle) != 0 ? handle : nullptr;
}

GdiBitmap* FindBitmap(HGDIOBJ handle) {
  GdiObject* object = Find(handle);
  // The kind is read only after Find has confirmed that the object is live.
  return object != nullptr && object->kind == GdiObject::Kind::Bitmap
             ? static_cast<GdiBitmap*>(object) : nullptr;
}

GdiPalette* FindPalette(HGDIOBJ handle) {
  GdiObject* object = Find(handle);
  return object != nullptr && object->kind == GdiObject::Kind::Palette
             ? static_cast<GdiPalette*>(object) : nullptr;
}

GdiBrush* FindBrush(HGDIOBJ handle) {
  GdiObject* object = Find(handle);
  return object != nullptr && object->kind == GdiObject::Kind::Brush
             ? static_cast<GdiBrush*>(object) : nullptr;
}

HGDIOBJ Stock(int which) {
  // The lambda runs on the first call only. Slots 6 to 14 stay null, so GetStockObject returns
  // null for those numbers.
  static std::array<GdiObject*, DEFAULT_PALETTE + 1> stock = [] {
    std::array<GdiObject*, DEFAULT_PALETTE + 1> made{};
    for (int i = 0; i <= DEFAULT_PALETTE; ++i) {
      made[i] = MakeStock(i);
      if (made[i] != nullptr) {
        made[i]->stock = true;
        Register(made[i]);
      }
    }
    return made;
  }();
  return which >= 0 && which <= DEFAULT_PALETTE ? stock[which] : nullptr;
}

}  // namespace gdi

QImage* GdiBitmapImage(HBITMAP bitmap) {
  GdiBitmap* found = gdi::FindBitmap(bitmap);
  // The image belongs to the bitmap and lives until DeleteObject frees it.
  return found != nullptr ? &found->image : nullptr;
}

HGDIOBJ GetStockObject(int which) { return gdi::Stock(which); }

std::size_t GdiLiveObjectCount() {
  auto& registry = gdi::Objects();
  std::lock_guard<std::mutex> guard(registry.lock);
  std::size_t count = 0;
  for (const GdiObject* object : registry.live) {
    // Stock objects are skipped, so the count covers only objects that callers made and have not
    // deleted.
    if (!object->stock) ++count;
  }
  return count;
}

BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* found = gdi::Find(object);
  if (found == nullptr) return FALSE;
  // Deleting a stock object reports success but keeps it.
  if (found->stock) return TRUE;
  // A selected object stays alive until every context has deselected it.
  if (found->selections > 0) return FALSE;
  {
    auto& registry = gdi::Objects();
    std::lock_guard<std::mutex> guard(registry.lock);
    // The object leaves the set under the lock before it is freed, so later lookups of this handle
    // fail.
    registry.live.erase(found);
  }
  delete found;
  return TRUE;
}

int GetObject(HGDIOBJ object, int size, LPVOID out) {
  GdiObject* found = gdi::Find(object);
  if (found == nullptr || out == nullptr) return 0;
  if (auto* bitmap = gdi::FindBitmap(found)) {
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    BITMAP info{};
    info.bmType = 0;
    info.bmWidth = bitmap->image.width();
    info.bmHeight = bitmap->image.height();
    // Format_RGB32 uses 4 bytes per pixel. bmBits is null because the pixels are not exposed.
    info.bmWidthBytes = bitmap->image.width() * 4;
    info.bmPlanes = 1;
    info.bmBitsPixel = 32;
    info.bmBits = nullptr;
    std::memcpy(out, &info, sizeof info);
    return sizeof info;
  }
  if (auto* palette = gdi::FindPalette(found)) {
    // A palette reports only its entry count, as one WORD.
    if (size < static_cast<int>(sizeof(WORD))) return 0;
    const WORD count = static_cast<WORD>(palette->entries.size());
    std::memcpy(out, &count, sizeof count);
    return sizeof count;
  }
  // Brushes and the other kinds fill nothing.
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto* brush = new GdiBrush;
  // The top byte is dropped, so only the 0x00BBGGRR part is stored.
  brush->colour = colour & 0x00FFFFFF;
  return gdi::Register(brush);
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    return nullptr;
  }
  auto* made = new GdiPalette;
  // Exactly palNumEntries entries are copied, so the caller's LOGPALETTE must hold that many.
  made->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return gdi::Register(made);
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  if (!GdiIsLiveContext(dc) || dc->Limits().refuseBitmapCreation || width <= 0 || height <= 0 ||
      static_cast<long long>(width) * height * 4 > gdi::kMaxBitmapBytes) {
    return nullptr;
  }
  auto* bitmap = new GdiBitmap;
  bitmap->image = QImage(width, height, QImage::Format_RGB32);
  // A null image means the allocation failed, and the object is freed before it is ever
  // registered.
  if (bitmap->image.isNull()) {
    delete bitmap;
    return nullptr;
  }
  bitmap->image.fill(Qt::black);
  return gdi::Register(bitmap);
}
