/*
 * Checks the broadcaster that announces file closes. A TListener compares by event code and
 * subject, and a broadcaster keeps listeners in buckets keyed by event code. Broadcast calls only
 * enabled listeners whose code matches, and closing a TFile broadcasts on the global notifier with
 * the file's address as subject. RecordingListener keeps what each call carried, and
 * ThrowingListener counts its calls and then throws. Subscription registers a stack listener with
 * the global notifier for one scope and removes it before the listener is destroyed.
 */
#include "foundation/files/TBroadcaster.h"

#include "foundation/files/TFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Records every notification it gets.
class RecordingListener : public TListener {
 public:
  using TListener::TListener;
  // Only the subject, the first value and the sender are kept, because those are the parts the
  // tests compare against what was broadcast.
  void Notify(TEventValue subject, TEventValue value1, TEventValue, TEventValue,
              TBroadcaster* broadcaster, TEventValue) override {
    subjects.push_back(subject);
    values.push_back(value1);
    from = broadcaster;
  }
  std::vector<TEventValue> subjects;
  std::vector<TEventValue> values;
  TBroadcaster* from = nullptr;
};

// The call is counted before the throw, so a test can still tell the listener was reached even
// though Notify never returns normally.
class ThrowingListener : public TListener {
 public:
  using TListener::TListener;
  void Notify(TEventValue, TEventValue, TEventValue, TEventValue, TBroadcaster*,
              TEventValue) override {
    ++calls;
    throw std::runtime_error("listener failed");
  }
  int calls = 0;
};

// Turns a file's address into the subject value that a close notification is expected to carry, so
// files are compared by identity rather than by path.
TEventValue Subject(const TFile& file) { return reinterpret_cast<TEventValue>(&file); }

// Lends a listener to the global notifier for the life of this object.
class Subscription {
 public:
  // Subscribing here and unsubscribing in the destructor keeps a listener registered only while it
  // is alive. Copying is deleted so one listener is never unsubscribed twice.
  explicit Subscription(TListener& listener) : m_listener(listener) {
    GlobalFileNotifier()->Subscribe(&listener);
  }
  ~Subscription() { GlobalFileNotifier()->Unsubscribe(&m_listener); }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

 private:
  TListener& m_listener;
};

class FileNotifierTest : public ::testing::Test {
 protected:
  std::string At(const std::string& name) const { return m_folder / name; }
  TempFolder m_folder;
};

// The global notifier is expected to have three buckets and no lock, unlike the locked broadcaster
// built in a later test.
TEST(Broadcaster, GlobalFileNotifierIsNamedWithThreeBucketsAndNoLock) {
  TBroadcaster* notifier = GlobalFileNotifier();
  ASSERT_NE(notifier, nullptr);
  EXPECT_STREQ(notifier->Name(), "GlobalFileNotifier");
  EXPECT_EQ(notifier->Listeners().BucketCount(), 3u);
  EXPECT_FALSE(notifier->HasLock());
}

// Argument 0 needs both code and subject to match: 5/100 is equal and 5/200 is not. Argument 1
// ignores the subject, so 5/200 is equal, but never the code: 6/100 differs under both. Argument 2
// must not act like 1, since 5/0 stays unequal. Hash is the event code itself.
TEST(Broadcaster, ListenerComparesOnEventCodeAndOnSubjectUnlessTheArgumentIsOne) {
  const TListener listener(5, 100);
  struct Case {
    LONG code;
    TEventValue subject;
    TCompareArgument argument;
    bool equal;
  } cases[] = {
      {5, 100, 0, true},  {5, 200, 0, false}, {5, 200, 1, true},
      {6, 100, 0, false}, {6, 100, 1, false}, {5, 0, 2, false},
  };
  for (const Case& c : cases) {
    const TListener other(c.code, c.subject);
    EXPECT_EQ(listener.Compare(&other, c.argument) == 0, c.equal)
        << c.code << " " << c.subject << " " << c.argument;
  }
  EXPECT_EQ(listener.Hash(), 5u);
}

TEST(Broadcaster, OnlyEnabledListenersOfTheEventCodeAreNotified) {
  TBroadcaster broadcaster("test", 1, false);
  // With three buckets, code 7 shares a bucket with code 4 and code 5 does not, so the test shows
  // that filtering is by code and not merely by bucket.
  ASSERT_EQ(broadcaster.Listeners().BucketCount(), 3u);
  auto* wanted = new RecordingListener(4, 77);
  auto* disabled = new RecordingListener(4, 0);
  disabled->SetEnabled(false);
  auto* sameBucket = new RecordingListener(7, 0);  // 7 % 3 == 4 % 3
  auto* otherBucket = new RecordingListener(5, 0);
  for (TListener* l : {static_cast<TListener*>(wanted), static_cast<TListener*>(disabled),
                       static_cast<TListener*>(sameBucket), static_cast<TListener*>(otherBucket)}) {
    broadcaster.Subscribe(l);
  }
  // The second argument becomes the subject and the third the first value passed to Notify. The
  // listener registered for subject 77 still hears subject 1234, so the registered subject does
  // not filter delivery.
  broadcaster.Broadcast(4, 1234, 1, 2, 3, 4);
  ASSERT_EQ(wanted->subjects.size(), 1u);
  EXPECT_EQ(wanted->subjects[0], 1234u) << "the broadcast subject, not the registered one";
  EXPECT_EQ(wanted->values[0], 1u);
  EXPECT_EQ(wanted->from, &broadcaster);
  EXPECT_TRUE(disabled->subjects.empty());
  EXPECT_TRUE(sameBucket->subjects.empty());
  EXPECT_TRUE(otherBucket->subjects.empty());
  // The table's own compare argument is left as it was.
  EXPECT_EQ(broadcaster.Listeners().CompareArgument(), 0);
}

// Both broadcasts reaching the thrower shows that a lock taken for the first call is released even
// though the listener threw, and neither call lets the exception escape.
TEST(Broadcaster, ALockedBroadcasterIsLeftUnlockedAfterAThrowingListener) {
  TBroadcaster broadcaster("locked", 1, true);
  auto* thrower = new ThrowingListener(0, 0);
  broadcaster.Subscribe(thrower);
  EXPECT_NO_THROW(broadcaster.Broadcast(0, 1, 0, 0, 0, 0));
  EXPECT_NO_THROW(broadcaster.Broadcast(0, 2, 0, 0, 0, 0));
  EXPECT_EQ(thrower->calls, 2);
}

TEST_F(FileNotifierTest, EachClosedFileIsAnnouncedOnceWithTheFileAsSubject) {
  RecordingListener listener(0, 999);  // registered for another subject: still told
  Subscription lent(listener);
  // a and b exist before opening and c is created. Opening alone must produce no notification;
  // only closing does.
  m_folder.File("a.bin", 3);
  m_folder.File("b.bin", 3);
  TFile a(TPath(At("a.bin").c_str()), OpenRead);
  TFile b(TPath(At("b.bin").c_str()), OpenRead);
  TFile c(TPath(At("c.bin").c_str()), OpenCreate | OpenWrite);
  ASSERT_TRUE(a.IsOpen() && b.IsOpen() && c.IsOpen());
  EXPECT_TRUE(listener.subjects.empty());
  // Closing in a different order from opening checks that notifications follow close order.
  b.Close();
  a.Close();
  c.Close();
  c.Close();  // already closed: nothing more
  EXPECT_EQ(listener.subjects, (std::vector<TEventValue>{Subject(b), Subject(a), Subject(c)}));
  EXPECT_EQ(listener.from, GlobalFileNotifier());
}

TEST_F(FileNotifierTest, AThrowingListenerStopsTheBroadcastButNotTheClose) {
  ThrowingListener thrower(0, 0);
  RecordingListener after(0, 0);
  Subscription lentFirst(thrower);  // the bucket's first item: walked first
  Subscription lentSecond(after);
  std::string data(1000, 'q');
  {
    // NoBuffering with TrackSize makes the close cut the file back to its logical size, which
    // gives the test a step that can be seen to happen after the broadcast.
    TFile file(TPath(At("tracked.bin").c_str()), OpenCreate | OpenWrite | NoBuffering | TrackSize);
    file.Write(data.data(), 1000);
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  // Checked as at least one call rather than exactly one.
  EXPECT_GE(thrower.calls, 1);
  EXPECT_TRUE(after.subjects.empty()) << "the walk ends at the throwing listener";
  // The size correction runs after the broadcast: the close went on to the end.
  struct stat info {};
  ASSERT_EQ(stat(At("tracked.bin").c_str(), &info), 0);
  // 1000 bytes, not a page-rounded size, shows that the close ran to its end after the listener
  // threw.
  EXPECT_EQ(info.st_size, 1000);
}

}  // namespace
