// TParallelReader: the process's read-ahead cache. Files opened with ReadAhead register with
// it; after a read it fetches the next block on its own thread, keeps recently read blocks
// for a while and serves later reads of the same ranges from memory.
#pragma once

#include "foundation/containers/TItemList.h"
#include "foundation/containers/TRootObject.h"
#include "foundation/memory/TFixedHeap.h"
#include "foundation/threads/TBlockPool.h"
#include "foundation/threads/TGate.h"
#include "foundation/threads/TThreadObject.h"
#include "platform/kernel/CriticalSection.h"

#include <atomic>

class TFile;

// One cached or requested block of a file.
class TReadEntry : public TRootObject {
 public:
  static constexpr DWORD kDefaultLifetime = 2000;
  enum State : DWORD { kReset = 0, kPending = 1, kReady = 2 };

  explicit TReadEntry(TBlockPool& pool) : pool(&pool) {}
  ~TReadEntry() override;

  // Entries live in the "ParallelReaderHeap" heap. Null when it has no room.
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  // Clears everything but the buffer, which goes back to the pool with releaseBuffer.
  void Reset(bool releaseBuffer);
  void ReleaseBuffer() { pool->PutBlock(buffer); }

  TBlockPool* pool;
  TFile* file = nullptr;
  TBlock buffer;  // buffer.size 0 when unknown
  LONG length = 0;
  DWORD position = 0;
  DWORD expiry = 0;
  DWORD lifetime = kDefaultLifetime;
  DWORD tag = 0;
  DWORD state = kReset;
  bool keep = false;  // filled by a short read: a consuming read leaves it in place
};

// The heap of read entries, made with the entry's size as its block size.
TFixedHeap& ParallelReaderHeap();

class TParallelReader : public TThreadObject {
 public:
  explicit TParallelReader(TBlockPool& pool);
  ~TParallelReader() override;

  void Register();
  void Unregister();

  // Serves [position, position + length) of `file` from the cache into `buffer`. With
  // `callerBlock` (a pool block holding `buffer`) an exact consuming hit exchanges blocks
  // instead of copying. A consuming hit of a whole page-multiple block queues the next one.
  bool Lookup(TFile* file, void* buffer, TBlock* callerBlock, DWORD position, LONG length,
              bool backward, bool consume, LONG gap, DWORD tag, DWORD lifetime);
  TReadEntry* GetEntry(DWORD bufferSize);
  void Request(TReadEntry* entry, TFile* file, DWORD position, LONG length, DWORD tag,
               DWORD lifetime);
  void StoreCopy(TReadEntry* entry, TFile* file, const void* data, DWORD position, LONG length,
                 DWORD bufferSize, bool isShort, DWORD tag, DWORD lifetime);
  void Recycle(TReadEntry* entry);
  // Every pending and ready entry of `file` (of every file with null) goes to the free list,
  // once no background read is in progress.
  void Withdraw(TFile* file);
  void ClearAll();
  // Performs the oldest pending read; false when there was none.
  bool ProcessOne(bool resetWhenIdle);

  // For tests.
  int Users() const;
  int ReadyCount() const;
  int PendingCount() const;
  int FreeCount() const;
  bool IsReady(TFile* file, DWORD position) const;

 protected:
  DWORD Run() override;

 private:
  bool IsRunning() const { return (Flags() & kRunning) != 0; }
  using Guard = CriticalSectionGuard;
  void MakeReady(TReadEntry* entry, bool isShort, DWORD tag, DWORD lifetime);
  void SignalWork();
  static int Count(const TItemList& list, CRITICAL_SECTION* lock);

  TBlockPool& m_pool;
  mutable CRITICAL_SECTION m_mainLock;
  mutable CRITICAL_SECTION m_readyLock;
  mutable CRITICAL_SECTION m_pendingLock;
  mutable CRITICAL_SECTION m_freeLock;
  TItemList m_ready{true};    // newest first
  TItemList m_pending{true};  // oldest first
  TItemList m_free{true};
  HANDLE m_work = nullptr;
  std::atomic<bool> m_workFlag{false};
  TGate m_gate{2};
  int m_users = 0;
  std::atomic<bool> m_stop{false};
};
