// The grid's pictures decoded on worker threads: they still appear one by one in index
// order, and nothing read for one listing shows in another.
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/ThumbnailWorker.h"
#include "app/ViewerFixture.h"
#include "platform/kernel/Thread.h"

namespace {

class GridWorkersTest : public ViewerTest {
 protected:
  // The colour in the middle of the thumbnail of a square picture in cell i.
  QRgb ThumbnailCentre(int i) const {
    const int columns = view->GetColumns();
    return Pixel((i % columns) * 100 + 50, (i / columns) * 100 + 47);
  }
  std::vector<std::string> CacheOrder() const {
    std::vector<std::string> order;
    for (const TRootObject* p = view->GetCache().First(); p; p = p->Next()) {
      order.push_back(std::string(
          TNarrowString(static_cast<const CThumbnailCacheItem*>(p)->m_path.GetName(true)).View()));
    }
    return order;
  }
};

// The first picture takes far longer to read than the others, so a second worker has them
// ready first; they still appear after it, in index order, one per paint.
TEST_F(GridWorkersTest, ALaterPictureReadyFirstStillAppearsInItsTurn) {
  Start(450, 300);
  Picture("a.bmp", 2400, 1800, qRgb(255, 0, 0));
  const std::vector<std::string> names = {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp"};
  for (std::size_t i = 1; i < names.size(); ++i) {
    Picture(names[i], 20, 20, qRgb(0, 0, 255));
  }
  view->ChangeFolder(doc->GetCurrentFolder());
  std::vector<std::string> shown;
  for (int paint = 0; paint < 2000 && view->HasPendingPaint(); ++paint) {
    const int before = view->GetCacheCount();
    PaintOnce();
    ASSERT_LE(view->GetCacheCount(), before + 1) << "one new thumbnail per paint";
    if (view->GetCacheCount() > before) {
      shown.push_back(frame->GetMessageText());
    }
  }
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    paths.push_back(Path(name));
  }
  EXPECT_EQ(shown, paths);
  EXPECT_EQ(CacheOrder(), names);
  EXPECT_EQ(ThumbnailCentre(0), 0xFF0000u);
  ASSERT_NE(view->GetDecoders(), nullptr);
  EXPECT_GE(view->GetDecoders()->WorkerCount(), 1);
  EXPECT_LE(view->GetDecoders()->WorkerCount(), static_cast<int>(GetActiveProcessorCount()));
}

// The folder is listed again while the workers read its red pictures, which have meanwhile
// turned green on disk: what was cached before stays (the cache is keyed by path), every
// other thumbnail is read for the new listing.
TEST_F(GridWorkersTest, AFolderListedAgainShowsOnlyWhatWasReadForTheNewListing) {
  Start(450, 300);
  const std::string green = folder + "-green";
  std::filesystem::create_directory(green);
  constexpr int kCount = 8;
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bmp";
    Picture(name, 1000, 1000, qRgb(255, 0, 0));
    WriteBmp(green + "/" + name, 1000, 1000, qRgb(0, 255, 0));
  }
  view->ChangeFolder(doc->GetCurrentFolder());
  PaintOnce();
  const int cachedBefore = view->GetCacheCount();
  for (int i = 0; i < kCount; ++i) {
    const std::string name = "p" + std::to_string(i) + ".bmp";
    std::filesystem::rename(green + "/" + name, Path(name));
  }
  view->ChangeFolder(doc->GetCurrentFolder());
  PaintAll();
  ASSERT_EQ(view->GetCacheCount(), kCount);
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(ThumbnailCentre(i), i < cachedBefore ? 0xFF0000u : 0x00FF00u) << "cell " << i;
  }
  std::filesystem::remove_all(green);
}

// A scroll asks the workers for the rows now shown; the rows that left are not waited for.
TEST_F(GridWorkersTest, AScrolledGridFillsItsNewRows) {
  Start(400, 200);
  for (int i = 0; i < 40; ++i) {
    Picture("p" + std::to_string(100 + i) + ".bmp", 30, 30, qRgb(0, 0, 255));
  }
  view->ChangeFolder(doc->GetCurrentFolder());
  PaintOnce();
  view->ScrollToPosition(CPoint(0, 800));
  ASSERT_EQ(view->GetScrollPosition().y, 800);
  PaintAll();
  EXPECT_FALSE(view->IsLoading());
  // Rows 8 and 9 are on the screen.
  const int columns = view->GetColumns();
  for (int i = 8 * columns; i < std::min(40, 10 * columns); ++i) {
    EXPECT_EQ(Pixel((i % columns) * 100 + 50, (i / columns) * 100 - 800 + 47), 0x0000FFu)
        << "cell " << i;
  }
  // A worker may still be busy with a picture of the rows that left; once it ends, nothing
  // is queued and nothing it made is kept.
  for (int i = 0; i < 500 && view->GetDecoders()->PendingCount() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(view->GetDecoders()->PendingCount(), 0);
  EXPECT_EQ(view->GetDecoders()->ReadyCount(), 0);
}

}  // namespace
