// Thumbnails through the cache shared with the desktop.
#include "app/ViewerImage.h"

#include <algorithm>
#include <cstring>

#include <QImage>

#include "app/SharedThumbnails.h"
#include "platform/kernel/GlobalMemory.h"

namespace {

// Wraps the packed 24-bit block without copying, so copy() or scaled() must produce an owned image
// before the caller releases the pixels. It fits again to the flavour, so a picture that
// ReduceToFit could not shrink still reaches the cache within the flavour size. IgnoreAspectRatio
// is right because FitThumbnail has already kept the proportions.
QImage FittedForCache(const BYTE* pixels, int width, int height, int flavour) {
  const QImage whole(pixels, width, height, width * 3, QImage::Format_RGB888);
  long long w = width;
  long long h = height;
  FitThumbnail(flavour, &w, &h);
  if (w == width && h == height) return whole.copy();
  return whole.scaled(static_cast<int>(w), static_cast<int>(h), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
}

}  // namespace

bool CViewerImage::LoadSharedThumbnail(const char* fileName, int size, bool* loaded) {
  // Thumbnails larger than the normal ones (a screen of more pixels per unit) come from the
  // large flavour, so that none is enlarged.
  const int flavour = CSharedThumbnails::SizeFor(size);
  // A zero flavour means the cache has no size for this request, so decoding goes on without it.
  if (fileName == nullptr || size <= 0 || flavour == 0) {
    return false;
  }
  CSharedThumbnails cache(CSharedThumbnails::DefaultRoot(), flavour);
  QImage cached;
  switch (cache.Find(fileName, &cached)) {
    case CSharedThumbnails::Found::Thumbnail: {
      const QImage rgb = cached.convertToFormat(QImage::Format_RGB888);
      *loaded = AdoptRgb(rgb.constBits(), rgb.width(), rgb.height(),
                         static_cast<std::size_t>(rgb.bytesPerLine()));
      // The cached thumbnail is at flavour size and is shrunk further to the requested size.
      if (*loaded) ReduceToFit(size);
      m_bStoredThumbnail = *loaded;
      return *loaded;
    }
    case CSharedThumbnails::Found::Failure:
      Clear();
      *loaded = false;
      // A remembered failure counts as answered from the cache: nothing is decoded, and
      // LoadThumbnail returns false.
      m_bStoredThumbnail = true;
      return true;
    case CSharedThumbnails::Found::Nothing:
      break;
  }
  // Made at the cache's size, so that what is written serves every program.
  *loaded = LoadDecodedThumbnail(fileName, flavour);
  if (!*loaded) {
    // The failure is recorded so that the next request is answered without decoding.
    cache.StoreFailure(fileName);
    return true;
  }
  cache.Store(fileName, FittedForCache(AcquirePixels(), m_width, m_height, flavour));
  ReleasePixels();
  ReduceToFit(size);
  return true;
}

bool CViewerImage::AdoptRgb(const BYTE* rgb, int width, int height, std::size_t stride) {
  Clear();
  if (rgb == nullptr || width <= 0 || height <= 0) return false;
  // Rows are stored packed at width * 3 bytes, as RowOffset expects, while QImage pads each line
  // to four bytes. Width 5, for example, gives 15-byte rows from 16-byte lines, hence the copy row
  // by row.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  auto* pixels = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, row * static_cast<std::size_t>(height)));
  if (pixels == nullptr) return false;
  for (int y = 0; y < height; ++y) {
    std::memcpy(pixels + row * static_cast<std::size_t>(y), rgb + stride * static_cast<std::size_t>(y), row);
  }
  Store(pixels, width, height, 0, height);
  return true;
}
