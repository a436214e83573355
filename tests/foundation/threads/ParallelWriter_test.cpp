/*
 * Exercises write-behind: how the queue limit follows physical memory, how chunks take in data,
 * how a full queue blocks the owner until the writer thread runs, and how a file written behind
 * compares byte for byte with one written plainly. A last test fills a tiny tmpfs to check that a
 * disk-full failure on the writer's side reaches the owning TFile. Chunks come from a TBlockPool
 * and name the file they belong to. A private TParallelWriter does nothing until Start, while
 * SystemParallelWriter serves ordinary files opened with WriteBehind.
 */
#include "foundation/threads/TParallelWriter.h"

#include "foundation/errors/TException.h"
#include "foundation/files/TFile.h"
#include "foundation/threads/ParallelSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

TPath PathOf(const std::string& text) { return TPath(text.c_str()); }

// Data for the write tests: a byte stream that differs at every position.
BYTE StreamByte(std::uint64_t position) {
  // The multiplication by the 64-bit golden-ratio constant spreads each position over the high
  // bits, and the shifts and XOR fold them into one byte, so bytes moved to another offset are
  // very unlikely to match.
  std::uint64_t x = position * 0x9E3779B97F4A7C15ull;
  return static_cast<BYTE>((x >> 29) ^ (x >> 47) ^ position);
}

template <typename Done>
bool WithinSeconds(Done done) {
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Compares the files in 1 MiB pieces. A short read still sets gcount, so differing lengths show up
// as unequal counts, and both reaching 0 together means equal files.
bool SameContents(const std::string& a, const std::string& b) {
  std::ifstream first(a, std::ios::binary);
  std::ifstream second(b, std::ios::binary);
  std::vector<char> x(1 << 20);
  std::vector<char> y(1 << 20);
  for (;;) {
    first.read(x.data(), static_cast<std::streamsize>(x.size()));
    second.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (first.gcount() != second.gcount()) return false;
    if (first.gcount() == 0) return true;
    if (!std::equal(x.begin(), x.begin() + first.gcount(), y.begin())) return false;
  }
}

// The limit is 32 per whole 128 MiB, at least 32, after adding 2 MiB. So 254 MiB becomes 256 MiB
// and gives 64, one byte less gives 32, and 24 GiB gives 192 × 32 = 6144.
TEST(ParallelWriter, QueueLimitFollowsPhysicalMemory) {
  struct Case {
    std::uint64_t memory;
    LONG limit;
  };
  const Case cases[] = {
      {0, 32},                        // at least 32
      {256ull << 20, 64},             // 32 per whole 128 MiB
      {(128ull << 20) - (2 << 20), 32},
      {(256ull << 20) - (2 << 20), 64},  // the 2 MiB extra completes the second 128 MiB
      {(256ull << 20) - (2 << 20) - 1, 32},
      {24ull << 30, 6144},
  };
  for (const Case& c : cases) EXPECT_EQ(TParallelWriter::QueueLimit(c.memory), c.limit) << c.memory;
}

// Appending to a chunk with and without streaming stores: the bytes land exactly behind the
// fill, whatever the alignment of either side, and the chunk takes no more than its room.
TEST(ParallelWriter, ChunkAppendCopiesExactlyWhatFits) {
  struct Case {
    DWORD fill;     // already in the chunk
    DWORD from;     // offset of the data in the source buffer (its alignment)
    DWORD count;
  };
  // Fills and source offsets mix round and odd values, and the cases include a full chunk, a
  // nearly full one, an overflowing count and a zero count.
  const Case cases[] = {
      {0, 0, 65536},    {0, 1, 65536},   {1, 0, 200},    {3, 5, 63},     {60, 0, 68},
      {60, 7, 67},      {64, 0, 64},     {64, 9, 4095},  {100, 3, 65536}, {65535, 0, 10},
      {65472, 1, 64},   {65473, 0, 200}, {17, 33, 0},    {0, 15, 129},   {4000, 2, 61000},
  };
  TBlockPool pool;
  std::vector<BYTE> source(70000);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = StreamByte(i + 1000);
  for (bool streaming : {false, true}) {
    for (const Case& c : cases) {
      TWriteChunk chunk(pool, nullptr);
      // Pre-filling with 0xA5 makes any byte written outside the expected range visible.
      std::memset(chunk.Data(), 0xA5, chunk.BufferSize());
      chunk.SetFill(c.fill);
      DWORD taken = chunk.Append(source.data() + c.from, c.count, streaming);
      // The chunk takes only what fits behind its fill; the rest stays with the caller.
      DWORD expected = std::min(c.count, TWriteChunk::kSize - c.fill);
      SCOPED_TRACE(testing::Message() << "streaming " << streaming << " fill " << c.fill << " from "
                                      << c.from << " count " << c.count);
      EXPECT_EQ(taken, expected);
      EXPECT_EQ(chunk.Fill(), c.fill + expected);
      std::size_t wrong = 0;
      // Every byte of the buffer is checked, not only the copied range, so a copy that starts
      // early or runs long is caught.
      for (DWORD i = 0; i < chunk.BufferSize(); ++i) {
        bool copied = i >= c.fill && i < c.fill + expected;
        BYTE want = copied ? source[c.from + i - c.fill] : BYTE{0xA5};
        if (chunk.Data()[i] != want) ++wrong;
      }
      EXPECT_EQ(wrong, 0u);
    }
  }
}

class WriterTest : public ::testing::Test {
 protected:
  TempFolder m_folder;
};

TEST_F(WriterTest, WithQuarterOfAGibibyteTheSixtyFifthChunkWaitsForTheWriter) {
  TBlockPool pool;
  // 256 MiB gives a queue limit of 64, by the QueueLimit table above, and the writer is not
  // started yet.
  TParallelWriter writer(pool, 256ull << 20);
  ASSERT_EQ(writer.Limit(), 64);
  std::string path = m_folder / "queue.bin";
  TFile file(PathOf(path), OpenWrite | OpenCreate | WriteBehind);
  auto chunkNumber = [&](int n) {
    auto* chunk = new TWriteChunk(pool, &file);
    std::memset(chunk->Data(), n, chunk->BufferSize());
    // Each chunk is marked completely full of the byte n, so the file shows which chunk landed
    // where.
    chunk->SetFill(TWriteChunk::kSize);
    return chunk;
  };
  for (int n = 0; n < 64; ++n) ASSERT_TRUE(writer.Enqueue(chunkNumber(n)));
  EXPECT_EQ(writer.Queued(), 64);
  EXPECT_EQ(file.PendingChunks(), 64);
  std::atomic<bool> queued{false};
  std::thread owner([&] {
    // The 65th chunk finds the queue at its limit, and this Enqueue blocks until the writer drains
    // some.
    writer.Enqueue(chunkNumber(64));
    queued = true;
  });
  // After 200 ms the blocked Enqueue must still not have returned, since nothing has been written
  // yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(queued.load());
  // Starting the writer frees room in the queue, which lets the owner thread finish.
  writer.Start();
  owner.join();
  EXPECT_TRUE(queued.load());
  // Waits for this file's chunks, whichever writer has them.
  file.FlushWrites();
  EXPECT_EQ(file.PendingChunks(), 0);
  file.Close();
  // Written in order.
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(TWriteChunk::kSize);
  // The 65 chunks appear in queue order, each made of its own number, and nothing follows them.
  for (int n = 0; n <= 64; ++n) {
    ASSERT_TRUE(in.read(chunk.data(), TWriteChunk::kSize)) << n;
    EXPECT_EQ(static_cast<BYTE>(chunk[0]), n);
    EXPECT_EQ(static_cast<BYTE>(chunk.back()), n);
  }
  EXPECT_FALSE(in.read(chunk.data(), 1));
}

// Writes `size` bytes of the stream into `path`, plainly or behind, in pieces of random
// sizes.
void WriteStream(const std::string& path, std::uint64_t size, bool behind) {
  TFile file(PathOf(path), OpenWrite | OpenCreate | (behind ? WriteBehind : 0));
  // A fixed seed gives both files the same piece sizes, from 1 to 300000 bytes each.
  std::mt19937 random(42);
  std::vector<BYTE> piece(300000);
  std::uint64_t done = 0;
  while (done < size) {
    std::uint64_t n = std::min<std::uint64_t>(size - done, 1 + random() % piece.size());
    for (std::uint64_t i = 0; i < n; ++i) piece[i] = StreamByte(done + i);
    if (behind) {
      file.WriteBuffered(piece.data(), static_cast<LONG>(n));
    } else {
      file.Write(piece.data(), static_cast<LONG>(n));
    }
    done += n;
  }
  file.FlushWrites();
  file.Close();
}

TEST_F(WriterTest, WriteBehindKeepsEveryByteInOrder) {
  // 256 MB normally; the thread-checking build, many times slower, writes less.
#if defined(__SANITIZE_THREAD__)
  const std::uint64_t size = 24ull << 20;
#else
  const std::uint64_t size = 256ull << 20;
#endif
  std::string behind = m_folder / "behind.bin";
  std::string plain = m_folder / "plain.bin";
  WriteStream(behind, size, true);
  WriteStream(plain, size, false);
  struct stat info {};
  ASSERT_EQ(stat(behind.c_str(), &info), 0);
  // The write-behind file must have the full size and the same bytes as the plainly written one.
  EXPECT_EQ(static_cast<std::uint64_t>(info.st_size), size);
  EXPECT_TRUE(SameContents(behind, plain));
}

TEST_F(WriterTest, ADiskFillingDuringWriteBehindRaisesDiskFullAtTheOwnersNextCall) {
  std::string mountPoint = m_folder / "small";
  mkdir(mountPoint.c_str(), 0755);
  // Mounting needs privileges, so without them the test is skipped instead of failing.
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a 1 MiB file system here (" << std::strerror(errno)
                 << "); the disk-full path is not exercised";
  }
  std::string path = mountPoint + "/full.bin";
  std::string raised;
  {
    TFile file(PathOf(path), OpenWrite | OpenCreate | WriteBehind);
    std::vector<BYTE> piece(10000, 0x5A);
    try {
      // Far more than fits; the owner learns of the failure at one of its next calls.
      for (int i = 0; i < 1000; ++i) file.WriteBuffered(piece.data(), static_cast<LONG>(piece.size()));
      file.FlushWrites();
    } catch (const TException& e) {
      raised = e.Message();
    }
    // After the failure, the file reports -1 pending chunks, and the process writer holds none of
    // its chunks.
    EXPECT_EQ(file.PendingChunks(), -1);
    EXPECT_EQ(SystemParallelWriter()->Queued(), 0);
    // Every later call says the same.
    std::string again;
    try {
      file.WriteBuffered(piece.data(), 10);
    } catch (const TException& e) {
      again = e.Message();
    }
    EXPECT_EQ(again, raised);
  }
  EXPECT_NE(raised.find("There is not enough disk space on partition"), std::string::npos) << raised;
  // MNT_DETACH unmounts lazily, so the unmount does not fail while the mount is still busy.
  umount2(mountPoint.c_str(), MNT_DETACH);
}

}  // namespace
