// The process's allocation routines are the foundation heaps' in this program.
#include "foundation/memory/NewHeap.h"
#include "foundation/memory/RegionMap.h"
#include "foundation/memory/TMemoryHeap.h"
#include "platform/kernel/UserMessage.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <thread>
#include <vector>

namespace {

// Keep the compiler from pairing, dropping or judging the calls under test.
void* volatile g_sink;
// SIZE_MAX / 2 times 3 is more than SIZE_MAX, so the calloc and reallocarray cases that use it
// test the overflow check. Being volatile keeps the compiler from folding the product.
volatile std::size_t g_huge = SIZE_MAX / 2;
// Calling free and realloc through volatile pointers keeps the calls on memory the heaps never
// handed out exactly as written.
void (*volatile g_free)(void*) = std::free;
void* (*volatile g_realloc)(void*, std::size_t) = std::realloc;

TEST(Replacement, MallocAndNewServeFromTheDefaultHeap) {
  void* block = std::malloc(100);
  std::memset(block, 0, 100);
  EXPECT_TRUE(IsHeapAddress(block));
  EXPECT_EQ(TMemoryHeap::Owner(block), &DefaultHeap());
  EXPECT_EQ(&CurrentHeap(), &DefaultHeap());
  std::free(block);
  // Two hundred characters are more than std::string keeps inline, so data() is a block of its own
  // and is checked as a heap address too.
  auto* object = new std::string(200, 'x');
  EXPECT_TRUE(IsHeapAddress(object));
  EXPECT_TRUE(IsHeapAddress(object->data()));
  delete object;
  EXPECT_TRUE(AllocatorReplaced());
}

TEST(Replacement, UsableSizeIsTheSizeRequested) {
  void* block = std::malloc(5);
  // The usable size is the exact request, not a rounded size class. malloc(5) reports 5, and the
  // same holds after growing to 3000.
  EXPECT_EQ(malloc_usable_size(block), 5u);
  block = std::realloc(block, 3000);
  EXPECT_EQ(malloc_usable_size(block), 3000u);
  std::free(block);
  EXPECT_EQ(malloc_usable_size(nullptr), 0u);
}

TEST(Replacement, ZeroSizedRequests) {
  // operator new (0) is a block of its own; so is calloc with nothing to clear.
  void* a = ::operator new(0);
  void* b = ::operator new(0);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(a, b);
  ::operator delete(a);
  ::operator delete(b);
  void* c = std::calloc(0, 10);
  EXPECT_NE(c, nullptr);
  std::free(c);
  // malloc (0) too: the C library's own regcomp, among others, takes a null as exhaustion.
  void* e = std::malloc(0);
  void* f = std::malloc(0);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, f);
  EXPECT_EQ(malloc_usable_size(e), 0u);
  std::free(e);
  std::free(f);
  // realloc to nothing frees the block.
  std::size_t before = DefaultHeap().BlocksInUse();
  void* d = std::malloc(10);
  EXPECT_EQ(std::realloc(d, 0), nullptr);
  EXPECT_EQ(DefaultHeap().BlocksInUse(), before);
}

TEST(Replacement, ImpossibleSizesGiveNullWithoutAllocating) {
  struct Case {
    const char* name;
    std::function<void*()> call;
  };
  const Case cases[] = {
      {"calloc 65536 x 65536", [] { return std::calloc(65536, 65536); }},
      {"calloc past the limit", [] { return std::calloc(1, TMemoryHeap::kMaxBlockSize + 1); }},
      {"calloc overflowing", [] { return std::calloc(g_huge, 3); }},
      {"malloc past the limit", [] { return std::malloc(TMemoryHeap::kMaxBlockSize + 1); }},
      {"malloc of 5 GB", [] { return std::malloc(std::size_t{5} << 30); }},
      {"reallocarray overflowing", [] { return reallocarray(nullptr, g_huge, 3); }},
      {"aligned_alloc past the limit", [] { return aligned_alloc(64, TMemoryHeap::kMaxBlockSize); }},
  };
  for (const Case& c : cases) {
    // errno is read straight after the call, before Statistics() runs. The two statistics
    // snapshots show that a refused request neither leaves a block behind nor commits bytes.
    THeap::TStatistics before = DefaultHeap().Statistics();
    errno = 0;
    void* result = c.call();
    int error = errno;
    THeap::TStatistics after = DefaultHeap().Statistics();
    EXPECT_EQ(result, nullptr) << c.name;
    EXPECT_EQ(error, ENOMEM) << c.name;
    EXPECT_EQ(after.blocksInUse, before.blocksInUse) << c.name;
    EXPECT_EQ(after.bytesCommitted, before.bytesCommitted) << c.name;
  }
  // Storing into the volatile sink keeps the throwing new from being removed. std::size_t{5} << 30
  // is 5 GiB.
  EXPECT_THROW(g_sink = ::operator new(std::size_t{5} << 30), std::bad_alloc);
  EXPECT_EQ(::operator new(std::size_t{5} << 30, std::nothrow), nullptr);
}

// Every allocation routine's block is accepted by every release routine.
TEST(Replacement, AnyBlockGoesBackThroughAnyReleaseRoutine) {
  using Allocate = std::function<void*()>;
  using Release = std::function<void(void*)>;
  // Thirteen allocators times seven releasers give 91 pairs. Some releasers pass a size or
  // alignment that does not match the block, such as the aligned delete of a malloc block.
  const Allocate allocators[] = {
      [] { return std::malloc(40); },
      [] { return std::calloc(3, 700); },
      [] { return std::realloc(nullptr, 5000); },
      [] {
        void* p = nullptr;
        // posix_memalign reports success as 0. Any failure becomes null here, so the ASSERT_NE
        // below catches it.
        return posix_memalign(&p, 64, 100) == 0 ? p : nullptr;
      },
      [] { return aligned_alloc(32, 64); },
      [] { return memalign(4096, 10); },
      [] { return valloc(100); },
      [] { return pvalloc(100); },
      [] { return reallocarray(nullptr, 10, 10); },
      [] { return ::operator new(24); },
      [] { return ::operator new[](2000); },
      [] { return ::operator new(48, std::align_val_t{256}); },
      [] { return ::operator new[](48, std::align_val_t{64}, std::nothrow); },
  };
  const Release releasers[] = {
      [](void* p) { std::free(p); },
      [](void* p) { EXPECT_EQ(std::realloc(p, 0), nullptr); },
      [](void* p) { ::operator delete(p); },
      [](void* p) { ::operator delete[](p); },
      [](void* p) { ::operator delete(p, std::align_val_t{256}); },
      [](void* p) { ::operator delete[](p, std::size_t{48}); },
      [](void* p) { ::operator delete(p, std::nothrow); },
  };
  std::size_t before = DefaultHeap().BlocksInUse();
  for (const Allocate& allocate : allocators) {
    for (const Release& release : releasers) {
      void* block = allocate();
      ASSERT_NE(block, nullptr);
      ASSERT_TRUE(IsHeapAddress(block));
      // Every allocator asks for at least 10 bytes (memalign's request is exactly 10), so this
      // write stays inside each block.
      std::memset(block, 1, 10);
      release(block);
    }
  }
  // The count returns to where it started only if all 91 release calls freed their blocks.
  EXPECT_EQ(DefaultHeap().BlocksInUse(), before);
}

TEST(Replacement, AlignedRoutinesHonourTheirAlignment) {
  for (std::size_t alignment : {16u, 32u, 64u, 4096u, 65536u}) {
    void* p = nullptr;
    ASSERT_EQ(posix_memalign(&p, alignment, 77), 0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u) << alignment;
    EXPECT_GE(malloc_usable_size(p), 77u);
    // A moved aligned block keeps its contents.
    std::memset(p, 'a', 77);
    // The bytes written before the realloc are checked up to index 76, the last of the 77 written.
    p = std::realloc(p, 5000);
    EXPECT_EQ(static_cast<char*>(p)[76], 'a');
    std::free(p);
  }
  void* p = nullptr;
  // 24 is not a power of two, so posix_memalign answers EINVAL and aligned_alloc answers null.
  EXPECT_EQ(posix_memalign(&p, 24, 10), EINVAL);
  EXPECT_EQ(aligned_alloc(24, 10), nullptr);
  void* page = valloc(1);
  // This check takes the page size to be 4096 bytes.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(page) % 4096, 0u);
  std::free(page);
}

TEST(Replacement, MemoryNotFromTheHeapsIsLeftAlone) {
  void* foreign = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(foreign, MAP_FAILED);
  std::memcpy(static_cast<char*>(foreign) + 4000, "tail of the page", 16);
  g_free(foreign);  // ignored
  // A pointer the heaps do not own reports no usable bytes.
  EXPECT_EQ(malloc_usable_size(foreign), 0u);
  // realloc copies what can be read: here up to the end of the mapping.
  auto* tail = static_cast<char*>(foreign) + 4000;
  // tail sits 96 bytes before the end of the mapping (4096 - 4000). The copy therefore takes only
  // those 96 readable bytes, yet it still reports the 100 bytes asked for.
  auto* copy = static_cast<char*>(g_realloc(tail, 100));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(IsHeapAddress(copy));
  EXPECT_EQ(std::memcmp(copy, "tail of the page", 16), 0);
  EXPECT_EQ(malloc_usable_size(copy), 100u);
  std::free(copy);
  EXPECT_EQ(std::memcmp(tail, "tail of the page", 16), 0);  // still there
  // Shrinking foreign memory to nothing returns null but does not touch or release the page, as
  // the next check shows.
  EXPECT_EQ(g_realloc(tail, 0), nullptr);
  EXPECT_EQ(std::memcmp(tail, "tail of the page", 16), 0);
  munmap(foreign, 4096);
}

std::atomic<int> g_messages{0};

// Only the exact duplicate-declaration text, caption and type flags are counted. Every message
// gets the answer 1, whatever it says.
int CountMessage(const char* text, const char* caption, UINT type) {
  if (std::strcmp(text, "Error! You have INIT_NEWHEAP() defined twice in your application!") == 0 &&
      std::strcmp(caption, "NewHeap") == 0 && type == (0x10 | 0x2000 | 0x10000)) {
    g_messages++;
  }
  return 1;
}

TEST(ReplacementDeathTest, ASecondDeclarationIsReportedOnce) {
  // The threadsafe style starts the child by re-running the test binary, which suits a process
  // that has threads. The child exits with afterFirst * 10 plus the final count. No message after
  // the first declaration and one after the second gives 0 * 10 + 1 = 1, the code expected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process, where no declaration has been made yet.
  EXPECT_EXIT(
      {
        SetMessageBoxPresenter(CountMessage);
        INIT_NEWHEAP(1);
        int afterFirst = g_messages.load();
        INIT_NEWHEAP(1);
        std::_Exit(afterFirst * 10 + g_messages.load());
      },
      testing::ExitedWithCode(1), "()");
}

TEST(Replacement, ForkedChildrenNeverFindAHeapLockHeld) {
  std::atomic<bool> stop{false};
  // Blocks of a region of their own keep the heap's lock held while the region is mapped and
  // unmapped, so forks often come while it is held.
  auto churn = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      // The large block keeps the lock held while its region is mapped and unmapped, which widens
      // the window for a fork to land inside it.
      void* big = std::malloc(3 << 20);
      void* small = std::malloc(100);
      g_free(big);
      g_free(small);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(churn);
  int hung = 0;
  // The loop makes up to 100 forks and stops at the first child that hangs.
  for (int i = 0; i < 100 && hung == 0; ++i) {
    pid_t child = fork();
    if (child == 0) {
      // Allocating in the child would hang on a lock the parent's threads held at the fork.
      g_sink = std::malloc(100);
      g_free(g_sink);
      g_sink = std::malloc(50000);
      g_free(g_sink);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    bool exited = false;
    // Each child is polled 500 times at 10 ms intervals, about five seconds, before it is counted
    // as hung. A hung child is then killed and reaped.
    for (int wait = 0; wait < 500 && !exited; ++wait) {
      exited = waitpid(child, &status, WNOHANG) == child;
      if (!exited) usleep(10000);
    }
    if (!exited) {
      ++hung;
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
  }
  // The churn threads are stopped and joined before the result is checked, so none outlives the
  // test.
  stop = true;
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(hung, 0);
}

}  // namespace
