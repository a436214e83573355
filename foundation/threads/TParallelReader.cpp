/*
 * Runs the read-ahead cache. Entries from a fixed heap move between three locked lists: pending
 * requests, ready blocks and free entries. Request appends to the pending list and sets a
 * manual-reset event, and Run performs one read per wake through ProcessOne, holding one gate
 * count and the file's lock, then puts the block on the ready list. Lookup serves reads from ready
 * entries and requeues a consumed whole-page hit as the next block. Withdraw and ClearAll take the
 * whole gate, so no background read is running while they empty lists.
 */
#include "foundation/threads/TParallelReader.h"

#include "foundation/errors/TException.h"
#include "foundation/files/TFile.h"
#include "platform/kernel/FileIo.h"
#include "platform/kernel/TickCount.h"

#include <cstring>
#include <new>

namespace {

// Tick counts wrap at 32 bits; a difference read as signed orders them across the wrap.
bool HasPassed(DWORD now, DWORD expiry) { return TickCountPassed(now, expiry); }

// Works in 64 bits so position + length cannot wrap; an entry at 0x1000 of length 0x2000 contains
// a request at 0x2000 of length 0x1000, both ending at 0x3000.
bool Contains(const TReadEntry& entry, DWORD position, LONG length) {
  std::int64_t begin = entry.position;
  std::int64_t end = begin + entry.length;
  return position >= begin && std::int64_t{position} + length <= end;
}

}  // namespace

// --- entries ------------------------------------------------------------------------------

TFixedHeap& ParallelReaderHeap() {
  // Made on first call and never deleted, so the heap stays usable for entries freed at exit.
  static TFixedHeap* heap =
      new TFixedHeap(sizeof(TReadEntry), TMemoryHeap::kLocking, "ParallelReaderHeap");
  return *heap;
}

void* TReadEntry::operator new(std::size_t bytes) noexcept {
  // A size larger than the heap's fixed block size cannot be served and gets null.
  if (bytes > ParallelReaderHeap().BlockSize()) return nullptr;
  try {
    return ParallelReaderHeap().Allocate();
  } catch (...) {
    // The reader never raises: without an entry the owner simply reads for itself.
    return nullptr;
  }
}

void TReadEntry::operator delete(void* block) noexcept { TFixedHeap::Free(block); }

TReadEntry::~TReadEntry() { ReleaseBuffer(); }

// The buffer is kept unless releaseBuffer, so a reused entry with a buffer of the right size needs
// no new block.
void TReadEntry::Reset(bool releaseBuffer) {
  file = nullptr;
  length = 0;
  position = 0;
  expiry = 0;
  tag = 0;
  state = kReset;
  keep = false;
  lifetime = kDefaultLifetime;
  if (releaseBuffer) ReleaseBuffer();
}

// --- the reader ---------------------------------------------------------------------------

TParallelReader::TParallelReader(TBlockPool& pool)
    : TThreadObject("TParallelReader"), m_pool(pool) {
  InitializeCriticalSection(&m_mainLock);
  InitializeCriticalSection(&m_readyLock);
  InitializeCriticalSection(&m_pendingLock);
  InitializeCriticalSection(&m_freeLock);
  // Manual reset: the event stays set until ProcessOne finds the pending list empty, so Run goes
  // round once per pending entry.
  m_work = CreateEventA(nullptr, TRUE, FALSE, nullptr);
}

TParallelReader::~TParallelReader() {
  // Set before the event, so Run, once woken, sees it and leaves its loop.
  m_stop = true;
  SetEvent(m_work);
  // The thread must be gone before the lists, locks and handles it uses.
  Wait(INFINITE);
  CloseHandle(m_work);
  m_ready.Clear();
  m_pending.Clear();
  m_free.Clear();
  DeleteCriticalSection(&m_freeLock);
  DeleteCriticalSection(&m_pendingLock);
  DeleteCriticalSection(&m_readyLock);
  DeleteCriticalSection(&m_mainLock);
}

void TParallelReader::SignalWork() {
  // The flag skips SetEvent while the event is already set; ProcessOne clears the flag and the
  // event together under m_pendingLock.
  if (!m_workFlag.exchange(true)) SetEvent(m_work);
}

void TParallelReader::Register() {
  Guard guard(&m_mainLock);
  // The thread starts, at highest priority, only when the first user arrives and it is not
  // running.
  if (m_users == 0 && !IsRunning()) Start(THREAD_PRIORITY_HIGHEST, false, 0);
  ++m_users;
}

void TParallelReader::Unregister() {
  Guard guard(&m_mainLock);
  // The last user leaving empties every list; an Unregister with no users does nothing.
  if (m_users > 0 && --m_users == 0) ClearAll();
}

void TParallelReader::ClearAll() {
  // Takes both counts of the gate (made with 2), so no ProcessOne is between its Take and Give.
  TakeAll(m_gate);
  for (auto [list, lock] : {std::pair{&m_ready, &m_readyLock}, std::pair{&m_pending, &m_pendingLock},
                            std::pair{&m_free, &m_freeLock}}) {
    Guard guard(lock);
    list->Clear();
  }
  GiveAll(m_gate);
}

void TParallelReader::Withdraw(TFile* file) {
  TakeAll(m_gate);
  for (auto [list, lock] : {std::pair{&m_pending, &m_pendingLock}, std::pair{&m_ready, &m_readyLock}}) {
    Guard guard(lock);
    TRootObject* item = list->First();
    while (item != nullptr) {
      // The next link is read first, because Recycle prepends the entry to the free list and
      // changes its links.
      TRootObject* next = item->Next();
      auto* entry = static_cast<TReadEntry*>(item);
      if (file == nullptr || entry->file == file) {
        list->Remove(entry);
        Recycle(entry);
      }
      item = next;
    }
  }
  GiveAll(m_gate);
}

void TParallelReader::Recycle(TReadEntry* entry) {
  Guard guard(&m_freeLock);
  // Reset(true) gives the buffer back, so entries on the free list hold no block.
  entry->Reset(true);
  m_free.Prepend(entry);
}

void TParallelReader::Request(TReadEntry* entry, TFile* file, DWORD position, LONG length,
                              DWORD tag, DWORD lifetime) {
  // Every field is set before the entry is published on the pending list, where the thread may
  // take it at once.
  entry->file = file;
  entry->length = length;
  entry->position = position;
  entry->state = TReadEntry::kPending;
  entry->lifetime = lifetime;
  entry->tag = tag;
  // Signalled under the lock that the thread resets under when it finds nothing.
  Guard guard(&m_pendingLock);
  m_pending.Append(entry);
  SignalWork();
}

void TParallelReader::MakeReady(TReadEntry* entry, bool isShort, DWORD tag, DWORD lifetime) {
  Guard guard(&m_readyLock);
  entry->state = TReadEntry::kReady;
  entry->keep = isShort;
  entry->lifetime = lifetime;
  // Prepending keeps m_ready newest first, so Last() is the least recently added; expiry is now
  // plus lifetime, e.g. tick 1000 with the 2000 default expires at 3000.
  entry->expiry = GetTickCount() + lifetime;
  entry->tag = tag;
  m_ready.Prepend(entry);
}

void TParallelReader::StoreCopy(TReadEntry* entry, TFile* file, const void* data, DWORD position,
                                LONG length, DWORD bufferSize, bool isShort, DWORD tag,
                                DWORD lifetime) {
  // The buffer is replaced only when missing or of another size than bufferSize.
  if (entry->buffer.size != bufferSize || entry->buffer.address == nullptr) {
    entry->ReleaseBuffer();
    entry->buffer = m_pool.GetBlock(bufferSize, false, TBlockPool::kAllocate);
  }
  // With no buffer, or data too long for it, such as 0x3000 bytes into a 0x2000 buffer, the entry
  // is recycled and nothing is cached.
  if (entry->buffer.address == nullptr || length < 0 || static_cast<DWORD>(length) > entry->buffer.size) {
    Recycle(entry);
    return;
  }
  std::memcpy(entry->buffer.address, data, static_cast<std::size_t>(length));
  entry->length = length;
  entry->file = file;
  entry->position = position;
  MakeReady(entry, isShort, tag, lifetime);
}

TReadEntry* TParallelReader::GetEntry(DWORD bufferSize) {
  // Order of sources: a spare pool block, else an expired ready entry; then a free entry or a new
  // one to carry the block.
  TBlock spare = m_pool.GetBlock(bufferSize, false, TBlockPool::kSpareOnly);
  if (spare.address == nullptr) {
    Guard guard(&m_readyLock);
    auto* oldest = static_cast<TReadEntry*>(m_ready.Last());
    // Only the least recently added ready entry is considered, and only once its expiry has
    // passed.
    if (oldest != nullptr && HasPassed(GetTickCount(), oldest->expiry)) {
      m_ready.Remove(oldest);
      // Its buffer is kept when it already has bufferSize, so it can be refilled without a new
      // block.
      oldest->Reset(oldest->buffer.size != bufferSize);
      return oldest;
    }
  }
  TReadEntry* entry = nullptr;
  {
    Guard guard(&m_freeLock);
    entry = static_cast<TReadEntry*>(m_free.First());
    if (entry != nullptr) m_free.Remove(entry);
  }
  // operator new gives null instead of raising when the heap is full.
  if (entry == nullptr) entry = new TReadEntry(m_pool);
  if (entry == nullptr) {
    // With no entry to carry it, the spare block goes back to the pool.
    m_pool.PutBlock(spare);
    return nullptr;
  }
  if (spare.address != nullptr) {
    // The spare block is recorded with its class size, so that it goes back to its class
    // when the entry changes its buffer.
    entry->ReleaseBuffer();
    entry->buffer = spare;
  }
  return entry;
}

bool TParallelReader::Lookup(TFile* file, void* buffer, TBlock* callerBlock, DWORD position,
                             LONG length, bool backward, bool consume, LONG gap, DWORD tag,
                             DWORD lifetime) {
  {
    Guard guard(&m_readyLock);
    TReadEntry* hit = nullptr;
    // Searched from the least recently added end; the first entry of the same file and tag holding
    // the whole range wins.
    for (TRootObject* item = m_ready.Last(); item != nullptr; item = item->Previous()) {
      auto* entry = static_cast<TReadEntry*>(item);
      if (entry->file == file && entry->tag == tag && Contains(*entry, position, length)) {
        hit = entry;
        break;
      }
    }
    if (hit != nullptr) {
      bool exact = position == hit->position && length == hit->length;
      // Blocks are swapped only for an exact, consuming hit with a caller block of the same size:
      // the caller gets the filled block and the entry takes the caller's.
      if (consume && exact && callerBlock != nullptr && callerBlock->size == hit->buffer.size) {
        std::swap(*callerBlock, hit->buffer);
      } else {
        // The offset is position minus the entry's start: an entry at 0x1000 serving position
        // 0x1800 copies from byte 0x800.
        std::memcpy(buffer, static_cast<const BYTE*>(hit->buffer.address) + (position - hit->position),
                    static_cast<std::size_t>(length));
      }
      // A kept entry from a short read stays cached even when consumed, and like a non-consuming
      // hit it gets a new expiry.
      if (consume && !hit->keep) {
        m_ready.Remove(hit);
        // A read-ahead follows only when the hit starts at position and length is a whole number
        // of pages.
        if (position == hit->position && length % static_cast<LONG>(GetPageSize()) == 0) {
          // Forward, position 0x10000 and length 0x4000 with gap 0 give 0x14000; backward they
          // give 0xC000. The gap moves the next start back toward this block.
          std::int64_t next = backward ? std::int64_t{position} - length + gap
                                       : std::int64_t{position} + length - gap;
          // A start below zero or above 0x7FFFFFFF, which ProcessOne seeks to as a LONG, drops the
          // read-ahead and recycles the entry.
          if (next >= 0 && next <= 0x7FFFFFFF) {
            Request(hit, file, static_cast<DWORD>(next), length, tag, lifetime);
            return true;
          }
        }
        Recycle(hit);
      } else {
        hit->expiry = GetTickCount() + lifetime;
      }
      return true;
    }
  }
  // A read-ahead of this very position that has not been performed is dropped: the caller
  // reads it now.
  Guard guard(&m_pendingLock);
  // Searched from the newest end; only the first entry with the same file and start is dropped.
  for (TRootObject* item = m_pending.Last(); item != nullptr; item = item->Previous()) {
    auto* entry = static_cast<TReadEntry*>(item);
    if (entry->file == file && entry->position == position) {
      m_pending.Remove(entry);
      Recycle(entry);
      break;
    }
  }
  return false;
}

bool TParallelReader::ProcessOne(bool resetWhenIdle) {
  // One gate count is held across the whole read, so TakeAll in Withdraw or ClearAll waits for it
  // to end.
  m_gate.Take();
  TReadEntry* entry = nullptr;
  {
    Guard guard(&m_pendingLock);
    entry = static_cast<TReadEntry*>(m_pending.First());
    if (entry != nullptr) {
      m_pending.Remove(entry);
    } else if (resetWhenIdle) {
      // Reset under the lock that Request appends under, so that no request is missed.
      m_workFlag = false;
      ResetEvent(m_work);
    }
  }
  if (entry != nullptr) {
    TFile* file = entry->file;
    // The file's own lock, when it has one, keeps its other holders out while the position is
    // moved and put back.
    CRITICAL_SECTION* fileLock = file->Lock();
    if (fileLock != nullptr) EnterCriticalSection(fileLock);
    if (entry->state == TReadEntry::kPending) {
      // A buffer whose size is not exactly the requested length is replaced by a pool block of
      // that length.
      if (entry->buffer.size != static_cast<DWORD>(entry->length) || entry->buffer.address == nullptr) {
        entry->ReleaseBuffer();
        entry->buffer = m_pool.GetBlock(static_cast<DWORD>(entry->length), false, TBlockPool::kAllocate);
      }
      if (entry->buffer.address == nullptr) {
        Recycle(entry);
      } else {
        // The owner's position is put back: it reads on from where it was.
        LONG ownerPosition = file->Position();
        LONG requested = entry->length;
        // read stays -1 when the seek fails, so a failed seek and an empty read both recycle the
        // entry.
        LONG read = -1;
        if (file->Seek(static_cast<LONG>(entry->position), 0, false) != -1) {
          file->Read(entry->buffer.address, requested, false, &read, 0);
        }
        file->Seek(ownerPosition, 0, false);
        if (read <= 0) {
          Recycle(entry);
        } else {
          entry->length = read;
          // A short read, e.g. 0x1000 of 0x4000 bytes near the end of file, marks the entry keep,
          // and length becomes the bytes read.
          MakeReady(entry, read < requested, entry->tag, entry->lifetime);
        }
      }
    } else {
      Recycle(entry);
    }
    if (fileLock != nullptr) LeaveCriticalSection(fileLock);
  }
  m_gate.Give();
  return entry != nullptr;
}

DWORD TParallelReader::Run() {
  while (!m_stop) {
    WaitForSingleObject(m_work, INFINITE);
    if (m_stop) break;
    // One read per wake; the event stays set while entries wait, so the loop returns at once.
    ProcessOne(true);
  }
  return 0;
}

int TParallelReader::Count(const TItemList& list, CRITICAL_SECTION* lock) {
  Guard guard(lock);
  int n = 0;
  for (TRootObject* item = list.First(); item != nullptr; item = item->Next()) ++n;
  return n;
}

int TParallelReader::Users() const {
  Guard guard(&m_mainLock);
  return m_users;
}
int TParallelReader::ReadyCount() const { return Count(m_ready, &m_readyLock); }
int TParallelReader::PendingCount() const { return Count(m_pending, &m_pendingLock); }
int TParallelReader::FreeCount() const { return Count(m_free, &m_freeLock); }

// Matches on file and start only; tag and length are not compared.
bool TParallelReader::IsReady(TFile* file, DWORD position) const {
  Guard guard(&m_readyLock);
  for (TRootObject* item = m_ready.First(); item != nullptr; item = item->Next()) {
    auto* entry = static_cast<TReadEntry*>(item);
    if (entry->file == file && entry->position == position) return true;
  }
  return false;
}
