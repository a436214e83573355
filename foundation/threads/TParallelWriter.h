// TParallelWriter: the process's write-behind queue. Files opened with WriteBehind fill
// 64 KiB chunks; the writer thread writes them in order while the owner carries on.
#pragma once

#include "foundation/containers/TItemList.h"
#include "foundation/containers/TRootObject.h"
#include "foundation/threads/TBlockPool.h"
#include "foundation/threads/TGate.h"
#include "foundation/threads/TThreadObject.h"
#include "platform/kernel/CriticalSection.h"

#include <atomic>
#include <cstdint>

class TFile;

// One chunk of a file's data on its way to the disk. Its block comes from the pool and goes
// back there when the chunk is destroyed.
class TWriteChunk : public TRootObject {
 public:
  static constexpr DWORD kSize = 65536;

  // Raises "Out of memory" when the pool cannot have a block.
  TWriteChunk(TBlockPool& pool, TFile* owner);
  ~TWriteChunk() override;
  TWriteChunk(const TWriteChunk&) = delete;
  TWriteChunk& operator=(const TWriteChunk&) = delete;

  TFile* Owner() const { return m_owner; }
  BYTE* Data() const { return static_cast<BYTE*>(m_buffer.address); }
  DWORD BufferSize() const { return m_buffer.size; }
  DWORD Fill() const { return m_fill; }
  void SetFill(DWORD fill) { m_fill = fill; }
  DWORD Room() const { return m_buffer.size - m_fill; }
  // Copies as much of `data` as fits and returns how much that was. `streaming` copies past
  // the processor's caches: a chunk that waits in a long queue would only be evicted before
  // the writer reads it, and the caches' write-allocate reads would double the owner's cost.
  DWORD Append(const void* data, DWORD count, bool streaming);

 private:
  TBlockPool& m_pool;
  TFile* m_owner;
  TBlock m_buffer;
  DWORD m_fill = 0;
};

class TParallelWriter : public TThreadObject {
 public:
  // The queue limit follows `physicalMemory` (QueueLimit).
  TParallelWriter(TBlockPool& pool, std::uint64_t physicalMemory);
  ~TParallelWriter() override;

  // 32 chunks per whole 128 MiB of physical memory, counting 2 MiB extra; at least 32.
  static LONG QueueLimit(std::uint64_t physicalMemory);
  // The host's physical memory.
  static std::uint64_t PhysicalMemory();

  // Starts the thread unless it runs.
  void Start();
  // Called by the owner's thread; waits while the queue is full. False, with the chunk
  // destroyed, when the writer has failed on the chunk's file.
  bool Enqueue(TWriteChunk* chunk);

  TBlockPool& Pool() const { return m_pool; }
  LONG Limit() const { return m_limit; }
  int Queued() const;

 protected:
  DWORD Run() override;

 private:
  bool IsRunning() const { return (Flags() & kRunning) != 0; }
  using Guard = CriticalSectionGuard;
  TWriteChunk* TakeFirst();
  void Written(TWriteChunk* chunk);
  void Failed(TWriteChunk* chunk);

  TBlockPool& m_pool;
  mutable CRITICAL_SECTION m_lock;
  TItemList m_queue{true};
  int m_queued = 0;
  HANDLE m_work = nullptr;
  bool m_workFlag = false;
  HANDLE m_room = nullptr;
  bool m_roomFlag = true;
  LONG m_limit;
  std::atomic<bool> m_stop{false};
};
