/*
 * Checks the per-thread context behind the Zorvex entry points: each thread gets one context on
 * first use, with its own last status, nesting counter and progress hook. A call that completes
 * stores its status for the calling thread, while opening a memory source leaves the earlier
 * status alone when it succeeds. Progress reaches the hook only from the outermost
 * zorvex::Operation, and the nesting counter is back at its start after both failing and
 * succeeding calls. Tests that install their own ContextRegistry through ZorvexTestUseRegistry put
 * the previous one back before destroying theirs.
 */
#include "imaging/Context.h"
#include "imaging/ZorvexTesting.h"
#include "platform/kernel/ThreadLocal.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using testsupport::MemorySource;

// A new thread has no context yet, so this call has to create one and still report success rather
// than fail.
TEST(ZorvexContext, FirstCallOfAThreadIsGetLastStatusAndAnswersZero) {
  ZorvexStatus seen = -1;
  std::thread fresh([&] { seen = ZorvexGetLastStatus(); });
  fresh.join();
  EXPECT_EQ(seen, ZorvexStatusOk);
}

TEST(ZorvexContext, CreationValues) {
  std::thread fresh([] {
    // Runs on a fresh thread so that it sees a newly created context, not one that earlier tests
    // have changed.
    ZorvexContext* context = zorvex::FetchContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->progressHook, nullptr);
    EXPECT_EQ(context->nesting, 0);
    EXPECT_EQ(context->progressUser, 0u);
    EXPECT_DOUBLE_EQ(context->pngScreenGamma, 2.9);
    EXPECT_EQ(context->pngDefaultBackground.red, 0);
    EXPECT_EQ(context->pngGammaCorrection, 1);
    EXPECT_EQ(context->jpegScaleNumerator, 1);
    EXPECT_EQ(context->jpegScaleDenominator, 1);
    EXPECT_TRUE(context->pngTexts.empty());
    EXPECT_TRUE(context->jpegComments.empty());
    EXPECT_TRUE(context->jpegMarkers.empty());
    EXPECT_EQ(context->lastStatus, 0);
    // A second fetch on the same thread must return the same pointer, not build a new context.
    EXPECT_EQ(zorvex::FetchContext(), context) << "one context per thread, kept";
  });
  fresh.join();
}

TEST(ZorvexContext, StatusesOfThreadsAreIndependent) {
  // This thread fails; another thread still sees its own success.
  EXPECT_EQ(ZorvexOpenMemorySource(nullptr, 10), nullptr);
  // A null buffer is refused as a bad argument, and that status is stored only in this thread's
  // context.
  ASSERT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  ZorvexStatus other = -1;
  std::thread t([&] {
    std::vector<BYTE> bytes(44, 0x42);
    auto source = MemorySource(bytes);
    // Forty-four bytes are enough for identification to complete, so the other thread stores
    // success.
    ZorvexIdentifyFormat(source.get());
    other = ZorvexGetLastStatus();
  });
  t.join();
  EXPECT_EQ(other, ZorvexStatusOk);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
}

TEST(ZorvexContext, SuccessfulOpenLeavesThePreviousStatus) {
  std::vector<BYTE> shortBytes(10, 0);
  auto shortSource = MemorySource(shortBytes);
  // Ten bytes are too few to identify, which sets ReadFailed as the status to be kept.
  ZorvexIdentifyFormat(shortSource.get());
  ASSERT_EQ(ZorvexGetLastStatus(), ZorvexStatusReadFailed);
  std::vector<BYTE> bytes(64, 0);
  auto source = MemorySource(bytes);
  ASSERT_NE(source, nullptr);
  // Opening a source succeeded, yet the status is still the ReadFailed stored before it.
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusReadFailed);
  // A completed call then stores its own success.
  ZorvexIdentifyFormat(source.get());
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
}

// Every progress report goes into g_reports, and g_stopAt picks the done value at which the hook
// asks to stop.
std::vector<std::pair<int, int>> g_reports;
std::int32_t g_stopAt = -1;
std::int32_t RecordingHook(std::int32_t done, std::int32_t total, std::uint32_t user) {
  EXPECT_EQ(user, 77u);
  g_reports.emplace_back(done, total);
  // A return of 0 asks the running operation to stop. With g_stopAt at -1, none of the done values
  // reported here match, so no report stops.
  return done == g_stopAt ? 0 : 1;
}

// Installs RecordingHook with user value 77 before each test and removes it afterwards, so that
// later tests never report through it.
class ProgressTest : public testing::Test {
 protected:
  void SetUp() override {
    g_reports.clear();
    g_stopAt = -1;
    ZorvexTestSetProgressHook(RecordingHook, 77);
  }
  void TearDown() override { ZorvexTestSetProgressHook(nullptr, 0); }
};

TEST_F(ProgressTest, OnlyTheOutermostOperationReports) {
  EXPECT_FALSE(zorvex::ZorvexReportProgress(1, 2)) << "no operation running";
  EXPECT_TRUE(g_reports.empty());
  {
    zorvex::Operation outer;
    // With one operation open, the report reaches the hook, and its return of 1 means no stop.
    EXPECT_FALSE(zorvex::ZorvexReportProgress(1, 2));
    {
      zorvex::Operation inner;
      // At the second level of nesting the report is dropped: (5, 6) never appears in g_reports.
      EXPECT_FALSE(zorvex::ZorvexReportProgress(5, 6));
    }
    g_stopAt = 3;
    // Once the inner operation has closed, the outer one reports again; done 3 matches g_stopAt,
    // so the hook returns 0 and the call answers true.
    EXPECT_TRUE(zorvex::ZorvexReportProgress(3, 4)) << "a hook returning 0 asks to stop";
  }
  EXPECT_EQ(g_reports, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}}));
}

TEST_F(ProgressTest, StopSetsStatus14) {
  zorvex::Operation op;
  g_stopAt = 0;
  EXPECT_TRUE(op.StopRequested(0, 1));
  // A stop request is also recorded on the operation as the Stopped status.
  EXPECT_EQ(op.status, ZorvexStatusStopped);
}

// The nesting counter must return to 0 after a successful call, a failed call and a call given
// something that is not a source.
TEST(ZorvexContext, NestingCounterIsRestoredByFailingAndSucceedingCalls) {
  const std::int32_t before = ZorvexTestNesting();
  ASSERT_EQ(before, 0);
  std::vector<BYTE> bytes(100, 0);
  auto source = MemorySource(bytes);
  ZorvexIdentifyFormat(source.get());
  EXPECT_EQ(ZorvexTestNesting(), before);
  ZorvexIdentifyFormat(source.get());  // only 56 bytes left: fails
  EXPECT_EQ(ZorvexTestNesting(), before);
  int notASource = 0;
  // The address of a plain int goes in where a source is expected, so the call cannot complete,
  // and the counter must still be restored.
  ZorvexIdentifyFormat(&notASource);
  EXPECT_EQ(ZorvexTestNesting(), before);
}

// A registry that got no thread-local index makes every entry point return its failure value and
// keeps no contexts.
TEST(ZorvexContext, WithoutAThreadLocalIndexEveryEntryPointFailsAndStatusIs55) {
  // Take every remaining index so the registry made now cannot get one.
  std::vector<DWORD> taken;
  // Takes indices until the system runs out; they are freed right after the registry is built, so
  // only that registry is starved.
  for (DWORD i; (i = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(i);
  auto* starved = new zorvex::ContextRegistry;
  for (DWORD i : taken) TlsFree(i);
  ASSERT_FALSE(starved->HasIndex());

  std::vector<BYTE> bytes(64, 0x42);
  auto* previous = ZorvexTestUseRegistry(starved);
  EXPECT_EQ(ZorvexOpenMemorySource(bytes.data(), 64), nullptr);
  EXPECT_EQ(ZorvexOpenFileSource("/nonexistent"), nullptr);
  EXPECT_EQ(ZorvexIdentifyFormat(nullptr), 0);
  EXPECT_EQ(ZorvexSeekSource(nullptr, 0, 0), 0);
  EXPECT_EQ(ZorvexCloseSource(nullptr), 0u);
  std::int32_t w = 0, h = 0;
  RGBQUAD palette[256];
  EXPECT_EQ(ZorvexReadBmp(nullptr, &w, &h, 24, nullptr), nullptr);
  EXPECT_EQ(ZorvexMakePalette(bytes.data(), 4, 4, 256, palette), 0);
  EXPECT_FALSE(ZorvexDrawBitmap(nullptr, bytes.data(), 4, 4, 0, 0, 4, 4, nullptr));
  EXPECT_FALSE(ZorvexStretchBitmap(nullptr, bytes.data(), 4, 4, 0, 0, 4, 4));
  // Each call fails before it does any work, and the status read back is NoContext instead of
  // anything set by the arguments.
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusNoContext);
  ZorvexStatus otherThread = 0;
  // A thread that has never called anything sees NoContext as well, since no context can be made
  // for it.
  std::thread t([&] { otherThread = ZorvexGetLastStatus(); });
  t.join();
  EXPECT_EQ(otherThread, ZorvexStatusNoContext);
  EXPECT_EQ(starved->ContextCount(), 0u);
  // The previous registry goes back in before the starved one is deleted, so later calls never
  // reach freed memory.
  ZorvexTestUseRegistry(previous);
  delete starved;
}

// The main thread calls twice but owns a single context, and three more threads add one context
// each.
TEST(ZorvexContext, RegistryKeepsOneContextPerCallingThreadAndFreesThemAtTheEnd) {
  auto registry = std::make_unique<zorvex::ContextRegistry>();
  ASSERT_TRUE(registry->HasIndex());
  auto* previous = ZorvexTestUseRegistry(registry.get());
  ZorvexGetLastStatus();
  ZorvexGetLastStatus();
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([] { ZorvexGetLastStatus(); });
  for (auto& t : threads) t.join();
  // One context for the main thread plus one for each of the three threads gives 4.
  EXPECT_EQ(registry->ContextCount(), 4u);
  // Restored before reset so the registry being destroyed is no longer the one the entry points
  // use.
  ZorvexTestUseRegistry(previous);
  // Destruction releases every context (the leak checker of the sanitizer build watches).
  registry.reset();
}

}  // namespace
