/*
 * Reads device-independent bitmaps held in caller memory and turns them into 32-bit device pixels.
 * ViewDib checks a BITMAPINFO header and fills a DibView with the row stride, the row order and
 * either the colour table or the channel masks. DibView::Pixel then decodes one pixel from that
 * description. CreateDIBitmap and StretchDIBits each build a view and copy pixels through it into
 * a device bitmap or onto a context, reading 24-bit rows directly. GetDIBits goes the other way
 * and writes a device bitmap's RGB32 pixels out as 24- or 32-bit rows.
 */
#include "platform/gdi/Dib.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gdi {
namespace {

// A mask's field scaled to 0..255.
int MaskedChannel(DWORD value, DWORD mask) {
  // A zero mask has no bit to find, and the shift loop below would never end on it.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  // The loop stops at the mask's lowest set bit, and field is the mask moved down to bit 0, the
  // largest value the channel holds: 0x7C00 gives shift 10 and field 31.
  const DWORD field = mask >> shift;
  const DWORD v = (value & mask) >> shift;
  // Rounded rescale from 0..field to 0..255. With field 31, a value of 16 gives (4080 + 15) / 31 =
  // 132, and 31 gives 255. The 64-bit product keeps a full 32-bit field from overflowing.
  return static_cast<int>((static_cast<unsigned long long>(v) * 255 + field / 2) / field);
}

QRgb Colour(const DibView& view, unsigned index) {
  // Indices at or past colourCount, as when biClrUsed is smaller than the depth allows, give black
  // instead of reading past the table.
  if (index >= static_cast<unsigned>(view.colourCount)) return qRgb(0, 0, 0);
  // RGBQUAD stores blue first, so the channels are reordered for qRgb.
  const RGBQUAD& q = view.colours[index];
  return qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

}  // namespace

QRgb DibView::Pixel(int x, int y) const {
  const BYTE* row = Row(y);
  switch (bits) {
    // The leftmost pixel is the most significant bit: x = 9 reads bit 6 of byte 1.
    case 1: return Colour(*this, (row[x / 8] >> (7 - x % 8)) & 1);
    // Even x is the high nibble and odd x the low one.
    case 4: return Colour(*this, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0F);
    case 8: return Colour(*this, row[x]);
    case 16: {
      // A 16-bit pixel is a little-endian word whose channels come from masks.
      const DWORD v = row[x * 2] | (row[x * 2 + 1] << 8);
      return qRgb(MaskedChannel(v, masks[0]), MaskedChannel(v, masks[1]), MaskedChannel(v, masks[2]));
    }
    case 24: return qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    case 32: {
      // The top byte is cast before shifting so the shift into bit 24 is done on an unsigned
      // DWORD.
      const DWORD v = row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) |
                      (static_cast<DWORD>(row[x * 4 + 3]) << 24);
      return qRgb(MaskedChannel(v, masks[0]), MaskedChannel(v, masks[1]), MaskedChannel(v, masks[2]));
    }
    default: return qRgb(0, 0, 0);
  }
}

bool ViewDib(const BITMAPINFO* info, const void* bits, DibView* view) {
  if (info == nullptr || bits == nullptr) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A height of INT32_MIN is refused because its magnitude would not fit the int height of the
  // view. A zero height has no rows.
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 ||
      h.biHeight == INT32_MIN) {
    return false;
  }
  const int b = h.biBitCount;
  if (b != 1 && b != 4 && b != 8 && b != 16 && b != 24 && b != 32) return false;
  // Masks are read from the header only for 16 and 32 bits. BI_BITFIELDS at any other depth fails
  // on the next line.
  const bool bitFields = h.biCompression == BI_BITFIELDS && (b == 16 || b == 32);
  if (h.biCompression != BI_RGB && !bitFields) return false;
  // Rows are padded to whole 32-bit words. A width of 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes. The arithmetic is 64-bit so that width times bits cannot overflow.
  const long long stride = (static_cast<long long>(h.biWidth) * b + 31) / 32 * 4;
  const long long height = std::llabs(static_cast<long long>(h.biHeight));
  // Bounding the whole pixel area keeps every stride * row offset that Row computes within
  // kMaxBitmapBytes.
  if (stride * height > kMaxBitmapBytes) return false;

  view->width = h.biWidth;
  view->height = static_cast<int>(height);
  view->bottomUp = h.biHeight > 0;
  view->bits = b;
  view->stride = static_cast<std::size_t>(stride);
  view->rows = static_cast<const BYTE*>(bits);
  // The colour table (or masks) follows the header as declared.
  const BYTE* afterHeader = reinterpret_cast<const BYTE*>(info) + h.biSize;
  if (b <= 8) {
    const unsigned maximum = 1u << b;
    // A biClrUsed of 0 means the full 2^bits table, and larger counts are clamped, so an 8-bit
    // header declaring 300 colours uses 256.
    view->colourCount = static_cast<int>(h.biClrUsed == 0 ? maximum : std::min<DWORD>(h.biClrUsed, maximum));
    view->colours = reinterpret_cast<const RGBQUAD*>(afterHeader);
  } else if (bitFields) {
    // The three masks are copied out byte by byte because they need not be aligned after the
    // header.
    std::memcpy(view->masks, afterHeader, sizeof view->masks);
  } else if (b == 16) {
    // Without BI_BITFIELDS, 16-bit pixels are 5-5-5 with the top bit unused, and 32-bit pixels are
    // 8-8-8 with the top byte unused.
    view->masks[0] = 0x7C00;
    view->masks[1] = 0x03E0;
    view->masks[2] = 0x001F;
  } else {
    view->masks[0] = 0x00FF0000;
    view->masks[1] = 0x0000FF00;
    view->masks[2] = 0x000000FF;
  }
  return true;
}

}  // namespace gdi

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  // Only DIB_RGB_COLORS is handled, so colour tables of palette indices fail here.
  if (!GdiIsLiveContext(dc) || header == nullptr || usage != DIB_RGB_COLORS) return nullptr;
  const long long width = header->biWidth;
  // INT32_MIN becomes -1 so the size check below rejects it. Any other negative, top-down height
  // gives the same size as its positive form.
  const long long height = header->biHeight == INT32_MIN ? -1 : std::llabs(static_cast<long long>(header->biHeight));
  if (width <= 0 || height <= 0 || width > INT32_MAX || width * height * 4 > gdi::kMaxBitmapBytes) {
    return nullptr;
  }
  gdi::DibView view;
  // Without CBM_INIT, bits and info are not read. With it, the view must match the header's size
  // exactly, because rows are copied one for one.
  if ((init & CBM_INIT) != 0) {
    if (!gdi::ViewDib(info, bits, &view) || view.width != width || view.height != height) {
      return nullptr;
    }
  }
  HBITMAP made = CreateCompatibleBitmap(dc, static_cast<int>(width), static_cast<int>(height));
  // A bitmap made without CBM_INIT keeps the black fill that CreateCompatibleBitmap gives it.
  if (made == nullptr || (init & CBM_INIT) == 0) return made;
  QImage& image = gdi::FindBitmap(made)->image;
  for (int y = 0; y < view.height; ++y) {
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    // 24-bit rows are decoded inline rather than through Pixel's per-pixel switch.
    if (view.bits == 24) {
      const BYTE* row = view.Row(y);
      for (int x = 0; x < view.width; ++x) out[x] = qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]);
    } else {
      for (int x = 0; x < view.width; ++x) out[x] = view.Pixel(x, y);
    }
  }
  return made;
}

int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT usage) {
  if (!GdiIsLiveContext(dc) || info == nullptr || usage != DIB_RGB_COLORS) return 0;
  if (dc->Limits().refuseBitsReadBack) return 0;
  GdiBitmap* found = gdi::FindBitmap(bitmap);
  if (found == nullptr) return 0;
  const QImage& image = found->image;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // This is the query form. When biBitCount is 0, the header is filled in as the bitmap's size at
  // 32 bits BI_RGB with a positive height. In both cases biSizeImage comes from the header's own
  // width, depth and height.
  if (bits == nullptr) {
    if (h.biBitCount == 0) {
      h.biWidth = image.width();
      h.biHeight = image.height();
      h.biPlanes = 1;
      h.biBitCount = 32;
      h.biCompression = BI_RGB;
    }
    const long long stride = (static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    h.biSizeImage = static_cast<DWORD>(stride * std::llabs(static_cast<long long>(h.biHeight)));
    return 1;
  }
  // Only uncompressed 24- or 32-bit rows of the bitmap's exact width are written. The height may
  // differ and only caps the rows copied.
  if ((h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB ||
      h.biWidth != image.width() || h.biHeight == 0 || h.biHeight == INT32_MIN) {
    return 0;
  }
  const int rows = std::min(static_cast<int>(std::llabs(static_cast<long long>(h.biHeight))), image.height());
  const bool bottomUp = h.biHeight > 0;
  const std::size_t stride = static_cast<std::size_t>((static_cast<long long>(h.biWidth) * h.biBitCount + 31) / 32 * 4);
  const int bytesPerPixel = h.biBitCount / 8;
  int copied = 0;
  // The loop stops at the capped row count or after lines rows, so a start past the last row
  // copies nothing and returns 0.
  for (UINT i = start; i < static_cast<UINT>(rows) && i - start < lines; ++i) {
    const int y = bottomUp ? image.height() - 1 - static_cast<int>(i) : static_cast<int>(i);
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    BYTE* out = static_cast<BYTE*>(bits) + static_cast<std::size_t>(i - start) * stride;
    // Clearing the row first leaves the padding and, at 32 bits, each pixel's fourth byte at 0.
    std::memset(out, 0, stride);
    for (int x = 0; x < image.width(); ++x) {
      out[x * bytesPerPixel] = static_cast<BYTE>(qBlue(in[x]));
      out[x * bytesPerPixel + 1] = static_cast<BYTE>(qGreen(in[x]));
      out[x * bytesPerPixel + 2] = static_cast<BYTE>(qRed(in[x]));
    }
    ++copied;
  }
  return copied;
}

namespace {

// Source rectangle in top-down picture rows. For a bottom-up bitmap the caller's y counts
// from the bottom row upwards, as device-independent bitmaps number their rows.
QRect TopDownSource(const gdi::DibView& view, int x, int y, int width, int height) {
  // Example: for a bottom-up view 10 rows high, y = 2 and height 3 give top 5, so top-down rows 5
  // to 7, which are stored rows 4 down to 2.
  const int top = view.bottomUp ? view.height - y - height : y;
  return QRect(x, top, width, height);
}

}  // namespace

// The sample at the centre of each destination pixel, so equal inputs always give equal
// pixels.
int GdiNearestSource(long long d, long long n, long long m) {
  // The centre of destination pixel d lies (d + 0.5) / n of the way along the span, and doubling
  // both terms keeps the result an integer. With n = 4 and m = 2, d = 0 to 3 gives source 0, 0, 1,
  // 1.
  return static_cast<int>(((2 * d + 1) * m) / (2 * n));
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY,
                  int sourceWidth, int sourceHeight, const void* bits, const BITMAPINFO* info,
                  UINT usage, DWORD rop) {
  if (!GdiIsLiveContext(dc) || rop != SRCCOPY || usage != DIB_RGB_COLORS) return 0;
  if (dc->Limits().refuseTransfers) return 0;
  gdi::DibView view;
  if (!gdi::ViewDib(info, bits, &view)) return 0;
  // The source size must be positive. A zero destination size fails, and INT32_MIN fails because
  // std::abs of it does not fit an int.
  if (sourceWidth <= 0 || sourceHeight <= 0 || width == 0 || height == 0 ||
      width == INT32_MIN || height == INT32_MIN) {
    return 0;
  }
  const QRect source = TopDownSource(view, sourceX, sourceY, sourceWidth, sourceHeight);
  // The source is not clipped. A rectangle reaching outside the bitmap fails the whole call.
  if (!QRect(0, 0, view.width, view.height).contains(source)) return 0;

  const bool mirrorX = width < 0;
  const bool mirrorY = height < 0;
  // A negative size mirrors about the given edge: x = 10 with width -4 covers columns 7 to 10.
  const QRect dest = QRect(mirrorX ? x + width + 1 : x, mirrorY ? y + height + 1 : y,
                           std::abs(width), std::abs(height));
  // The screen context has no surface to draw on, so the call reports success without drawing.
  if (dc->ContextKind() == GdiDeviceContext::Kind::Screen) return sourceHeight;
  // Only the part of the destination that can show is computed.
  const QRect visible = dest.translated(dc->Origin()) & dc->DrawableRect();
  // A destination that is fully clipped still counts as drawn.
  if (visible.isEmpty()) return sourceHeight;

  QImage block;
  // A printer gets the picture at its own size and scales it itself: a page-sized copy at
  // printer resolution would cost hundreds of megabytes.
  const bool printer = dc->ContextKind() == GdiDeviceContext::Kind::Printer;
  // Here the whole source rectangle is converted at its own size and mirrored, and QPainter scales
  // it into dest. Smoothing is requested only in HALFTONE.
  if (dc->stretchMode == HALFTONE || printer) {
    QImage whole(source.size(), QImage::Format_RGB32);
    if (whole.isNull()) return 0;
    for (int sy = 0; sy < source.height(); ++sy) {
      auto* out = reinterpret_cast<QRgb*>(whole.scanLine(sy));
      for (int sx = 0; sx < source.width(); ++sx) out[sx] = view.Pixel(source.x() + sx, source.y() + sy);
    }
    whole = whole.mirrored(mirrorX, mirrorY);
    const bool drawn = dc->Paint([&](QPainter& painter) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform, dc->stretchMode == HALFTONE);
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(dest, whole);
    });
    return drawn ? sourceHeight : 0;
  }
  // The nearest-sample path builds only the visible pixels, in device coordinates.
  block = QImage(visible.size(), QImage::Format_RGB32);
  if (block.isNull()) return 0;
  // The destination's top-left is moved into device coordinates, the same space as visible.
  const QPoint destDevice = dest.topLeft() + dc->Origin();
  std::vector<int> columns(static_cast<std::size_t>(visible.width()));
  for (int i = 0; i < visible.width(); ++i) {
    // dx is the offset inside the destination, and for a mirrored draw it is counted from the far
    // edge, so column 0 takes the last source column. The column table is built once and reused
    // for every row.
    long long dx = visible.x() + i - destDevice.x();
    if (mirrorX) dx = dest.width() - 1 - dx;
    columns[i] = source.x() + GdiNearestSource(dx, dest.width(), source.width());
  }
  for (int j = 0; j < visible.height(); ++j) {
    long long dy = visible.y() + j - destDevice.y();
    // Rows are mirrored the same way as columns.
    if (mirrorY) dy = dest.height() - 1 - dy;
    const int sy = source.y() + GdiNearestSource(dy, dest.height(), source.height());
    auto* out = reinterpret_cast<QRgb*>(block.scanLine(j));
    if (view.bits == 24) {
      const BYTE* row = view.Row(sy);
      for (int i = 0; i < visible.width(); ++i) {
        const BYTE* p = row + static_cast<std::size_t>(columns[i]) * 3;
        out[i] = qRgb(p[2], p[1], p[0]);
      }
    } else {
      for (int i = 0; i < visible.width(); ++i) out[i] = view.Pixel(columns[i], sy);
    }
  }
  const bool drawn = dc->Paint([&](QPainter& painter) {
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // visible is in device coordinates, so subtracting the origin puts the block back in the
    // context's own coordinates for Paint.
    painter.drawImage(visible.topLeft() - dc->Origin(), block);
  });
  return drawn ? sourceHeight : 0;
}
