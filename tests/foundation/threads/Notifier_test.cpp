// Broadcasts from two threads at once, for the thread sanitizer build as much as for the
// counts.
#include "foundation/files/TBroadcaster.h"
#include "foundation/files/TFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

class CountingListener : public TListener {
 public:
  using TListener::TListener;
  void Notify(TEventValue subject, TEventValue, TEventValue, TEventValue, TBroadcaster*,
              TEventValue) override {
    if (subject != 0) count.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<int> count{0};
};

constexpr int kClosesPerThread = 200;

TEST(NotifierThreads, FilesClosedOnTwoThreadsAreEachAnnouncedOnce) {
  TempFolder folder;
  CountingListener listener(0, 0);
  GlobalFileNotifier()->Subscribe(&listener);
  auto closer = [&folder](const std::string& name) {
    for (int i = 0; i < kClosesPerThread; ++i) {
      TFile file(TPath((folder / name).c_str()), OpenCreate | OpenWrite);
      file.Write("x", 1);
      file.Close();
    }
  };
  std::thread first(closer, "first.bin");
  std::thread second(closer, "second.bin");
  first.join();
  second.join();
  GlobalFileNotifier()->Unsubscribe(&listener);
  EXPECT_EQ(listener.count.load(), 2 * kClosesPerThread);
}

TEST(NotifierThreads, ALockedBroadcasterSerialisesBroadcastsFromTwoThreads) {
  TBroadcaster broadcaster("locked", 1, true);
  // Not atomic on purpose: the broadcaster's lock is what keeps the two threads apart.
  struct PlainCounter : TListener {
    using TListener::TListener;
    void Notify(TEventValue, TEventValue, TEventValue, TEventValue, TBroadcaster*,
                TEventValue) override {
      ++count;
    }
    int count = 0;
  };
  auto* counter = new PlainCounter(3, 0);
  broadcaster.Subscribe(counter);
  auto sender = [&broadcaster] {
    for (int i = 0; i < 1000; ++i) broadcaster.Broadcast(3, 1, 0, 0, 0, 0);
  };
  std::thread first(sender);
  std::thread second(sender);
  first.join();
  second.join();
  EXPECT_EQ(counter->count, 2000);
}

}  // namespace
