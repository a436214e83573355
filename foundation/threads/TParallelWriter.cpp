/*
 * Moves file data to disk on a writer thread. Owners fill 64 KiB pool chunks and Enqueue them, and
 * Run takes them in order through TakeFirst and writes each through its owner's file. One critical
 * section guards the queue, its count and two manual-reset events with their flags. m_work is set
 * while chunks wait and m_room while the count is under the limit, so Enqueue blocks when the
 * queue is full. A write that raises makes Failed drop the file's queued chunks and mark the file
 * failed.
 */
#include "foundation/threads/TParallelWriter.h"

#include "foundation/errors/TException.h"
#include "foundation/files/TFile.h"
#include "platform/kernel/MemoryStatus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// memcpy with non-temporal stores for the aligned middle.
void StreamCopy(BYTE* to, const BYTE* from, std::size_t count) {
#if defined(__SSE2__)
  constexpr std::size_t kLine = 64;
  // Bytes up to the destination's next 64-byte boundary: an address ending in 0x28 gives head 24,
  // and an aligned one gives 0.
  std::size_t head = (kLine - reinterpret_cast<std::uintptr_t>(to) % kLine) % kLine;
  // A copy too short to hold one full aligned line after the head goes through memcpy.
  if (count < head + kLine) {
    std::memcpy(to, from, count);
    return;
  }
  std::memcpy(to, from, head);
  to += head;
  from += head;
  count -= head;
  // The destination is now 64-byte aligned, as stream stores need; the source may not be, hence
  // unaligned loads.
  auto* out = reinterpret_cast<__m128i*>(to);
  const auto* in = reinterpret_cast<const __m128i*>(from);
  std::size_t lines = count / kLine;
  for (std::size_t i = 0; i < lines; ++i, out += 4, in += 4) {
    __m128i a = _mm_loadu_si128(in);
    __m128i b = _mm_loadu_si128(in + 1);
    __m128i c = _mm_loadu_si128(in + 2);
    __m128i d = _mm_loadu_si128(in + 3);
    _mm_stream_si128(out, a);
    _mm_stream_si128(out + 1, b);
    _mm_stream_si128(out + 2, c);
    _mm_stream_si128(out + 3, d);
  }
  // Streaming stores are weakly ordered; the writer thread must see them before the chunk.
  _mm_sfence();
  std::memcpy(to + lines * kLine, from + lines * kLine, count % kLine);
#else
  std::memcpy(to, from, count);
#endif
}

}  // namespace

// --- chunks -------------------------------------------------------------------------------

TWriteChunk::TWriteChunk(TBlockPool& pool, TFile* owner)
    : m_pool(pool), m_owner(owner), m_buffer(pool.GetBlock(kSize, true, TBlockPool::kAllocate)) {}

TWriteChunk::~TWriteChunk() { m_pool.PutBlock(m_buffer); }

DWORD TWriteChunk::Append(const void* data, DWORD count, bool streaming) {
  // Copies at most Room(): 100 bytes into a chunk with 40 left copies 40 and returns 40, leaving
  // the rest for the next chunk.
  DWORD take = std::min(count, Room());
  BYTE* to = Data() + m_fill;
  if (streaming) {
    StreamCopy(to, static_cast<const BYTE*>(data), take);
  } else {
    std::memcpy(to, data, take);
  }
  m_fill += take;
  return take;
}

// --- the writer ---------------------------------------------------------------------------

LONG TParallelWriter::QueueLimit(std::uint64_t physicalMemory) {
  // Whole 128 MiB units of memory plus 2 MiB, times 32: 8 GiB gives 64 units and 2048 chunks,
  // while 100 MiB or a zero reading gives 0 and is raised to 32.
  std::uint64_t limit = ((physicalMemory + 0x200000) >> 27) << 5;
  if (limit < 32) limit = 32;
  return limit > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(limit);
}

std::uint64_t TParallelWriter::PhysicalMemory() {
  MEMORYSTATUSEX status;
  return GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

TParallelWriter::TParallelWriter(TBlockPool& pool, std::uint64_t physicalMemory)
    : TThreadObject("TParallelWriter"), m_pool(pool), m_limit(QueueLimit(physicalMemory)) {
  InitializeCriticalSection(&m_lock);
  m_work = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // m_room starts set because the empty queue has room, and m_work starts clear.
  m_room = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

TParallelWriter::~TParallelWriter() {
  m_stop = true;
  {
    // Both events are set under the lock together with their flags, so the thread and any owner
    // blocked in Enqueue wake and find m_stop.
    Guard guard(&m_lock);
    m_workFlag = true;
    SetEvent(m_work);
    // An owner still waiting for room is let through; it finds the writer gone.
    m_roomFlag = true;
    SetEvent(m_room);
  }
  Wait(INFINITE);
  CloseHandle(m_work);
  CloseHandle(m_room);
  m_queue.Clear();
  DeleteCriticalSection(&m_lock);
}

void TParallelWriter::Start() {
  if (!IsRunning()) TThreadObject::Start(0, false, 0);
}

int TParallelWriter::Queued() const {
  Guard guard(&m_lock);
  return m_queued;
}

bool TParallelWriter::Enqueue(TWriteChunk* chunk) {
  // The wait happens before the lock is taken, so a blocked owner does not hold the writer thread
  // off.
  WaitForSingleObject(m_room, INFINITE);
  TFile* file = chunk->Owner();
  Guard guard(&m_lock);
  // A negative PendingChunks() refuses the chunk: it is destroyed and false returned.
  if (file->PendingChunks() < 0) {
    chunk->Destroy();
    return false;
  }
  m_queue.Append(chunk);
  // The flags spare the event calls that would change nothing.
  if (++m_queued >= m_limit && m_roomFlag) {
    m_roomFlag = false;
    ResetEvent(m_room);
  }
  if (!m_workFlag) {
    m_workFlag = true;
    SetEvent(m_work);
  }
  file->MarkWriterBusy();
  return true;
}

TWriteChunk* TParallelWriter::TakeFirst() {
  Guard guard(&m_lock);
  auto* chunk = static_cast<TWriteChunk*>(m_queue.First());
  if (chunk != nullptr) {
    m_queue.Remove(chunk);
    --m_queued;
  } else if (m_workFlag) {
    m_workFlag = false;
    ResetEvent(m_work);
  }
  // Room reopens as soon as the count falls below the limit, releasing any owner blocked in
  // Enqueue.
  if (m_queued < m_limit && !m_roomFlag) {
    m_roomFlag = true;
    SetEvent(m_room);
  }
  return chunk;
}

void TParallelWriter::Written(TWriteChunk* chunk) {
  Guard guard(&m_lock);
  // ChunkWritten runs under the queue lock, the same lock Enqueue holds while it marks the file
  // busy.
  chunk->Owner()->ChunkWritten();
}

void TParallelWriter::Failed(TWriteChunk* chunk) {
  TFile* file = chunk->Owner();
  Guard guard(&m_lock);
  TRootObject* item = m_queue.First();
  while (item != nullptr) {
    TRootObject* next = item->Next();
    auto* queued = static_cast<TWriteChunk*>(item);
    // Every queued chunk of the failing file is destroyed and uncounted, which may reopen room for
    // blocked owners.
    if (queued->Owner() == file) {
      m_queue.RemoveAndDestroy(queued);
      --m_queued;
    }
    item = next;
  }
  if (m_queued < m_limit && !m_roomFlag) {
    m_roomFlag = true;
    SetEvent(m_room);
  }
  file->MarkWriterFailed();
}

DWORD TParallelWriter::Run() {
  while (!m_stop) {
    WaitForSingleObject(m_work, INFINITE);
    if (m_stop) break;
    // Drains the queue before waiting again; TakeFirst gives null and clears m_work once the queue
    // is empty.
    while (TWriteChunk* chunk = TakeFirst()) {
      try {
        // Only AException is caught; after Written or Failed the chunk is destroyed and its block
        // goes back to the pool.
        chunk->Owner()->Write(chunk->Data(), static_cast<LONG>(chunk->Fill()), false);
        Written(chunk);
      } catch (const AException&) {
        Failed(chunk);
      }
      chunk->Destroy();
    }
  }
  return 0;
}
