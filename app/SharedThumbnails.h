// The thumbnail cache that desktop programs share (freedesktop.org): 128-pixel "normal"
// (or, for screens of more pixels per unit, 256-pixel "large") PNGs under
// $XDG_CACHE_HOME/thumbnails, named by the MD5 of the picture's file URI and
// valid while their Thumb::URI and Thumb::MTime match the picture; failed pictures are
// remembered under fail/pictavo-VERSION. Scan mode reads thumbnails from here instead of
// decoding pictures, and adds the ones it makes.
#pragma once

#include <string>

#include <QImage>

// Whether scan mode uses the cache; the viewer sets it from its settings at start-up.
void SetSharedThumbnailsEnabled(bool enabled);
bool SharedThumbnailsEnabled();

class CSharedThumbnails {
 public:
  static constexpr int kNormalSize = 128;
  static constexpr int kLargeSize = 256;
  // The flavour whose thumbnails can be reduced to `wanted` pixels: kNormalSize or
  // kLargeSize; 0 when even large ones are too small.
  static int SizeFor(int wanted);

  // $XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails; empty when neither can be named.
  static std::string DefaultRoot();
  // "file://" and the absolute path, every byte outside the unreserved and path characters
  // percent-encoded.
  static std::string FileUri(const std::string& absolutePath);

  // The thumbnails of one flavour: kNormalSize or kLargeSize.
  explicit CSharedThumbnails(std::string root, int size = kNormalSize);

  enum class Found { Nothing, Thumbnail, Failure };
  // What the cache holds for the picture as it is now (its modification time and size).
  // Nothing for pictures inside the cache and when the cache cannot be written.
  Found Find(const std::string& picture, QImage* thumbnail);
  // Both write atomically (a new file renamed into place, mode 0600, folders 0700); a
  // cache that cannot be written is left alone. After a Find of the same picture, nothing is
  // written when the picture changed since: what was read may be of either version.
  void Store(const std::string& picture, const QImage& thumbnail);
  void StoreFailure(const std::string& picture);

  // Where the picture's thumbnail (in the flavour's folder) and failure mark go.
  std::string ThumbnailPath(const std::string& picture) const;
  std::string FailurePath(const std::string& picture) const;

 private:
  struct Stamp {
    long long modified = 0;  // seconds
    long long nanoseconds = 0;
    long long size = 0;
  };
  bool Usable(const std::string& picture, Stamp* stamp);
  // Usable, and unchanged since Find looked it up.
  bool StillAsFound(const std::string& picture, Stamp* stamp);
  bool Matches(const QImage& image, const std::string& uri, const Stamp& stamp) const;
  void Write(const std::string& folder, const std::string& path, QImage image,
             const std::string& picture, const Stamp& stamp);

  std::string m_root;
  int m_size;
  std::string m_folder;  // the flavour's
  bool m_writable = false;
  bool m_checked = false;
  std::string m_found;
  Stamp m_foundStamp;
};
