// The queue behind the grid's worker threads: what is asked is decoded once and taken by the
// window's thread; what a new listing or a scroll leaves behind is dropped, also when a
// worker is in the middle of it. Runs under ThreadSanitizer as well.
#include "app/ThumbnailWorker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/Thread.h"

namespace {

constexpr DWORD kLongWait = 20000;

class CNamedResult : public CThumbnailResult {
 public:
  explicit CNamedResult(std::string name) : name(std::move(name)) {}
  std::string name;
};

// A decoder that records what it decoded and can be held on a named job until let go.
class Decoder {
 public:
  ThumbnailDecoder Function() {
    return [this](const CThumbnailJob& job) -> std::unique_ptr<CThumbnailResult> {
      std::unique_lock<std::mutex> lock(m_lock);
      m_started.push_back(job.fileName);
      ++m_running;
      m_maxRunning = std::max(m_maxRunning, m_running);
      m_changed.notify_all();
      m_changed.wait(lock, [&] { return job.fileName != m_held; });
      --m_running;
      m_decoded.push_back(job.fileName);
      return std::make_unique<CNamedResult>(job.fileName + "@" + std::to_string(job.listing));
    };
  }
  void Hold(const std::string& name) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_held = name;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_held.clear();
    m_changed.notify_all();
  }
  void WaitUntilStarted(const std::string& name) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] {
      return std::find(m_started.begin(), m_started.end(), name) != m_started.end();
    });
  }
  std::vector<std::string> Decoded() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_decoded;
  }
  int MaxRunning() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_maxRunning;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_held;
  std::vector<std::string> m_started;
  std::vector<std::string> m_decoded;
  int m_running = 0;
  int m_maxRunning = 0;
};

std::vector<CThumbnailJob> Jobs(std::uint32_t listing, const std::vector<std::string>& names,
                                int firstIndex = 0) {
  std::vector<CThumbnailJob> jobs;
  for (std::size_t i = 0; i < names.size(); ++i) {
    jobs.push_back(CThumbnailJob{listing, firstIndex + static_cast<int>(i), names[i], 80});
  }
  return jobs;
}

std::string TakeName(CThumbnailQueue& queue, std::uint32_t listing, int index,
                     const std::string& name, DWORD wait = kLongWait) {
  std::unique_ptr<CThumbnailResult> result = queue.Take(listing, index, name, wait);
  return result ? static_cast<CNamedResult*>(result.get())->name : "(none)";
}

TEST(ThumbnailQueue, EveryJobIsDecodedOnceAndTakenOnce) {
  Decoder decoder;
  CThumbnailQueue queue(2, decoder.Function());
  EXPECT_EQ(queue.StartedCount(), 0) << "no thread before there is work";
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  queue.Want(1, Jobs(1, names));
  // Asking again for the same screen asks for nothing new.
  queue.Want(1, Jobs(1, names));
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(TakeName(queue, 1, i, names[i]), names[i] + "@1");
  }
  EXPECT_EQ(TakeName(queue, 1, 0, "a", 0), "(none)") << "taken already";
  EXPECT_EQ(TakeName(queue, 1, 1, "a", 0), "(none)") << "another index is another job";
  EXPECT_EQ(TakeName(queue, 1, 7, "x", 0), "(none)") << "never asked for";
  std::vector<std::string> decoded = decoder.Decoded();
  std::sort(decoded.begin(), decoded.end());
  EXPECT_EQ(decoded, names);
  EXPECT_EQ(queue.StartedCount(), 2);
  EXPECT_LE(decoder.MaxRunning(), 2);
  EXPECT_EQ(queue.PendingCount(), 0);
  EXPECT_EQ(queue.ReadyCount(), 0);
}

TEST(ThumbnailQueue, ANewListingDropsQueuedWorkAndWhatIsInProgress) {
  Decoder decoder;
  CThumbnailQueue queue(1, decoder.Function());
  decoder.Hold("old-a");
  queue.Want(1, Jobs(1, {"old-a", "old-b", "old-c"}));
  decoder.WaitUntilStarted("old-a");
  queue.Want(2, Jobs(2, {"new-a"}));
  EXPECT_EQ(queue.Listing(), 2u);
  EXPECT_EQ(TakeName(queue, 1, 0, "old-a", 0), "(none)") << "a stale listing gets nothing";
  decoder.Release();
  EXPECT_EQ(TakeName(queue, 2, 0, "new-a"), "new-a@2");
  EXPECT_EQ(decoder.Decoded(), (std::vector<std::string>{"old-a", "new-a"}))
      << "the old listing's queued pictures are never read";
  EXPECT_EQ(queue.ReadyCount(), 0) << "what was in progress for the old listing is not kept";
  EXPECT_EQ(TakeName(queue, 1, 0, "old-a", 0), "(none)");
}

// Same listing, the view scrolled: what left the screen is dropped, what stayed is kept and
// not asked for twice.
TEST(ThumbnailQueue, AScrollDropsWhatLeftTheScreen) {
  Decoder decoder;
  CThumbnailQueue queue(1, decoder.Function());
  decoder.Hold("a");
  queue.Want(5, Jobs(5, {"a", "b", "c", "d"}));
  decoder.WaitUntilStarted("a");
  // Rows scrolled: b left the screen, e and f came in; a stays.
  std::vector<CThumbnailJob> now = Jobs(5, {"a"});
  for (const CThumbnailJob& job : Jobs(5, {"c", "d", "e", "f"}, 2)) now.push_back(job);
  queue.Want(5, now);
  decoder.Release();
  EXPECT_EQ(TakeName(queue, 5, 0, "a"), "a@5");
  EXPECT_EQ(TakeName(queue, 5, 5, "f"), "f@5");
  EXPECT_EQ(TakeName(queue, 5, 1, "b", 0), "(none)");
  EXPECT_EQ(decoder.Decoded(), (std::vector<std::string>{"a", "c", "d", "e", "f"}));

  // A picture in progress that leaves the screen is thrown away when it is done.
  decoder.Hold("g");
  queue.Want(5, Jobs(5, {"g", "h"}, 6));
  decoder.WaitUntilStarted("g");
  queue.Want(5, Jobs(5, {"h"}, 7));
  decoder.Release();
  EXPECT_EQ(TakeName(queue, 5, 7, "h"), "h@5");
  EXPECT_EQ(TakeName(queue, 5, 6, "g", 0), "(none)");
  EXPECT_FALSE(queue.IsWanted(5, 6, "g"));
  EXPECT_EQ(queue.ReadyCount(), 0);
}

// Taking waits only while the job is on its way; a finished job not yet taken is ready.
TEST(ThumbnailQueue, FinishedResultsWaitToBeTaken) {
  Decoder decoder;
  CThumbnailQueue queue(2, decoder.Function());
  queue.Want(3, Jobs(3, {"a", "b"}));
  EXPECT_TRUE(queue.IsWanted(3, 0, "a"));
  EXPECT_FALSE(queue.IsWanted(4, 0, "a")) << "another listing";
  while (queue.ReadyCount() < 2) {
    Sleep(1);
  }
  EXPECT_EQ(queue.PendingCount(), 0);
  EXPECT_EQ(TakeName(queue, 3, 1, "b", 0), "b@3");
  EXPECT_EQ(TakeName(queue, 3, 0, "a", 0), "a@3");
}

// A queue destroyed while a worker is busy waits for it; what is left is freed (the leak
// checker watches).
TEST(ThumbnailQueue, DestroyedWhileBusy) {
  Decoder decoder;
  auto queue = std::make_unique<CThumbnailQueue>(2, decoder.Function());
  decoder.Hold("slow");
  queue->Want(1, Jobs(1, {"slow", "quick", "more", "again"}));
  decoder.WaitUntilStarted("slow");
  std::thread releaser([&decoder] {
    Sleep(20);
    decoder.Release();
  });
  queue.reset();
  releaser.join();
  EXPECT_EQ(ThumbnailWorkerCount(), static_cast<int>(GetActiveProcessorCount()));
}

}  // namespace
