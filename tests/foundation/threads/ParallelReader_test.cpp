/*
 * Exercises the read-ahead cache in two ways: through the process-wide reader that serves TFile
 * objects opened with ReadAhead, and through a private TParallelReader whose queue the tests step
 * through by hand with GetEntry, Request, ProcessOne and Lookup. Every test file holds a pattern
 * computed from its number and offset, so any buffer can be checked against the place it should
 * have come from. Scribble then changes the file on disk, which tells a cached answer from a fresh
 * disk read. One test shifts the tick count to expire an entry, and TearDown puts the shift back
 * to zero for the tests after it.
 */
#include "foundation/threads/TParallelReader.h"

#include "foundation/files/TFile.h"
#include "foundation/threads/ParallelSystem.h"
#include "platform/kernel/FileIo.h"
#include "platform/kernel/TickCount.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// The byte at `position` of test file `n`: differs between files and between positions.
BYTE PatternByte(int n, std::int64_t position) {
  // The position/4093 term shifts the pattern every 4093 bytes, because position*7 alone repeats
  // every 256 bytes. For example, file 1 gives 31 at offset 0 and (28651 + 1 + 31) & 0xFF = 11 at
  // offset 4093.
  return static_cast<BYTE>((position * 7 + position / 4093 + n * 31) & 0xFF);
}

void MakePatternFile(const std::string& path, int n, std::size_t size) {
  std::vector<BYTE> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = PatternByte(n, static_cast<std::int64_t>(i));
  // The file is written with plain POSIX calls, so creating it involves neither TFile nor the
  // reader under test.
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), size), static_cast<ssize_t>(size));
  close(fd);
}

// Overwrites bytes of the file on disk behind the reader's back.
void Scribble(const std::string& path, off_t position, std::size_t count) {
  // The 0xEE filler never equals what MatchesPattern expects at those offsets, so a buffer that
  // matches the pattern after a scribble came from the cache, not the disk.
  std::vector<BYTE> bytes(count, 0xEE);
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), count, position), static_cast<ssize_t>(count));
  close(fd);
}

bool MatchesPattern(const BYTE* data, int n, std::int64_t position, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (data[i] != PatternByte(n, position + static_cast<std::int64_t>(i))) return false;
  }
  return true;
}

// Polls `done` for up to five seconds.
template <typename Done>
bool WithinSeconds(Done done) {
  // The bound keeps a stalled background reader from hanging the test; the caller turns a timeout
  // into an assertion failure.
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TPath PathOf(const std::string& text) { return TPath(text.c_str()); }

class ParallelReaderTest : public ::testing::Test {
 protected:
  // Puts back any tick-count shift a test applied, so expiry in later tests sees the real clock.
  void TearDown() override { SetTickCountBias(0); }
  TempFolder m_folder;
};

TEST_F(ParallelReaderTest, ForwardSequentialReadIsServedFromTheCacheFromTheSecondBlockOn) {
  TParallelReader* reader = SystemParallelReader();
  ASSERT_NE(reader, nullptr);
  // Two pages per block, for example 8192 bytes with 4096-byte pages, so six blocks make a
  // 49152-byte file.
  const LONG block = 2 * static_cast<LONG>(GetPageSize());
  const int blocks = 6;
  std::string path = m_folder / "forward.bin";
  MakePatternFile(path, 1, static_cast<std::size_t>(block) * blocks);
  TFile file(PathOf(path), OpenRead | ReadAhead);
  std::vector<BYTE> buffer(static_cast<std::size_t>(block));
  for (int i = 0; i < blocks; ++i) {
    SCOPED_TRACE(i);
    DWORD position = static_cast<DWORD>(i * block);
    if (i > 0) {
      // The block was fetched in advance; what is on disk now no longer matters.
      ASSERT_TRUE(WithinSeconds([&] { return reader->IsReady(&file, position); }));
      Scribble(path, position, static_cast<std::size_t>(block));
    }
    LONG read = 0;
    // The read must return the whole block, and the file position must advance by exactly that
    // block.
    ASSERT_TRUE(file.Read(buffer.data(), block, true, &read, 2));
    EXPECT_EQ(read, block);
    EXPECT_TRUE(MatchesPattern(buffer.data(), 1, position, buffer.size()));
    EXPECT_EQ(file.Position(), static_cast<LONG>(position) + block);
  }
  // The first block was read from disk: scribbled over and read again, it shows the change.
  Scribble(path, 0, 16);
  // A seek to the start must report offset 0 before block 0 is read again.
  ASSERT_EQ(file.Seek(0, 0, true), 0);
  LONG read = 0;
  ASSERT_TRUE(file.Read(buffer.data(), 16, true, &read, 0));
  EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(ParallelReaderTest, CloseWithdrawsEveryEntryOfTheFile) {
  TParallelReader* reader = SystemParallelReader();
  const LONG block = static_cast<LONG>(GetPageSize());
  std::string path = m_folder / "close.bin";
  MakePatternFile(path, 2, static_cast<std::size_t>(block) * 4);
  // The reader is shared by the whole process, so the count is compared with its value before the
  // test rather than with a fixed number.
  int before = reader->Users();
  {
    TFile file(PathOf(path), OpenRead | ReadAhead);
    EXPECT_EQ(reader->Users(), before + 1);
    std::vector<BYTE> buffer(static_cast<std::size_t>(block));
    LONG read = 0;
    ASSERT_TRUE(file.Read(buffer.data(), block, true, &read, 2));
    // After block 0 has been read, the reader is expected to fetch the block at offset `block` on
    // its own.
    ASSERT_TRUE(WithinSeconds([&] { return reader->IsReady(&file, static_cast<DWORD>(block)); }));
    file.Close();
    // Close must withdraw the entry even though the TFile object still exists until the end of the
    // scope.
    EXPECT_FALSE(reader->IsReady(&file, static_cast<DWORD>(block)));
  }
  // Destroying the file gives back the user slot it took when it was opened.
  EXPECT_EQ(reader->Users(), before);
}

// A reader of its own whose thread never runs: the tests drive ProcessOne themselves.
class OwnReaderTest : public ParallelReaderTest {
 protected:
  // Creates a four-or-more-block pattern file with number 3 and opens it, so the tests below can
  // check every served buffer against pattern 3.
  void Open(std::size_t size) {
    m_path = m_folder / "own.bin";
    MakePatternFile(m_path, 3, size);
    m_file.Open(PathOf(m_path), OpenRead | Locked);
  }
  // Declared before m_reader, so the pool is built first and outlives the reader that is given it.
  TBlockPool m_pool;
  TParallelReader m_reader{m_pool};
  std::string m_path;
  TFile m_file;
  const LONG m_block = 2 * static_cast<LONG>(GetPageSize());
};

TEST_F(OwnReaderTest, AReadAtAPendingReadAheadWithdrawsItAndStraddlingReadsMiss) {
  Open(static_cast<std::size_t>(m_block) * 4);
  TReadEntry* entry = m_reader.GetEntry(static_cast<DWORD>(m_block));
  ASSERT_NE(entry, nullptr);
  // The entry is queued for offset m_block but not read yet, since nothing has called ProcessOne.
  m_reader.Request(entry, &m_file, static_cast<DWORD>(m_block), m_block, 0, 2000);
  EXPECT_EQ(m_reader.PendingCount(), 1);
  std::vector<BYTE> buffer(static_cast<std::size_t>(m_block));
  // A consuming lookup at the exact range of a still-pending request misses and cancels that
  // request. The queue then empties, the entry returns to the free list, and ProcessOne finds
  // nothing to do.
  EXPECT_FALSE(m_reader.Lookup(&m_file, buffer.data(), nullptr, static_cast<DWORD>(m_block), m_block,
                               false, true, 0, 0, 2000));
  EXPECT_EQ(m_reader.PendingCount(), 0);
  EXPECT_EQ(m_reader.FreeCount(), 1);
  EXPECT_FALSE(m_reader.ProcessOne(false));

  // A performed read-ahead serves what lies inside it, not what straddles its end.
  entry = m_reader.GetEntry(static_cast<DWORD>(m_block));
  // The entry from the free list is requested for block 0 and read at once by ProcessOne.
  m_reader.Request(entry, &m_file, 0, m_block, 0, 2000);
  EXPECT_TRUE(m_reader.ProcessOne(false));
  EXPECT_EQ(m_file.Position(), 0);  // the owner's position is left where it was
  DWORD half = static_cast<DWORD>(m_block / 2);
  // With 8192-byte blocks, half is 4096, and the range 4096..12287 runs past the entry's end at
  // 8192, so it misses.
  EXPECT_FALSE(m_reader.Lookup(&m_file, buffer.data(), nullptr, half, m_block, false, false, 0, 0, 2000));
  // The range 4096..8191 lies wholly inside the entry and is copied out.
  ASSERT_TRUE(m_reader.Lookup(&m_file, buffer.data(), nullptr, half, m_block / 2, false, false, 0, 0, 2000));
  EXPECT_TRUE(MatchesPattern(buffer.data(), 3, half, half));
  // Another tag is another cache.
  EXPECT_FALSE(m_reader.Lookup(&m_file, buffer.data(), nullptr, 0, m_block, false, false, 0, 7, 2000));
}

TEST_F(OwnReaderTest, AnExactConsumingHitHandsItsBlockOverAndQueuesTheNextBlock) {
  Open(static_cast<std::size_t>(m_block) * 4);
  TReadEntry* entry = m_reader.GetEntry(static_cast<DWORD>(m_block));
  m_reader.Request(entry, &m_file, 0, m_block, 0, 2000);
  ASSERT_TRUE(m_reader.ProcessOne(false));
  // The caller brings a block of its own from the pool for the consuming lookup to swap with.
  TBlock mine = m_pool.GetBlock(static_cast<DWORD>(m_block), false, TBlockPool::kAllocate);
  void* given = mine.address;
  // The hit swaps blocks instead of copying. mine.address now points at the read data, and the
  // entry keeps the caller's former block.
  ASSERT_TRUE(m_reader.Lookup(&m_file, mine.address, &mine, 0, m_block, false, true, 0, 0, 2000));
  EXPECT_NE(mine.address, given);
  EXPECT_TRUE(MatchesPattern(static_cast<BYTE*>(mine.address), 3, 0, static_cast<std::size_t>(m_block)));
  // The entry, now holding the caller's old block, was requested for the next block.
  EXPECT_EQ(m_reader.ReadyCount(), 0);
  EXPECT_EQ(m_reader.PendingCount(), 1);
  // Performing the queued request makes the next block, at offset m_block, ready.
  ASSERT_TRUE(m_reader.ProcessOne(false));
  EXPECT_TRUE(m_reader.IsReady(&m_file, static_cast<DWORD>(m_block)));
  // The block received in the swap belongs to the caller now and goes back to the pool.
  m_pool.PutBlock(mine);

  // Backward with a gap: the next block lies before this one, overlapping it by the gap.
  const LONG gap = 100;
  std::vector<BYTE> buffer(static_cast<std::size_t>(m_block));
  entry = m_reader.GetEntry(static_cast<DWORD>(m_block));
  m_reader.Request(entry, &m_file, static_cast<DWORD>(2 * m_block), m_block, 0, 2000);
  ASSERT_TRUE(m_reader.ProcessOne(false));
  // The range is read backward with a 100-byte gap. With 8192-byte blocks, this read covers
  // 16384..24575 and the next request starts at 16384 - 8192 + 100 = 8292.
  ASSERT_TRUE(m_reader.Lookup(&m_file, buffer.data(), nullptr, static_cast<DWORD>(2 * m_block), m_block,
                              true, true, gap, 0, 2000));
  ASSERT_TRUE(m_reader.ProcessOne(false));
  EXPECT_TRUE(m_reader.IsReady(&m_file, static_cast<DWORD>(m_block + gap)));
}

TEST_F(OwnReaderTest, AShortFinalBlockServesRepeatedReadsUntilItExpires) {
  const LONG tail = 1000;
  // The file ends 1000 bytes into the second block, so the request at m_block can fill only those
  // 1000 bytes.
  Open(static_cast<std::size_t>(m_block) + tail);
  TReadEntry* entry = m_reader.GetEntry(static_cast<DWORD>(m_block));
  // Its lifetime argument is 50, which the tick shift below goes past.
  m_reader.Request(entry, &m_file, static_cast<DWORD>(m_block), m_block, 0, 50);
  ASSERT_TRUE(m_reader.ProcessOne(false));
  std::vector<BYTE> buffer(static_cast<std::size_t>(tail));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::fill(buffer.begin(), buffer.end(), 0);
    // A consuming lookup of the short tail serves it but keeps it: the ready count stays 1 on
    // every pass.
    ASSERT_TRUE(m_reader.Lookup(&m_file, buffer.data(), nullptr, static_cast<DWORD>(m_block), tail,
                                false, true, 0, 0, 50));
    EXPECT_TRUE(MatchesPattern(buffer.data(), 3, m_block, buffer.size()));
    EXPECT_EQ(m_reader.ReadyCount(), 1);
  }
  // Not expired yet: a new entry does not take it.
  TReadEntry* fresh = m_reader.GetEntry(static_cast<DWORD>(m_block));
  EXPECT_EQ(m_reader.ReadyCount(), 1);
  m_reader.Recycle(fresh);
  // Past its lifetime it is the first to be reused, and then serves nothing.
  SetTickCountBias(1000);
  TReadEntry* reused = m_reader.GetEntry(static_cast<DWORD>(m_block));
  EXPECT_EQ(reused, entry);
  EXPECT_EQ(m_reader.ReadyCount(), 0);
  EXPECT_FALSE(m_reader.Lookup(&m_file, buffer.data(), nullptr, static_cast<DWORD>(m_block), tail,
                               false, true, 0, 0, 50));
  m_reader.Recycle(reused);
}

TEST_F(OwnReaderTest, KeepWhatWasReadServesRereadsOfTheSameRange) {
  Open(static_cast<std::size_t>(m_block) * 2);
  std::vector<BYTE> data(static_cast<std::size_t>(m_block));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = PatternByte(3, static_cast<std::int64_t>(i));
  TReadEntry* entry = m_reader.GetEntry(static_cast<DWORD>(m_block));
  // StoreCopy keeps the caller's bytes for the range 0..m_block as a ready entry, with no disk
  // read.
  m_reader.StoreCopy(entry, &m_file, data.data(), 0, m_block, static_cast<DWORD>(m_block), false, 0, 2000);
  // The disk copy of 0..63 is changed, so the pattern at 10..73 below can only come from the
  // stored copy.
  Scribble(m_path, 0, 64);
  std::vector<BYTE> buffer(64);
  ASSERT_TRUE(m_reader.Lookup(&m_file, buffer.data(), nullptr, 10, 64, false, false, 0, 0, 2000));
  EXPECT_TRUE(MatchesPattern(buffer.data(), 3, 10, buffer.size()));
  // Withdraw drops every ready entry of this file, after which the same lookup misses.
  m_reader.Withdraw(&m_file);
  EXPECT_EQ(m_reader.ReadyCount(), 0);
  EXPECT_FALSE(m_reader.Lookup(&m_file, buffer.data(), nullptr, 10, 64, false, false, 0, 0, 2000));
  // ClearAll empties the free list as well.
  m_reader.ClearAll();
  EXPECT_EQ(m_reader.FreeCount(), 0);
}

// Several threads reading several files through the process's reader: every read gets the
// bytes of its own file and position, whatever the reader thread does meanwhile.
TEST_F(ParallelReaderTest, ConcurrentReadersGetTheBytesOfTheirOwnFileAndPosition) {
  constexpr int kFiles = 8;
  constexpr int kThreads = 4;
  // The extra 123 bytes make the last read of most runs short, which ends that file's loop.
  const std::size_t size = 40 * GetPageSize() + 123;
  std::vector<std::string> paths;
  for (int n = 0; n < kFiles; ++n) {
    paths.push_back(m_folder / ("stress" + std::to_string(n) + ".bin"));
    MakePatternFile(paths.back(), n, size);
  }
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  // The three-second deadline caps the run time; the round limit caps it on fast machines.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  auto body = [&](int t) {
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(t);
    // A linear congruential generator seeded per thread; shifting out the low 8 bits drops its
    // short-period low bits.
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    std::vector<BYTE> buffer(4 * GetPageSize());
    for (int round = 0; round < 40 && std::chrono::steady_clock::now() < deadline; ++round) {
      int n = static_cast<int>(next() % kFiles);
      TFile file(PathOf(paths[static_cast<std::size_t>(n)]), OpenRead | ReadAhead);
      LONG block = static_cast<LONG>(GetPageSize()) * static_cast<LONG>(1 + next() % 4);
      if (next() % 4 == 0) block -= 100;  // not whole pages: no read-ahead, only keeping
      int mode = 1 + static_cast<int>(next() % 2);
      // A gap of 512 makes each read step back 512 bytes after it, so consecutive reads overlap.
      LONG gap = (next() % 3 == 0) ? 512 : 0;
      for (int i = 0; i < 20; ++i) {
        // The position is taken before the read, because the check below needs the offset the
        // bytes came from.
        LONG position = file.Position();
        LONG read = 0;
        // A failed read or a negative count counts as wrong and abandons this file.
        if (!file.Read(buffer.data(), block, false, &read, mode, false, gap, false, 0, 2000) || read < 0) {
          ++wrong;
          break;
        }
        ++reads;
        if (!MatchesPattern(buffer.data(), n, position, static_cast<std::size_t>(read))) ++wrong;
        // A short read means the end of the file was reached.
        if (read < block) break;
        if (gap != 0) file.Seek(-gap, 1, false);
      }
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

}  // namespace
