// links: pictavo_foundation
// The foundation heap against the C library's malloc, in the same run (this program keeps the
// C library's allocator): a mixed workload of 8 to 1,024 bytes freed in random order on one
// thread and on two threads sharing the heap, and a replay of the allocations the viewer makes
// while filling its grid. The replay reads a trace written by the viewer with
// PICTAVO_ALLOCATION_TRACE=FILE (see bench/record-grid-trace.sh) and named by
// PICTAVO_GRID_TRACE; without one it is skipped.
#include "foundation/memory/TMemoryHeap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// Every call goes to one static heap made with kLocking, so the two-thread runs share it.
struct Heaps {
  static TMemoryHeap& Heap() {
    static TMemoryHeap heap(TMemoryHeap::kLocking, "bench");
    return heap;
  }
  static void* Allocate(std::size_t n) { return Heap().Allocate(static_cast<DWORD>(n)); }
  static void Free(void* p) { TMemoryHeap::Free(p); }
  static void* Reallocate(void* p, std::size_t n) { return Heap().Reallocate(p, static_cast<DWORD>(n), false); }
};

// The C library's allocator, used as the baseline.
struct Glibc {
  static void* Allocate(std::size_t n) { return std::malloc(n); }
  static void Free(void* p) { std::free(p); }
  static void* Reallocate(void* p, std::size_t n) { return std::realloc(p, n); }
};

constexpr std::size_t kBlocks = 8192;

struct Mixed {
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> order;
  // Sizes are 8 + r % 1017, so from 8 to 1,024 bytes. The free order is a shuffle drawn from the
  // same generator, so a given seed yields the same workload every run.
  explicit Mixed(unsigned seed) {
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < kBlocks; ++i) {
      sizes.push_back(8 + random() % 1017);
      order.push_back(static_cast<std::uint32_t>(i));
    }
    std::shuffle(order.begin(), order.end(), random);
  }
};

template <typename A>
void BM_MixedSmall(benchmark::State& state) {
  // Each thread seeds from its index, so two threads run different but repeatable workloads.
  Mixed work(1000 + static_cast<unsigned>(state.thread_index()));
  std::vector<void*> blocks(kBlocks);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kBlocks; ++i) {
      blocks[i] = A::Allocate(work.sizes[i]);
      // Writing the first byte makes each allocation touch its memory.
      static_cast<char*>(blocks[i])[0] = 1;
    }
    for (std::uint32_t i : work.order) A::Free(blocks[i]);
  }
  // One item is one allocation together with its free.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlocks));
}
BENCHMARK_TEMPLATE(BM_MixedSmall, Glibc)->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmall, Heaps)->Threads(1)->Threads(2)->UseRealTime();

// The trace as operations on numbered slots.
struct Operation {
  char kind;  // 'a', 'f', 'r'
  std::uint32_t slot;
  std::uint32_t size;
};

struct Replay {
  std::vector<Operation> operations;
  // Slots are reused, so this is the most blocks live at once, not the number of allocations.
  std::size_t slots = 0;
};

const Replay& GridReplay() {
  // Built once per process. Each record is four 64-bit words: the kind, the block's address, the
  // old address for a reallocation, and the size.
  static Replay replay = [] {
    Replay r;
    const char* path = std::getenv("PICTAVO_GRID_TRACE");
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return r;
    std::uint64_t record[4];
    std::unordered_map<std::uint64_t, std::uint32_t> live;
    std::vector<std::uint32_t> spare;
    // Reuses the most recently freed slot before opening a new one.
    auto take = [&] {
      if (!spare.empty()) {
        std::uint32_t slot = spare.back();
        spare.pop_back();
        return slot;
      }
      return static_cast<std::uint32_t>(r.slots++);
    };
    while (std::fread(record, sizeof(record), 1, file) == 1) {
      auto size = static_cast<std::uint32_t>(record[3]);
      // A zero address, from an allocation that returned nothing, is dropped.
      if (record[0] == 'a' && record[1] != 0) {
        std::uint32_t slot = take();
        live[record[1]] = slot;
        r.operations.push_back({'a', slot, size});
      } else if (record[0] == 'f') {
        auto found = live.find(record[1]);
        // A free of a block never seen allocated is skipped.
        if (found == live.end()) continue;
        r.operations.push_back({'f', found->second, 0});
        spare.push_back(found->second);
        live.erase(found);
      } else if (record[0] == 'r') {
        // A reallocation keeps its slot and moves it from the old address to the new one; one
        // whose old block is unknown is skipped.
        auto found = live.find(record[2]);
        if (found == live.end()) continue;
        std::uint32_t slot = found->second;
        live.erase(found);
        live[record[1]] = slot;
        r.operations.push_back({'r', slot, size});
      }
    }
    std::fclose(file);
    return r;
  }();
  return replay;
}

template <typename A>
void BM_GridReplay(benchmark::State& state) {
  const Replay& replay = GridReplay();
  if (replay.operations.empty()) {
    // Reported as skipped rather than timed, so the other benchmarks still run.
    state.SkipWithError("no trace: set PICTAVO_GRID_TRACE (bench/record-grid-trace.sh)");
    return;
  }
  std::vector<void*> slots(replay.slots, nullptr);
  for (auto _ : state) {
    for (const Operation& op : replay.operations) {
      if (op.kind == 'a') {
        slots[op.slot] = A::Allocate(op.size);
        // Zero-size allocations are not written to.
        if (op.size > 0) static_cast<char*>(slots[op.slot])[0] = 1;
      } else if (op.kind == 'f') {
        A::Free(slots[op.slot]);
        slots[op.slot] = nullptr;
      } else {
        // The slot takes the returned pointer, so later operations use the block at its new place.
        slots[op.slot] = A::Reallocate(slots[op.slot], op.size);
      }
    }
    // Blocks still live at the end are freed, so each iteration starts with every slot empty.
    for (void*& p : slots) {
      if (p != nullptr) A::Free(p);
      p = nullptr;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(replay.operations.size()));
}
BENCHMARK_TEMPLATE(BM_GridReplay, Glibc)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_GridReplay, Heaps)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
