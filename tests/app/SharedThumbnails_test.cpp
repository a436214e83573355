// The thumbnail cache shared with the desktop: used instead of decoding while valid, rebuilt
// when stale, written safely, never for its own files, and left alone when it cannot be written.
#include "ViewerFixture.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <thread>

#include <QCryptographicHash>
#include <QImageReader>

#include "app/SharedThumbnails.h"
#include "app/ThumbnailWorker.h"
#include "app/ViewerImage.h"
#include "support/OrientedPictures.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The two fills differ in every channel, so the centre pixel of a loaded thumbnail tells whether
// the cache entry or the picture itself was drawn.
constexpr QRgb kCachedColour = qRgb(200, 0, 0);
constexpr QRgb kPictureColour = qRgb(0, 0, 255);

// Whole seconds of the modification time, the unit written into Thumb::MTime; -1 when stat fails,
// which no real stamp can equal.
long long ModifiedSeconds(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_mtim.tv_sec) : -1;
}

// Bytes on disk as stat reports them, the value compared with Thumb::Size; -1 when stat fails.
long long FileSize(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Keeps only the permission bits (07777), so the result compares directly with 0600 or 0700; a
// missing path gives 0, which matches neither.
mode_t Mode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Indexes the pixels as tightly packed 3-byte triples taken as red, green, blue: for 80x40 the
// centre is (20 * 80 + 40) * 3 = 4920. AcquirePixels and ReleasePixels are paired even when no
// pixels come back, and then 0 is returned.
QRgb CentreColour(CViewerImage& image) {
  const BYTE* p = image.AcquirePixels();
  const std::size_t at =
      (static_cast<std::size_t>(image.GetHeight() / 2) * image.GetWidth() + image.GetWidth() / 2) * 3;
  const QRgb rgb = p != nullptr ? qRgb(p[at], p[at + 1], p[at + 2]) : 0;
  image.ReleasePixels();
  return rgb;
}

// Counts regular files at any depth, not folders; if the folder cannot be opened the iterator
// starts at its end and the count is 0.
std::size_t CountFiles(const std::string& folder) {
  std::size_t n = 0;
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator(); ++it) {
    n += it->is_regular_file() ? 1 : 0;
  }
  return n;
}

// Each test gets its own cache home, so the user's real thumbnail cache is neither read nor
// written; root is the thumbnails folder below it.
class SharedThumbnailsTest : public testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    // Set before the feature is switched on; the 1 overwrites a value left by an earlier test.
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    SetSharedThumbnailsEnabled(true);
    root = cache.Path() + "/thumbnails";
  }
  // The switch is turned off after each test so its state does not carry into the next one.
  void TearDown() override { SetSharedThumbnailsEnabled(false); }

  // A cache entry for `picture` of one colour, with the stamps given (by default the picture's).
  void WriteCached(const std::string& picture, int w, int h, QRgb colour,
                   long long modified = -1, const std::string& uri = "") {
    // The path comes from CSharedThumbnails itself, so the entry lands exactly where a lookup will
    // search; a failed save returns only from this helper, through ASSERT_TRUE.
    fs::create_directories(root + "/normal");
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.setText("Thumb::URI", QString::fromStdString(uri.empty() ? CSharedThumbnails::FileUri(picture) : uri));
    image.setText("Thumb::MTime", QString::number(modified < 0 ? ModifiedSeconds(picture) : modified));
    ASSERT_TRUE(image.save(QString::fromStdString(CSharedThumbnails(root).ThumbnailPath(picture)), "PNG"));
  }
  // A missing or undecodable file yields a null QImage, which the callers check.
  QImage ReadCached(const std::string& picture) {
    QImageReader reader(QString::fromStdString(CSharedThumbnails(root).ThumbnailPath(picture)), "png");
    return reader.read();
  }

  // Pictures and cache live in separate folders, so no cache file is ever counted as a picture or
  // the other way round.
  TempFolder pictures;
  TempFolder cache;
  std::string root;
};

TEST_F(SharedThumbnailsTest, AValidCachedThumbnailIsUsedInsteadOfThePicture) {
  const std::string picture = pictures / "a.bmp";
  WriteBmp(picture, 200, 100, kPictureColour);
  WriteCached(picture, 128, 64, kCachedColour);
  CViewerImage image;
  // The 128x64 entry scaled to 80 wide keeps its 2:1 shape: 80x40.
  ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
  EXPECT_EQ(image.GetWidth(), 80) << "reduced to the grid's size";
  EXPECT_EQ(image.GetHeight(), 40);
  EXPECT_EQ(CentreColour(image), kCachedColour) << "the picture itself was decoded";
}

// A picture rewritten while it was being read: what was read may be of either version, so
// nothing is stored under the new file's stamps.
TEST_F(SharedThumbnailsTest, APictureChangedSinceItWasLookedUpIsNotStored) {
  const std::string picture = pictures / "a.bmp";
  QImage thumbnail(128, 64, QImage::Format_RGB32);
  thumbnail.fill(kCachedColour);
  // Each target path depends only on the picture's path, so computing it once before the loop
  // stays correct after the picture is rewritten.
  const struct {
    const char* what;
    std::function<void(CSharedThumbnails&)> store;
    std::string written;
  } cases[] = {
      {"thumbnail", [&](CSharedThumbnails& c) { c.Store(picture, thumbnail); },
       CSharedThumbnails(root).ThumbnailPath(picture)},
      {"failure", [&](CSharedThumbnails& c) { c.StoreFailure(picture); },
       CSharedThumbnails(root).FailurePath(picture)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBmp(picture, 200, 100, kPictureColour);
    CSharedThumbnails shared(root);
    QImage found;
    // This lookup records the stamps of the 200x100 file that Store later checks against.
    ASSERT_EQ(shared.Find(picture, &found), CSharedThumbnails::Found::Nothing);
    // 300 pixels wide makes the file larger, so the change shows even if the modification second
    // is unchanged.
    WriteBmp(picture, 300, 100, kCachedColour);
    c.store(shared);
    EXPECT_FALSE(fs::exists(c.written)) << "stored for a picture that changed meanwhile";
    // A second lookup records the stamps of the current file, after which storing is accepted.
    ASSERT_EQ(shared.Find(picture, &found), CSharedThumbnails::Found::Nothing);
    c.store(shared);
    EXPECT_TRUE(fs::exists(c.written)) << "an unchanged picture is stored";
  }
}

TEST_F(SharedThumbnailsTest, AnInvalidCachedThumbnailIsMadeAgainFromThePicture) {
  const std::string picture = pictures / "a.bmp";
  WriteBmp(picture, 200, 100, kPictureColour);
  const long long modified = ModifiedSeconds(picture);
  const struct {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"older MTime", [&] { WriteCached(picture, 128, 64, kCachedColour, modified - 10); }},
      {"another URI", [&] { WriteCached(picture, 128, 64, kCachedColour, -1, "file:///elsewhere/a.bmp"); }},
      {"larger than the normal size", [&] { WriteCached(picture, 256, 128, kCachedColour); }},
      {"not a PNG", [&] {
         WriteCached(picture, 128, 64, kCachedColour);
         // Overwrites the valid PNG in place, so the entry's name is right but its content cannot
         // be read.
         WriteText(CSharedThumbnails(root).ThumbnailPath(picture), "damaged");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case overwrites the same cache path, including the entry rebuilt by the case before it.
    c.write();
    CViewerImage image;
    ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
    EXPECT_EQ(CentreColour(image), kPictureColour);
    const QImage rebuilt = ReadCached(picture);
    ASSERT_FALSE(rebuilt.isNull());
    // A 200x100 picture fitted into the 128-pixel normal size gives 128x64.
    EXPECT_EQ(rebuilt.size(), QSize(128, 64));
    EXPECT_EQ(rebuilt.text("Thumb::MTime").toLongLong(), modified);
    EXPECT_EQ(rebuilt.text("Thumb::URI").toStdString(), CSharedThumbnails::FileUri(picture));
    // Masking with 0xFFFFFF drops alpha, which the PNG may not keep as written.
    EXPECT_EQ(rebuilt.pixel(64, 32) & 0xFFFFFF, kPictureColour & 0xFFFFFF);
  }
}

TEST_F(SharedThumbnailsTest, WhatIsMadeIsWrittenSafelyUnderTheMd5OfTheUri) {
  // A space, a percent sign and a two-byte UTF-8 letter, each of which the file URI must
  // percent-encode, as checked below.
  const std::string picture = pictures / "a b%\xC3\xBC.jpg";
  ASSERT_TRUE(oriented::WriteBytes(picture, oriented::EncodeJpeg(oriented::QuarterPixels(512, 256), 512, 256)));
  CViewerImage image;
  ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
  EXPECT_EQ(image.GetWidth(), 80);
  EXPECT_EQ(image.GetHeight(), 40);
  EXPECT_EQ(CSharedThumbnails::FileUri(picture), "file://" + pictures.Path() + "/a%20b%25%C3%BC.jpg");
  const std::string written = CSharedThumbnails(root).ThumbnailPath(picture);
  const QByteArray md5 = QCryptographicHash::hash(
      QByteArray::fromStdString(CSharedThumbnails::FileUri(picture)), QCryptographicHash::Md5);
  // toHex gives lowercase hex digits; the name is that digest plus .png inside normal.
  EXPECT_EQ(written, root + "/normal/" + md5.toHex().toStdString() + ".png");
  const QImage png = ReadCached(picture);
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png.size(), QSize(128, 64));
  EXPECT_EQ(png.text("Thumb::URI").toStdString(), CSharedThumbnails::FileUri(picture));
  EXPECT_EQ(png.text("Thumb::MTime").toLongLong(), ModifiedSeconds(picture));
  EXPECT_EQ(png.text("Thumb::Size").toLongLong(), FileSize(picture));
  EXPECT_EQ(Mode(written), 0600u);
  EXPECT_EQ(Mode(root), 0700u);
  EXPECT_EQ(Mode(root + "/normal"), 0700u);
  // Only the final PNG may remain, so a write through a temporary name must have been renamed or
  // removed.
  EXPECT_EQ(CountFiles(root), 1u) << "no temporary file is left behind";
}

TEST_F(SharedThumbnailsTest, AFailureIsRememberedForTheFileAsItIs) {
  const std::string picture = pictures / "broken.bmp";
  WriteBmp(picture, 40, 30, kPictureColour);
  const long long size = FileSize(picture);
  // The junk has exactly the BMP's length, so size alone cannot tell the broken file from the
  // valid one written later.
  WriteText(picture, std::string(static_cast<std::size_t>(size), 'x'));
  // Access and modification times, both pinned to one fixed second, so both versions of the file
  // carry identical stamps.
  struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(utimes(picture.c_str(), times), 0);
  CViewerImage image;
  EXPECT_FALSE(image.LoadThumbnail(picture.c_str(), 80));
  const std::string mark = CSharedThumbnails(root).FailurePath(picture);
  EXPECT_EQ(fs::path(mark).parent_path().parent_path(), fs::path(root + "/fail"));
  // rfind with position 0 tests for a prefix: 0 means the folder name starts with it.
  EXPECT_EQ(fs::path(mark).parent_path().filename().string().rfind("pictavo-", 0), 0u);
  ASSERT_TRUE(fs::exists(mark));
  EXPECT_EQ(Mode(mark), 0600u);
  // The same size and time with readable content: the failure still stands, so the file was
  // not read again.
  WriteBmp(picture, 40, 30, kPictureColour);
  ASSERT_EQ(FileSize(picture), size);
  ASSERT_EQ(utimes(picture.c_str(), times), 0);
  // Still false although the content decodes now: the failure mark matched size and time, so the
  // file was not read.
  EXPECT_FALSE(image.LoadThumbnail(picture.c_str(), 80));
  // Changed: read again.
  struct timeval later[2] = {{1600000100, 0}, {1600000100, 0}};
  ASSERT_EQ(utimes(picture.c_str(), later), 0);
  // A modification time 100 seconds later no longer matches the mark, so the picture is decoded
  // again.
  EXPECT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
}

TEST_F(SharedThumbnailsTest, NothingIsWrittenForTheCachesOwnFilesOrWhenTurnedOff) {
  fs::create_directories(root + "/normal");
  const std::string inside = root + "/normal/picture.bmp";
  WriteBmp(inside, 40, 30, kPictureColour);
  CViewerImage image;
  // The picture lies inside root/normal; the count staying at 1, the picture itself, shows that no
  // entry was made for it.
  EXPECT_TRUE(image.LoadThumbnail(inside.c_str(), 80));
  EXPECT_EQ(CountFiles(root), 1u);

  SetSharedThumbnailsEnabled(false);
  const std::string picture = pictures / "a.bmp";
  WriteBmp(picture, 200, 100, kPictureColour);
  WriteCached(picture, 128, 64, kCachedColour);
  ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
  EXPECT_EQ(CentreColour(image), kPictureColour) << "the cache is not read";
  // With the entry gone, any new write would show as a second file beside the picture in normal.
  fs::remove(CSharedThumbnails(root).ThumbnailPath(picture));
  ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
  EXPECT_EQ(CountFiles(root), 1u) << "nor written";
}

TEST_F(SharedThumbnailsTest, ACacheThatCannotBeWrittenIsNotUsed) {
  const std::string picture = pictures / "a.bmp";
  WriteBmp(picture, 200, 100, kPictureColour);
  // Where the cache's folder should be there is a file: nothing can be made below it.
  const std::string blocked = pictures / "cache-is-a-file";
  // XDG_CACHE_HOME then names a regular file, so the thumbnails folder below it cannot be created.
  WriteText(blocked, "x");
  setenv("XDG_CACHE_HOME", blocked.c_str(), 1);
  CViewerImage image;
  ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
  EXPECT_EQ(CentreColour(image), kPictureColour);
  // Still a plain file afterwards: it was not replaced by a folder.
  EXPECT_TRUE(fs::is_regular_file(blocked));

  // A cache folder without write permission (root writes anywhere, so only for others).
  if (geteuid() != 0) {
    setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
    WriteCached(picture, 128, 64, kCachedColour);
    // Read and execute without write: the valid red entry can be read but nothing can be added
    // beside it.
    chmod((root + "/normal").c_str(), 0500);
    ASSERT_TRUE(image.LoadThumbnail(picture.c_str(), 80));
    EXPECT_EQ(CentreColour(image), kPictureColour) << "a cache that cannot be written is not read either";
    // Write permission comes back so the temporary folder and its files can be removed.
    chmod((root + "/normal").c_str(), 0700);
  }
}

// Runs on the viewer fixture, whose cacheHome serves as XDG cache home, with no call enabling the
// feature before Start.
TEST_F(ViewerTest, TheGridShowsTheSharedThumbnail) {
  Picture("a.bmp", 200, 100, qRgb(0, 0, 255));
  const std::string root = cacheHome + "/thumbnails";
  fs::create_directories(root + "/normal");
  QImage cached(128, 64, QImage::Format_RGB32);
  cached.fill(qRgb(200, 0, 0));
  cached.setText("Thumb::URI", QString::fromStdString(CSharedThumbnails::FileUri(Path("a.bmp"))));
  cached.setText("Thumb::MTime", QString::number(ModifiedSeconds(Path("a.bmp"))));
  ASSERT_TRUE(cached.save(QString::fromStdString(CSharedThumbnails(root).ThumbnailPath(Path("a.bmp"))), "PNG"));
  Start();
  EXPECT_TRUE(SharedThumbnailsEnabled()) << "on unless the setting turns it off";
  PaintAll();
  bool red = false;
  for (int y = 0; y < 100 && !red; ++y) {
    // 0xC80000 is the cached fill qRgb(200, 0, 0) without its alpha byte; the scan of the top-left
    // 100x100 stops at the first match.
    for (int x = 0; x < 100 && !red; ++x) red = Pixel(x, y) == 0xC80000;
  }
  EXPECT_TRUE(red);
  // Turned off so the feature, on after Start, does not stay on for later tests.
  SetSharedThumbnailsEnabled(false);
}

// On a second visit every thumbnail is in the desktop's cache: a paint draws those that are
// ready one after another instead of one per paint, still in index order.
TEST_F(ViewerTest, ThumbnailsFromTheSharedCacheAreDrawnSeveralInAPaintInTheirOrder) {
  std::vector<std::string> names;
  for (int i = 0; i < 6; ++i) {
    names.push_back("p" + std::to_string(i) + ".bmp");
    // Green steps of 40 (0 to 200) give each picture its own colour, used below to check which
    // cell shows which picture.
    Picture(names.back(), 30, 30, qRgb(0, 40 * i, 255));
  }
  Start(450, 300);
  ASSERT_TRUE(SharedThumbnailsEnabled());
  PaintAll();
  ASSERT_EQ(view->GetCacheCount(), 6);
  // One PNG per picture shows the first visit both decoded and stored all six.
  ASSERT_EQ(CountFiles(cacheHome + "/thumbnails/normal"), 6u) << "the first visit fills the cache";
  for (const std::string& name : names) {
    view->DropThumbnail(Path(name));
  }
  ASSERT_EQ(view->GetCacheCount(), 0);
  view->Invalidate(TRUE);
  PaintOnce();  // asks the workers for all six
  ASSERT_NE(view->GetDecoders(), nullptr);
  // Polls for at most 500 times 10 ms, five seconds, until the workers hold nothing unfinished.
  for (int i = 0; i < 500 && view->GetDecoders()->PendingCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(view->GetDecoders()->PendingCount(), 0);
  // One at a time, the six would take six paints.
  int paintsThatDrew = view->GetCacheCount() > 0 ? 1 : 0;
  // Paints until none is pending, bounded at 100 so a paint that keeps scheduling another cannot
  // loop forever.
  for (int paint = 0; paint < 100 && view->HasPendingPaint(); ++paint) {
    const int before = view->GetCacheCount();
    PaintOnce();
    paintsThatDrew += view->GetCacheCount() > before ? 1 : 0;
  }
  EXPECT_EQ(view->GetCacheCount(), 6);
  EXPECT_LE(paintsThatDrew, 2);
  PaintAll();
  std::vector<std::string> order;
  // The view's cache is walked from First along Next, so order is the order items were added,
  // compared with the index order of names.
  for (const TRootObject* p = view->GetCache().First(); p; p = p->Next()) {
    order.push_back(std::string(
        TNarrowString(static_cast<const CThumbnailCacheItem*>(p)->m_path.GetName(true)).View()));
  }
  EXPECT_EQ(order, names);
  EXPECT_FALSE(view->HasPendingPaint());
  const int columns = view->GetColumns();
  for (int i = 0; i < 6; ++i) {
    // Cells are 100 pixels square; x + 50 and y + 47 sit inside cell i's thumbnail, at column i %
    // columns and row i / columns, so with 4 columns cell 5 is sampled at (150, 147).
    EXPECT_EQ(Pixel((i % columns) * 100 + 50, (i / columns) * 100 + 47),
              qRgb(0, 40 * i, 255) & 0xFFFFFFu)
        << "cell " << i;
  }
  SetSharedThumbnailsEnabled(false);
}

}  // namespace
