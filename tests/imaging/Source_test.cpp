/*
 * Checks how picture sources are opened, validated and moved through, for memory blocks and for
 * files. A handle from ZorvexOpenFileSource or ZorvexOpenMemorySource is a global block holding a
 * SourceRecord; StreamOf validates one and wraps the record in a SourceStream that works on it in
 * place, so a seek through the C entry points shows in the stream's Tell. The tests cover the
 * memory seek rules, short reads, big-endian reads, which kinds of path may open, name truncation,
 * and the refusal of null, stray, damaged and closed handles with a status.
 */
#include "imaging/Source.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <numeric>
#include <utility>

namespace {

using testsupport::MemorySource;
using testsupport::OwnedSource;
using testsupport::TempFile;
using zorvex::SourceStream;

// Byte k holds k, wrapping past 255, so a read value tells the offset it came from.
std::vector<BYTE> Counting(std::size_t n) {
  std::vector<BYTE> v(n);
  std::iota(v.begin(), v.end(), BYTE{0});
  return v;
}

// The stream acts on the validated record itself: the file test seeks through ZorvexSeekSource and
// then sees 290 from this stream's Tell.
SourceStream StreamOf(void* handle) {
  zorvex::SourceRecord* record = zorvex::ValidateSource(handle);
  EXPECT_NE(record, nullptr);
  return SourceStream(*record);
}

struct SeekCase {
  std::uint32_t size;
  std::uint32_t start;
  std::int32_t offset;
  std::int32_t origin;
  bool ok;
  std::uint32_t after;
};

class MemorySeek : public testing::TestWithParam<SeekCase> {};

TEST_P(MemorySeek, FollowsTheMemoryRules) {
  const SeekCase& c = GetParam();
  auto bytes = Counting(c.size);
  auto source = MemorySource(bytes);
  ASSERT_NE(source, nullptr);
  SourceStream stream = StreamOf(source.get());
  // A new source already sits at 0, so only a nonzero start has to succeed.
  ASSERT_TRUE(stream.Seek(static_cast<std::int32_t>(c.start), ZorvexSeekSet) || c.start == 0);
  // For the refused cases, after equals the start: a failed seek leaves the position alone.
  EXPECT_EQ(stream.Seek(c.offset, c.origin), c.ok);
  EXPECT_EQ(stream.Tell(), c.after);
}

// Set and Current may reach at most size - 1 (Set 10, and Current 4 + 6, fail on 10 bytes), while
// End reaches from 0 up to exactly size: End 0 gives 10 and End -769 on 1000 gives 231. Negative
// targets, End past either side, INT32_MIN and an origin of 3 are refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemorySeek,
    testing::Values(SeekCase{10, 0, 9, ZorvexSeekSet, true, 9},
                    SeekCase{10, 0, 10, ZorvexSeekSet, false, 0},
                    SeekCase{10, 3, 0, ZorvexSeekEnd, true, 10},
                    SeekCase{1000, 0, -769, ZorvexSeekEnd, true, 231},
                    SeekCase{1000, 0, -1000, ZorvexSeekEnd, true, 0},
                    SeekCase{1000, 5, -1001, ZorvexSeekEnd, false, 5},
                    SeekCase{1000, 5, 1, ZorvexSeekEnd, false, 5},
                    SeekCase{10, 0, -1, ZorvexSeekCurrent, false, 0},
                    SeekCase{10, 4, 5, ZorvexSeekCurrent, true, 9},
                    SeekCase{10, 4, 6, ZorvexSeekCurrent, false, 4},
                    SeekCase{10, 4, -4, ZorvexSeekCurrent, true, 0},
                    SeekCase{10, 0, -1, ZorvexSeekSet, false, 0},
                    SeekCase{10, 4, INT32_MIN, ZorvexSeekEnd, false, 4},
                    SeekCase{10, 4, 0, 3, false, 4}),
    [](const testing::TestParamInfo<SeekCase>& info) {
      const SeekCase& c = info.param;
      // A minus sign may not appear in a test name, so negative offsets are spelled out; widening
      // to 64 bits first keeps negating INT32_MIN from overflowing.
      const std::string offset = c.offset < 0 ? "minus" + std::to_string(-static_cast<std::int64_t>(c.offset))
                                              : std::to_string(c.offset);
      return "size" + std::to_string(c.size) + "_at" + std::to_string(c.start) + "_by" + offset +
             "_origin" + std::to_string(c.origin);
    });

TEST(MemorySource, ReadAtTheEndAndShortReads) {
  auto bytes = Counting(100);
  auto source = MemorySource(bytes);
  SourceStream stream = StreamOf(source.get());
  BYTE buffer[100] = {};
  ASSERT_TRUE(stream.Seek(95, ZorvexSeekSet));
  // From 95, a request for 100 gives the 5 bytes left, 95 to 99.
  EXPECT_EQ(stream.ReadSome(buffer, 100), 5u);
  EXPECT_EQ(buffer[0], 95);
  EXPECT_EQ(buffer[4], 99);
  ASSERT_TRUE(stream.Seek(95, ZorvexSeekSet));
  // ReadExact fails on the same short read.
  EXPECT_FALSE(stream.ReadExact(buffer, 100));
  EXPECT_EQ(stream.Tell(), 100u) << "a short read still advances";
  ASSERT_TRUE(stream.Seek(0, ZorvexSeekEnd));
  EXPECT_EQ(stream.ReadSome(buffer, 1), 0u);
  EXPECT_TRUE(stream.Rewind());
  EXPECT_EQ(stream.Tell(), 0u);
  EXPECT_EQ(stream.GetSize(), 100u);
  EXPECT_EQ(stream.Write(buffer, 4), 0u) << "sources are read-only";
}

TEST(Source, BigEndianHelpers) {
  // 01 02 reads as 258, 00 00 01 00 as 256, FF FE as -2 when signed; only 7F is left after that,
  // too short for either width.
  std::vector<BYTE> bytes = {0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFE, 0x7F};
  auto source = MemorySource(bytes);
  SourceStream stream = StreamOf(source.get());
  std::uint16_t u16 = 0;
  std::uint32_t u32 = 0;
  std::int16_t s16 = 0;
  ASSERT_TRUE(stream.ReadBigEndian16(&u16));
  EXPECT_EQ(u16, 258);
  ASSERT_TRUE(stream.ReadBigEndian32(&u32));
  EXPECT_EQ(u32, 256u);
  ASSERT_TRUE(stream.ReadBigEndian16(&s16));
  EXPECT_EQ(s16, -2);
  EXPECT_FALSE(stream.ReadBigEndian16(&u16)) << "one byte left";
  std::int32_t s32 = 0;
  EXPECT_FALSE(stream.ReadBigEndian32(&s32));
}

// Bad paths give ZorvexStatusCannotOpen; an empty or null memory block gives
// ZorvexStatusBadArgument instead.
TEST(Source, OpeningFailures) {
  EXPECT_EQ(ZorvexOpenFileSource(""), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusCannotOpen);
  EXPECT_EQ(ZorvexOpenFileSource("/nonexistent/zorvex/picture.bmp"), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusCannotOpen);
  EXPECT_EQ(ZorvexOpenFileSource(nullptr), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusCannotOpen);
  BYTE block[4] = {};
  EXPECT_EQ(ZorvexOpenMemorySource(block, 0), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexOpenMemorySource(nullptr, 4), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
}

// Opens on another thread so that an open that waits shows as a failure, not a hung test; a
// pipe's waiting reader is then released by opening its writing end.
std::pair<ZorvexSource, ZorvexStatus> OpenWithoutWaiting(const std::string& path,
                                                         const std::string& pipe) {
  // Reads the status on the thread that did the open, straight after it.
  auto opening = std::async(std::launch::async, [path] {
    ZorvexSource source = ZorvexOpenFileSource(path.c_str());
    return std::make_pair(source, ZorvexGetLastStatus());
  });
  if (opening.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << path << ": the open is still waiting";
    // A non-blocking open for writing succeeds only while a reader waits on the FIFO, so it is
    // retried every 100 ms until the stuck open returns; the future is therefore ready before get
    // and before its destructor, which waits for the thread.
    do {
      const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    } while (opening.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
  }
  return opening.get();
}

TEST(Source, OnlyRegularFilesOpenAndNothingElseIsWaitedOn) {
  // Every path carries a picture extension, so a refusal can only come from what the path is: a
  // FIFO, a directory, a character device, a socket and links to the first two are refused with
  // ZorvexStatusCannotOpen, while a link to a regular file opens like the file itself.
  TempFile file("a.jpg", {1, 2, 3});
  const std::filesystem::path dir = std::filesystem::path(file.Path()).parent_path();
  const std::string pipe = (dir / "pipe.jpg").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "b.bmp");
  std::filesystem::create_symlink(pipe, dir / "link-to-pipe.png");
  std::filesystem::create_symlink(dir / "b.bmp", dir / "link-to-folder.bmp");
  std::filesystem::create_symlink(file.Path(), dir / "link-to-file.jpg");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "s.bmp").string();
  // The path and its terminator must fit sun_path before strcpy.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string path;
    bool opens;
  } cases[] = {
      {pipe, false},
      {(dir / "b.bmp").string(), false},
      {"/dev/null", false},
      {(dir / "link-to-pipe.png").string(), false},
      {(dir / "link-to-folder.bmp").string(), false},
      {socketPath, false},
      {(dir / "link-to-file.jpg").string(), true},
      {file.Path(), true},
  };
  for (const auto& c : cases) {
    const auto [source, status] = OpenWithoutWaiting(c.path, pipe);
    if (c.opens) {
      EXPECT_NE(source, nullptr) << c.path;
      if (source != nullptr) {
        // Close returns the position, 0 here since nothing was read.
        EXPECT_EQ(ZorvexCloseSource(source), 0u) << c.path;
      }
    } else {
      EXPECT_EQ(source, nullptr) << c.path;
      EXPECT_EQ(status, ZorvexStatusCannotOpen) << c.path;
      // A source that wrongly opened is still closed so its block does not stay live.
      if (source != nullptr) ZorvexCloseSource(source);
    }
  }
  close(listener);
}

TEST(Source, FileSourceReadsSeeksAndClosesAtItsPosition) {
  TempFile file("data.bin", Counting(300));
  const SIZE_T before = GlobalLiveBlockCount();
  void* source = ZorvexOpenFileSource(file.Path().c_str());
  ASSERT_NE(source, nullptr);
  // The handle is a block exactly one SourceRecord long.
  EXPECT_EQ(GlobalSize(source), sizeof(zorvex::SourceRecord));
  SourceStream stream = StreamOf(source);
  EXPECT_TRUE(stream.IsFile());
  EXPECT_STREQ(stream.FileName(), file.Path().c_str());
  EXPECT_EQ(stream.GetSize(), 300u);
  BYTE buffer[8];
  ASSERT_TRUE(stream.ReadExact(buffer, 8));
  EXPECT_EQ(buffer[7], 7);
  // ZorvexSeekSource gives 1 on success: 10 back from the end of 300 bytes is 290.
  EXPECT_EQ(ZorvexSeekSource(source, -10, ZorvexSeekEnd), 1);
  EXPECT_EQ(stream.Tell(), 290u);
  // An unknown origin gives 0 and keeps 290, which the close then returns.
  EXPECT_EQ(ZorvexSeekSource(source, 0, 7), 0);
  EXPECT_EQ(ZorvexCloseSource(source), 290u);
  EXPECT_EQ(GlobalLiveBlockCount(), before) << "closing frees the record";
}

TEST(Source, LongFileNamesAreCutTo260Characters) {
  // A real file whose full path is longer than the name field.
  TempFile file(std::string(200, 'n') + ".bin", {1, 2, 3});
  // Two 120-character folders and a 100-character name push the path past kSourceNameChars; the
  // TempFile serves only for its folder.
  std::filesystem::path deep = std::filesystem::path(file.Path()).parent_path() / std::string(120, 'd') / std::string(120, 'e');
  std::filesystem::create_directories(deep);
  const std::string longPath = (deep / std::string(100, 'f')).string();
  { std::FILE* f = std::fopen(longPath.c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
  ASSERT_GT(longPath.size(), zorvex::kSourceNameChars);

  zorvex::SourceRecord record{};
  // OpenFileRecord fills a record on the stack, with no global block around it.
  ASSERT_TRUE(zorvex::OpenFileRecord(record, longPath.c_str()));
  EXPECT_EQ(std::string(record.fileName), longPath.substr(0, zorvex::kSourceNameChars));
  // Closing through a stream on the record leaves its file pointer null.
  EXPECT_TRUE(SourceStream(record).Close());
  EXPECT_EQ(record.file, nullptr);
}

TEST(Source, StrayHandlesAreRefusedWithStatus38AndNothingIsRead) {
  std::vector<BYTE> bytes(64, 0x42);
  auto good = MemorySource(bytes);
  ASSERT_NE(good, nullptr);

  // A record-shaped copy that is not a live block of its own.
  zorvex::SourceRecord copy = *static_cast<zorvex::SourceRecord*>(good.get());
  // A live block of the right size with a broken marker, kind, or missing block.
  auto broken = [&](auto change) {
    // GPTR gives a fixed, zero-filled block, so each damaged record is a live block of the right
    // size with one field changed.
    auto* block = static_cast<zorvex::SourceRecord*>(GlobalAlloc(GPTR, sizeof(zorvex::SourceRecord)));
    *block = copy;
    change(*block);
    return block;
  };
  auto* badFirst = broken([](zorvex::SourceRecord& r) { r.firstMarker ^= 1; });
  auto* badLast = broken([](zorvex::SourceRecord& r) { r.lastMarker = 0; });
  auto* badKind = broken([](zorvex::SourceRecord& r) { r.kind = 3; });
  auto* noBlock = broken([](zorvex::SourceRecord& r) { r.memoryBase = nullptr; });
  // A memory record relabelled as a file, with no file behind it.
  auto* noFile = broken([](zorvex::SourceRecord& r) { r.kind = zorvex::kSourceFile; });
  // Four bytes short of a record.
  void* small = GlobalAlloc(GPTR, sizeof(zorvex::SourceRecord) - 4);

  // good + 4 points inside a live record, not at its start; identify, seek and close each refuse
  // every stray with ZorvexStatusBadSource.
  for (void* stray : std::vector<void*>{&copy, badFirst, badLast, badKind, noBlock, noFile,
                                        small, static_cast<BYTE*>(good.get()) + 4}) {
    EXPECT_EQ(ZorvexIdentifyFormat(stray), 0);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
    EXPECT_EQ(ZorvexSeekSource(stray, 1, ZorvexSeekSet), 0);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
    EXPECT_EQ(ZorvexCloseSource(stray), 0u);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  }
  EXPECT_EQ(zorvex::SourceStream(*zorvex::ValidateSource(good.get())).Tell(), 0u)
      << "the real source was not read through any copy";
  // copy is on the stack and good is freed by its owner, so only the blocks made here are freed.
  for (void* block : {static_cast<void*>(badFirst), static_cast<void*>(badLast),
                      static_cast<void*>(badKind), static_cast<void*>(noBlock),
                      static_cast<void*>(noFile), small}) {
    GlobalFree(block);
  }
}

// A null handle is told apart from a stray one: it gives ZorvexStatusBadArgument, not
// ZorvexStatusBadSource.
TEST(Source, NullHandlesGiveStatus5) {
  EXPECT_EQ(ZorvexSeekSource(nullptr, 0, 0), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexCloseSource(nullptr), 0u);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexIdentifyFormat(nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
}

TEST(Source, ClosedHandleIsNotValidAnyMore) {
  std::vector<BYTE> bytes(64, 0);
  void* source = ZorvexOpenMemorySource(bytes.data(), 64);
  ASSERT_NE(source, nullptr);
  // Closing a memory source returns its position, 0, and afterwards ValidateSource no longer
  // accepts the handle.
  EXPECT_EQ(ZorvexCloseSource(source), 0u);
  EXPECT_EQ(zorvex::ValidateSource(source), nullptr);
}

}  // namespace
