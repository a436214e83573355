// links: pictavo_foundation
// The background reader and writer against the plain path, both in the same run, on a
// 512 MB file in the system's temporary folder (PICTAVO_BENCH_DIR chooses another).
//
// BM_SequentialRead: the file read from start to end in 64 KiB blocks with ReadAhead (cache
// mode 2) and with plain Read calls of the same size; the file's cached pages are dropped
// (posix_fadvise DONTNEED) before each pass. "ratio" = read-ahead time / plain time.
//
// BM_WriteBehind: 512 MB written in 64 KiB pieces with WriteBuffered on a WriteBehind file
// and with plain Write calls, the order alternating between rounds. The timed rounds start
// with a block pool that already holds as many chunks as the writer can have in flight
// (its queue limit, the chunk it writes and the one being filled), so they measure the
// steady state. "owner_ratio" = the owner thread's time in WriteBuffered / the plain
// writes' time (target 0.5 or less); "total_ratio" = the time to the end of FlushWrites /
// the plain writes' time (target 1.1 or less); "owner_cpu_ratio" = owner_ratio in
// processor time of the writing thread, which other load on the machine does not inflate;
// "writer_cpu_ratio" = the processor time of the rest of the process (the writer thread)
// during the write-behind pass / the plain writes' processor time: the least the total
// can take when the writer has a core of its own.
// "first_owner_ratio" and "first_total_ratio" are one untimed round before, with the pool
// emptied: the owner then also obtains every chunk's memory from the system.
#include "foundation/files/TFile.h"
#include "foundation/threads/ParallelSystem.h"
#include "foundation/threads/TBlockPool.h"
#include "foundation/threads/TParallelWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr LONG kBlock = 65536;
constexpr std::int64_t kFileSize = 512ll << 20;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string BenchFolder() {
  const char* dir = std::getenv("PICTAVO_BENCH_DIR");
  return dir != nullptr ? dir : "/tmp";
}

// Writes the file to disk and drops it from the cache.
void DropCache(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  fdatasync(fd);
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  close(fd);
}

void MakeFile(const std::string& path) {
  std::vector<char> block(kBlock);
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  for (std::int64_t done = 0; done < kFileSize; done += kBlock) {
    for (std::size_t i = 0; i < block.size(); i += 512) block[i] = static_cast<char>(done / kBlock + i);
    if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) break;
  }
  close(fd);
}

double ReadWhole(const std::string& path, bool ahead) {
  DropCache(path);
  std::vector<char> buffer(kBlock);
  auto start = Clock::now();
  TFile file(TPath(path.c_str()), OpenRead | (ahead ? ReadAhead : 0));
  LONG read = 0;
  std::int64_t total = 0;
  while (file.Read(buffer.data(), kBlock, true, &read, ahead ? 2 : 0) && read > 0) {
    benchmark::DoNotOptimize(buffer.data());
    total += read;
  }
  file.Close();
  auto end = Clock::now();
  if (total != kFileSize) std::abort();
  return Seconds(start, end);
}

void BM_SequentialRead(benchmark::State& state) {
  std::string path = BenchFolder() + "/pictavo-bench-read.bin";
  MakeFile(path);
  double aheadTotal = 0;
  double plainTotal = 0;
  bool aheadFirst = false;
  for (auto _ : state) {
    // Alternating the order keeps whatever the first pass pays from favouring either.
    double ahead = aheadFirst ? ReadWhole(path, true) : 0;
    double plain = ReadWhole(path, false);
    if (!aheadFirst) ahead = ReadWhole(path, true);
    aheadFirst = !aheadFirst;
    plainTotal += plain;
    aheadTotal += ahead;
    state.SetIterationTime(ahead);
  }
  unlink(path.c_str());
  double n = static_cast<double>(state.iterations());
  state.counters["ratio"] = aheadTotal / plainTotal;
  state.counters["plain_ms"] = 1000 * plainTotal / n;
  state.counters["ahead_ms"] = 1000 * aheadTotal / n;
}

// The calling thread's processor time: on a machine shared with other work, the part of the
// owner's time that is its own.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double ProcessSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct WriteTimes {
  double owner;
  double total;
  double ownerCpu;
  double othersCpu;  // the process's other threads, to the end of FlushWrites
};

WriteTimes WriteWhole(const std::string& path, bool behind) {
  std::vector<char> piece(kBlock);
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<char>(i * 13);
  unlink(path.c_str());
  auto start = Clock::now();
  double cpuStart = ThreadSeconds();
  double processStart = ProcessSeconds();
  TFile file(TPath(path.c_str()), OpenWrite | OpenCreate | (behind ? WriteBehind : 0));
  for (std::int64_t done = 0; done < kFileSize; done += kBlock) {
    if (behind) {
      file.WriteBuffered(piece.data(), kBlock);
    } else {
      file.Write(piece.data(), kBlock);
    }
  }
  auto owner = Clock::now();
  double cpuOwner = ThreadSeconds() - cpuStart;
  file.FlushWrites();
  auto flushed = Clock::now();
  double others = ProcessSeconds() - processStart - (ThreadSeconds() - cpuStart);
  file.Close();
  DropCache(path);
  return {Seconds(start, owner), Seconds(start, flushed), cpuOwner, others};
}

// Both passes of one round, in the given order.
std::pair<WriteTimes, WriteTimes> WriteRound(const std::string& path, bool plainFirst) {
  WriteTimes plain{};
  WriteTimes behind{};
  if (plainFirst) plain = WriteWhole(path, false);
  behind = WriteWhole(path, true);
  if (!plainFirst) plain = WriteWhole(path, false);
  return {plain, behind};
}

// Fills the pool with every chunk the writer can have in flight at once.
void FillPool() {
  TBlockPool* pool = SystemBlockPool();
  TParallelWriter* writer = SystemParallelWriter();
  if (pool == nullptr || writer == nullptr) return;
  std::vector<TBlock> blocks(static_cast<std::size_t>(writer->Limit()) + 2);
  for (TBlock& block : blocks) block = pool->GetBlock(TWriteChunk::kSize, true, TBlockPool::kAllocate);
  for (TBlock& block : blocks) pool->PutBlock(block);
}

void BM_WriteBehind(benchmark::State& state) {
  std::string path = BenchFolder() + "/pictavo-bench-write.bin";
  double plainTotal = 0;
  double ownerTotal = 0;
  double behindTotal = 0;
  double plainCpu = 0;
  double ownerCpu = 0;
  double writerCpu = 0;
  if (SystemBlockPool() != nullptr) SystemBlockPool()->FreeAll(false);
  auto [firstPlain, firstBehind] = WriteRound(path, true);
  FillPool();
  bool plainFirst = false;
  for (auto _ : state) {
    auto [plain, behind] = WriteRound(path, plainFirst);
    plainFirst = !plainFirst;
    plainTotal += plain.total;
    ownerTotal += behind.owner;
    behindTotal += behind.total;
    plainCpu += plain.ownerCpu;
    ownerCpu += behind.ownerCpu;
    writerCpu += behind.othersCpu;
    state.SetIterationTime(behind.total);
  }
  unlink(path.c_str());
  double n = static_cast<double>(state.iterations());
  state.counters["owner_ratio"] = ownerTotal / plainTotal;
  state.counters["total_ratio"] = behindTotal / plainTotal;
  state.counters["plain_ms"] = 1000 * plainTotal / n;
  state.counters["owner_ms"] = 1000 * ownerTotal / n;
  state.counters["total_ms"] = 1000 * behindTotal / n;
  state.counters["owner_cpu_ratio"] = ownerCpu / plainCpu;
  state.counters["writer_cpu_ratio"] = writerCpu / plainCpu;
  state.counters["first_owner_ratio"] = firstBehind.owner / firstPlain.total;
  state.counters["first_total_ratio"] = firstBehind.total / firstPlain.total;
}

BENCHMARK(BM_SequentialRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_WriteBehind)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
