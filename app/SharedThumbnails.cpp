/*
 * Reads and writes the shared desktop thumbnail cache for one size flavour. Find checks the
 * picture through Usable, which records its stamp, then reads the flavour's PNG and, failing that,
 * the failure mark. Either is accepted only when its embedded URI, modification time and, where
 * present, size and nanoseconds match the picture. Store and StoreFailure first check through
 * StillAsFound that the picture has not changed since that Find. Write then tags the image with
 * the stamp and renames a temporary file into place. Usable also decides, once per object, whether
 * the cache folders exist or can be made and written.
 */
#include "app/SharedThumbnails.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <QByteArray>
#include <QCryptographicHash>
#include <QImageReader>
#include <QImageWriter>

#ifndef PICTAVO_VERSION
// The value becomes part of the failure folder's name, so failure marks are kept separately for
// each version of the program.
#define PICTAVO_VERSION "0"
#endif

namespace {

// Atomic, so any thread can read the setting while the viewer sets it.
std::atomic<bool> g_enabled{false};

constexpr const char* kUriKey = "Thumb::URI";
constexpr const char* kMTimeKey = "Thumb::MTime";
constexpr const char* kSizeKey = "Thumb::Size";
// Thumb::MTime counts whole seconds; a picture rewritten within the second it was read in
// would keep its old thumbnail. Ours also carry the fraction.
constexpr const char* kNanosecondsKey = "X-Pictavo::MTime-ns";

// Letters, digits and the listed punctuation go into a URI as they are; every other byte,
// including each byte of 0x80 and above, is percent-encoded by FileUri.
bool IsPathByte(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  static const char kAllowed[] = "-._~!$&'()*+,;=:@/";
  for (const char* p = kAllowed; *p != 0; ++p) {
    if (c == static_cast<unsigned char>(*p)) return true;
  }
  return false;
}

// Made when missing, 0700; an existing folder is taken as it is.
bool MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  struct stat info {};
  return errno == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The name is the 32 lowercase hex digits of the MD5 digest of the URI, followed by ".png". The
// same URI always gives the same name, which is how a thumbnail or failure mark is found again.
std::string Md5Name(const std::string& uri) {
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(uri),
                                                     QCryptographicHash::Md5);
  return digest.toHex().toStdString() + ".png";
}

}  // namespace

void SetSharedThumbnailsEnabled(bool enabled) {
  g_enabled = enabled;
}

bool SharedThumbnailsEnabled() {
  return g_enabled;
}

// Only absolute values count. An XDG_CACHE_HOME not starting with '/' falls back to HOME, and the
// empty result makes Usable refuse every picture.
std::string CSharedThumbnails::DefaultRoot() {
  const char* cache = getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/thumbnails";
  const char* home = getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/thumbnails";
  return {};
}

std::string CSharedThumbnails::FileUri(const std::string& absolutePath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char ch : absolutePath) {
    const auto c = static_cast<unsigned char>(ch);
    if (IsPathByte(c)) {
      uri += ch;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 0xF];
    }
  }
  return uri;
}

// Example: 100 gives 128, 200 gives 256 and 300 gives 0.
int CSharedThumbnails::SizeFor(int wanted) {
  if (wanted <= kNormalSize) return kNormalSize;
  return wanted <= kLargeSize ? kLargeSize : 0;
}

// Any size above kNormalSize picks the large flavour, so 200 and 5000 both give 256 in "/large";
// every other value gives 128 in "/normal".
CSharedThumbnails::CSharedThumbnails(std::string root, int size)
    : m_root(std::move(root)),
      m_size(size > kNormalSize ? kLargeSize : kNormalSize),
      m_folder(m_root + (size > kNormalSize ? "/large" : "/normal")) {}

std::string CSharedThumbnails::ThumbnailPath(const std::string& picture) const {
  return m_folder + "/" + Md5Name(FileUri(picture));
}

std::string CSharedThumbnails::FailurePath(const std::string& picture) const {
  return m_root + "/fail/pictavo-" PICTAVO_VERSION "/" + Md5Name(FileUri(picture));
}

// The stamp is filled only for a regular file. The writability test runs on the first call that
// gets this far, and its answer is kept for the object's life, so folders made or removed later
// are not noticed.
bool CSharedThumbnails::Usable(const std::string& picture, Stamp* stamp) {
  if (m_root.empty() || picture.empty() || picture[0] != '/') return false;
  // The cache's own files would only breed thumbnails of thumbnails.
  if (picture.compare(0, m_root.size() + 1, m_root + "/") == 0) return false;
  struct stat info {};
  if (stat(picture.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp->modified = static_cast<long long>(info.st_mtim.tv_sec);
  stamp->nanoseconds = static_cast<long long>(info.st_mtim.tv_nsec);
  stamp->size = static_cast<long long>(info.st_size);
  if (!m_checked) {
    m_checked = true;
    // Only one level above the root is made. A root directly under "/" leaves an empty parent, so
    // it is never writable.
    const std::string parent = m_root.substr(0, m_root.find_last_of('/'));
    m_writable = !parent.empty() && MakeFolder(parent) && MakeFolder(m_root) && MakeFolder(m_folder) &&
                 access(m_folder.c_str(), W_OK) == 0;
  }
  return m_writable;
}

bool CSharedThumbnails::Matches(const QImage& image, const std::string& uri,
                                const Stamp& stamp) const {
  // A missing or different URI rejects the image, and so does an MTime that is absent or not a
  // number.
  if (image.text(kUriKey).toStdString() != uri) return false;
  bool ok = false;
  const long long modified = image.text(kMTimeKey).toLongLong(&ok);
  if (!ok || modified != stamp.modified) return false;
  // The size and the fraction are optional; when they are there they must match too.
  const QString size = image.text(kSizeKey);
  const QString nanoseconds = image.text(kNanosecondsKey);
  return (size.isEmpty() || size.toLongLong() == stamp.size) &&
         (nanoseconds.isEmpty() || nanoseconds.toLongLong() == stamp.nanoseconds);
}

CSharedThumbnails::Found CSharedThumbnails::Find(const std::string& picture, QImage* thumbnail) {
  Stamp stamp;
  if (!Usable(picture, &stamp)) return Found::Nothing;
  // Recorded before any file is read, even when nothing is found, so a later Store or StoreFailure
  // of this picture compares against this stamp.
  m_found = picture;
  m_foundStamp = stamp;
  const std::string uri = FileUri(picture);
  QImageReader reader(QString::fromStdString(ThumbnailPath(picture)), "png");
  QImage image;
  // A thumbnail wider or taller than the flavour's edge is not used, and the failure mark is tried
  // next; the mark itself may have any size.
  if (reader.read(&image) && image.width() > 0 && image.height() > 0 &&
      image.width() <= m_size && image.height() <= m_size &&
      Matches(image, uri, stamp)) {
    *thumbnail = image;
    return Found::Thumbnail;
  }
  QImageReader failure(QString::fromStdString(FailurePath(picture)), "png");
  QImage mark;
  if (failure.read(&mark) && Matches(mark, uri, stamp)) return Found::Failure;
  return Found::Nothing;
}

// The image is taken by value, so the text tags go on a copy rather than on the caller's
// thumbnail.
void CSharedThumbnails::Write(const std::string& folder, const std::string& path, QImage image,
                              const std::string& picture, const Stamp& stamp) {
  image.setText(kUriKey, QString::fromStdString(FileUri(picture)));
  image.setText(kMTimeKey, QString::number(stamp.modified));
  image.setText(kSizeKey, QString::number(stamp.size));
  image.setText(kNanosecondsKey, QString::number(stamp.nanoseconds));
  image.setText("Software", "Pictavo");
  // The temporary file lies in the destination folder, so the rename stays on one file system and
  // replaces the file in one step; a reader sees either the old PNG or the new one.
  std::string temporary = folder + "/.pictavo-XXXXXX";
  const int fd = mkstemp(temporary.data());  // mode 0600
  if (fd < 0) return;
  close(fd);
  QImageWriter writer(QString::fromStdString(temporary), "png");
  // When the write or the rename fails, the temporary file is removed and any earlier thumbnail
  // stays in place.
  if (!writer.write(image) || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
  }
}

// A picture other than the last one found counts as unchanged; the same picture must match all
// three parts of the stamp.
bool CSharedThumbnails::StillAsFound(const std::string& picture, Stamp* stamp) {
  if (!Usable(picture, stamp)) return false;
  return picture != m_found ||
         (stamp->modified == m_foundStamp.modified &&
          stamp->nanoseconds == m_foundStamp.nanoseconds && stamp->size == m_foundStamp.size);
}

void CSharedThumbnails::Store(const std::string& picture, const QImage& thumbnail) {
  Stamp stamp;
  // Null thumbnails are never stored.
  if (thumbnail.isNull() || !StillAsFound(picture, &stamp)) return;
  Write(m_folder, ThumbnailPath(picture), thumbnail, picture, stamp);
}

void CSharedThumbnails::StoreFailure(const std::string& picture) {
  Stamp stamp;
  if (!StillAsFound(picture, &stamp)) return;
  const std::string folder = m_root + "/fail/pictavo-" PICTAVO_VERSION;
  // The failure folders are made here on demand, because Usable makes only the root and the
  // flavour's folder.
  if (!MakeFolder(m_root + "/fail") || !MakeFolder(folder)) return;
  // A 1×1 transparent image only carries the same metadata as a thumbnail, so Matches can check it
  // against the picture.
  QImage mark(1, 1, QImage::Format_ARGB32);
  mark.fill(Qt::transparent);
  Write(folder, FailurePath(picture), mark, picture, stamp);
}
