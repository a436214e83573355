#include "foundation/memory/TMemoryHeap.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// A block's bytes are a function of its address, its size and a serial number, so a block
// overwritten by any other (or moved without its contents) is noticed before it is freed.
char* const kBusy = reinterpret_cast<char*>(1);

struct Slot {
  std::atomic<char*> block{nullptr};
  DWORD size = 0;
  std::uint32_t serial = 0;
};

char Pattern(std::uint32_t serial, DWORD i) { return static_cast<char>(serial * 31 + i * 7); }

void Fill(char* block, DWORD size, std::uint32_t serial) {
  for (DWORD i = 0; i < size; i += (size > 4096 ? 509 : 1)) block[i] = Pattern(serial, i);
  if (size > 0) block[size - 1] = Pattern(serial, size - 1);
}

// Checks the bytes Fill wrote for a block of `size`, below `limit` (what a move kept).
bool Check(const char* block, DWORD size, std::uint32_t serial, DWORD limit) {
  for (DWORD i = 0; i < std::min(size, limit); i += (size > 4096 ? 509 : 1)) {
    if (block[i] != Pattern(serial, i)) return false;
  }
  return size == 0 || size > limit || block[size - 1] == Pattern(serial, size - 1);
}

DWORD RandomSize(std::mt19937& random) {
  std::uint32_t pick = random() % 1000;
  if (pick < 900) return random() % 1025;                 // small classes
  if (pick < 990) return 1025 + random() % (64 * 1024);   // large chunks
  return random() % (4 * 1024 * 1024 + 1);                // up to 4 MB
}

TEST(TMemoryHeapStress, FourThreadsShareBlocksAndGiveTheMemoryBack) {
  TMemoryHeap heap(TMemoryHeap::kLocking, "stress");
  std::uint64_t committedBefore = heap.Statistics().bytesCommitted;
  constexpr std::size_t kSlots = 512;
  std::array<Slot, kSlots> slots;
  std::atomic<bool> stop{false};
  std::atomic<int> corrupt{0};
  std::atomic<std::uint32_t> serials{1};

  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    while (!stop.load(std::memory_order_relaxed)) {
      Slot& slot = slots[random() % kSlots];
      // Taking the slot (marking it busy) makes this thread the only user of its block.
      char* block = slot.block.exchange(kBusy, std::memory_order_acquire);
      if (block == kBusy) continue;
      if (block != nullptr) {
        if (!Check(block, slot.size, slot.serial, slot.size)) corrupt++;
        if (random() % 3 == 0) {
          TMemoryHeap::Free(block);
          slot.block.store(nullptr, std::memory_order_release);
          continue;
        }
        // Reallocate: the old contents must follow the block.
        DWORD size = RandomSize(random);
        auto* moved = static_cast<char*>(heap.Reallocate(block, size, false));
        ASSERT_NE(moved, nullptr);
        if (!Check(moved, slot.size, slot.serial, size)) corrupt++;
        block = moved;
        slot.size = size;
      } else {
        slot.size = RandomSize(random);
        block = static_cast<char*>(heap.Allocate(slot.size));
        ASSERT_NE(block, nullptr);
      }
      slot.serial = serials++;
      Fill(block, slot.size, slot.serial);
      slot.block.store(block, std::memory_order_release);
    }
  };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 4; ++t) threads.emplace_back(worker, 1234 + t);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  stop = true;
  for (std::thread& thread : threads) thread.join();

  for (Slot& slot : slots) {
    char* block = slot.block.exchange(nullptr);
    if (block == nullptr) continue;
    if (!Check(block, slot.size, slot.serial, slot.size)) corrupt++;
    TMemoryHeap::Free(block);
  }
  EXPECT_EQ(corrupt.load(), 0);
  THeap::TStatistics after = heap.Statistics();
  EXPECT_EQ(after.blocksInUse, 0u);
  EXPECT_EQ(after.bytesRequested, 0u);
  EXPECT_LE(after.bytesCommitted, committedBefore + 1024 * 1024);
}

}  // namespace
