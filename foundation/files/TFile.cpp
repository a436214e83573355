/*
 * Opens, reads, writes and closes files through either the platform's file calls or its multimedia
 * I/O, plus path helpers for existence, attributes, deletion and temporary names. Open fills in
 * default flags, makes the optional lock, read-ahead entry and writer-idle event, then creates the
 * handle. Close flushes, releases those resources, deletes the file or sets its read-only bit as
 * flagged, announces the close, and may reopen the file to set it to its tracked logical size.
 * Reads can be served from, or passed on to, the system parallel reader. Buffered writes gather in
 * chunks, which go to the parallel writer or are written at once.
 */
#include "foundation/files/TFile.h"

#include "foundation/errors/OutOfMemory.h"
#include "foundation/errors/TException.h"
#include "foundation/files/TBroadcaster.h"
#include "foundation/text/TNarrowString.h"
#include "foundation/threads/ParallelSystem.h"
#include "foundation/threads/TParallelReader.h"
#include "foundation/threads/TParallelWriter.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/FileIo.h"
#include "platform/kernel/Interlocked.h"
#include "platform/kernel/Synchronization.h"
#include "platform/kernel/MultimediaIo.h"
#include "platform/kernel/ThreadLocal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

// How often a new temporary name is tried when another process takes the one chosen.
constexpr int kTemporaryAttempts = 100;
// Upper bound on the numbers MakeTempFileName appends before it gives up with
// kMsgInvalidDirectory.
constexpr int kTemporaryNameLimit = 65536;

LONG LastError() { return static_cast<LONG>(GetLastError()); }

// OpenRead with OpenWrite gives the same access as OpenReadWrite; Open has already added
// OpenReadWrite when no access flag was given.
DWORD Access(DWORD flags) {
  DWORD access = 0;
  if (flags & OpenRead) access |= GENERIC_READ;
  if (flags & OpenWrite) access |= GENERIC_WRITE;
  if (flags & OpenReadWrite) access |= GENERIC_READ | GENERIC_WRITE;
  return access;
}

DWORD Sharing(DWORD flags) {
  DWORD share = 0;
  if (flags & ShareRead) share |= FILE_SHARE_READ;
  if (flags & ShareWrite) share |= FILE_SHARE_WRITE;
  if (flags & ShareReadWrite) share |= FILE_SHARE_READ | FILE_SHARE_WRITE;
  return share;
}

DWORD PlatformFlags(DWORD flags) {
  DWORD out = 0;
  if (flags & DeleteOnClose) out |= FILE_FLAG_DELETE_ON_CLOSE;
  if (flags & TemporaryAttr) out |= FILE_ATTRIBUTE_TEMPORARY;
  if (flags & HiddenAttr) out |= FILE_ATTRIBUTE_HIDDEN;
  if (flags & WriteThrough) out |= FILE_FLAG_WRITE_THROUGH;
  if (flags & RandomAccess) out |= FILE_FLAG_RANDOM_ACCESS;
  if (flags & SequentialScan) out |= FILE_FLAG_SEQUENTIAL_SCAN;
  if (flags & Overlapped) out |= FILE_FLAG_OVERLAPPED;
  if (flags & NoBuffering) out |= FILE_FLAG_NO_BUFFERING;
  return out;
}

// The share flags are tested in order, so when several are set the first of ShareRead, ShareWrite
// and ShareReadWrite decides; with none of them (ShareNone) the file is opened exclusive.
DWORD MmioFlags(DWORD flags) {
  DWORD out = 0;
  if (flags & OpenCreate) out |= MMIO_CREATE;
  if (flags & ShareRead) {
    out |= MMIO_DENYWRITE;
  } else if (flags & ShareWrite) {
    out |= MMIO_DENYREAD;
  } else if (flags & ShareReadWrite) {
    out |= MMIO_DENYNONE;
  } else {
    out |= MMIO_EXCLUSIVE;
  }
  if (flags & OpenWrite) out |= MMIO_WRITE;
  if (flags & OpenReadWrite) out |= MMIO_READWRITE;
  // Without NoBuffering, the multimedia layer is asked to allocate its own buffer.
  if (!(flags & NoBuffering)) out |= MMIO_ALLOCBUF;
  return out;
}

// Example with a 4096-byte page: 1 gives 4096, 4096 stays 4096, and 4097 gives 8192. The
// arithmetic is done in 64 bits and capped at INT_MAX, so a count near the top cannot overflow.
LONG RoundUpToPage(LONG count) {
  std::int64_t page = GetPageSize();
  std::int64_t rounded = (count + page - 1) / page * page;
  return rounded > INT_MAX ? INT_MAX : static_cast<LONG>(rounded);
}

struct AttributePair {
  LONG foundation;
  DWORD platform;
};
// Used in both directions by GetAttributes and SetAttributes; any attribute outside these pairs is
// dropped either way.
constexpr AttributePair kAttributes[] = {
    {FileAttrNormal, FILE_ATTRIBUTE_NORMAL},       {FileAttrReadOnly, FILE_ATTRIBUTE_READONLY},
    {FileAttrHidden, FILE_ATTRIBUTE_HIDDEN},       {FileAttrSystem, FILE_ATTRIBUTE_SYSTEM},
    {FileAttrDirectory, FILE_ATTRIBUTE_DIRECTORY}, {FileAttrArchive, FILE_ATTRIBUTE_ARCHIVE},
};

// Holds the file's lock, when it has one, for the span of a call. The background reader
// seeks and reads a ReadAhead file under that lock, so the owner's own calls that move the
// position take it too.
using FileLockGuard = CriticalSectionGuard;

}  // namespace

void TFile::LockDeleter::operator()(CRITICAL_SECTION* section) const {
  DeleteCriticalSection(section);
  delete section;
}

TFile::TFile(const TPath& path, DWORD flags) { Open(path, flags); }

TFile::~TFile() { Close(); }

void TFile::RaiseWithPath(UINT id, LONG code) const { RaiseMessage(id, m_path.Text(), code); }

// Frees everything Open made except the handle. Each pointer is cleared, so a second call does
// nothing more. The idle flag goes back to true, which matches an event created signalled.
void TFile::ReleaseResources() {
  m_lock.reset();
  TRootObject::Destroy(m_chunk);
  m_chunk = nullptr;
  TRootObject::Destroy(m_readerEntry);
  m_readerEntry = nullptr;
  if (m_writerIdle != nullptr) CloseHandle(m_writerIdle);
  m_writerIdle = nullptr;
  m_writerIdleFlag = true;
}

LONG TFile::Position() const {
  FileLockGuard guard(m_lock.get());
  return m_position;
}

// A compare-exchange of 0 with 0 is an atomic read: it never changes the value.
LONG TFile::PendingChunks() const { return InterlockedCompareExchange(&m_pending, 0, 0); }

void TFile::SetPendingChunks(LONG count) { InterlockedExchange(&m_pending, count); }

void TFile::SetWriterIdle(bool idle) {
  // Only a WriteBehind file has the signal; a chunk written for any other file leaves the
  // object alone once its count has dropped.
  if (m_writerIdle == nullptr || m_writerIdleFlag == idle) return;
  // The flag mirrors the event, so the event is set or reset only when its state actually changes.
  m_writerIdleFlag = idle;
  if (idle) {
    SetEvent(m_writerIdle);
  } else {
    ResetEvent(m_writerIdle);
  }
}

// Called for each chunk handed to the writer; ChunkWritten undoes it and signals idle when the
// count returns to 0.
void TFile::MarkWriterBusy() {
  SetWriterIdle(false);
  InterlockedIncrement(&m_pending);
}

void TFile::ChunkWritten() {
  if (InterlockedDecrement(&m_pending) == 0) SetWriterIdle(true);
}

void TFile::MarkWriterFailed() {
  // -1 marks a failure: a count below 0 makes WriteBuffered and FlushWrites raise the disk-full
  // message, and setting the event frees any FlushWrites waiting on it.
  InterlockedExchange(&m_pending, -1);
  SetWriterIdle(true);
}

bool TFile::Open(const TPath& path, DWORD flags) {
  if (IsOpen()) Close();
  ReleaseResources();
  m_handle = nullptr;
  m_position = 0;
  SetPendingChunks(0);
  // With no access flag the file opens for reading and writing; with no share flag, others may
  // still read it.
  if (!(flags & (OpenNoAccess | OpenRead | OpenWrite | OpenReadWrite))) flags |= OpenReadWrite;
  if (!(flags & (ShareRead | ShareWrite | ShareReadWrite | ShareNone))) flags |= ShareRead;
  // ReadAhead forces Locked, because the background reader seeks and reads the handle under that
  // lock.
  if (flags & ReadAhead) flags |= Locked;
  if (flags & CreateTemp) flags |= OpenCreate;
  // A multimedia file gets no FILE_FLAG_DELETE_ON_CLOSE, so Close deletes it by path after closing
  // (DeleteAtClose) instead.
  if ((flags & UseMmio) && (flags & DeleteOnClose)) flags = (flags & ~DeleteOnClose) | DeleteAtClose;
  m_flags = flags;
  m_path = path;

  try {
    if (flags & Locked) {
      m_lock.reset(new CRITICAL_SECTION);
      InitializeCriticalSection(m_lock.get());
    }
    // The reader entry is made only while the system block pool exists.
    if ((flags & ReaderEntry) && SystemBlockPool() != nullptr) {
      m_readerEntry = new TReadEntry(*SystemBlockPool());
      if (m_readerEntry == nullptr) RaiseOutOfMemory();
    }
    // Manual-reset and created signalled, so a file with no chunks pending counts as idle.
    if (flags & WriteBehind) m_writerIdle = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    // The read-only bit is cleared here so that the open can write; Close sets it again.
    if ((flags & OverrideReadOnly) && Exists(path, ExistsFile)) {
      LONG bits = GetAttributes(path);
      if (bits >= 0 && (bits & FileAttrReadOnly)) SetAttributes(path, bits & ~FileAttrReadOnly, true);
    }
    // Only CreateTemp loops. Each attempt picks a new name, and CREATE_NEW fails with EEXIST when
    // another process has taken it, so up to 100 names are tried. Any other outcome leaves after
    // the first attempt.
    for (int attempt = 0; attempt < kTemporaryAttempts && m_handle == nullptr; ++attempt) {
      if (flags & CreateTemp) m_path = MakeTempFileName(path.Chars(), nullptr, nullptr);
      TNarrowString narrow(m_path.Text());
      if (flags & UseMmio) {
        m_handle = mmioOpenA(narrow.c_str(), nullptr, MmioFlags(flags));
      } else {
        // A temporary name is taken only if nobody has taken it since it was chosen.
        DWORD disposition = (flags & CreateTemp) ? CREATE_NEW
                            : (flags & OpenCreate) ? CREATE_ALWAYS
                                                   : OPEN_EXISTING;
        HANDLE handle = CreateFileA(narrow.c_str(), Access(flags), Sharing(flags), nullptr,
                                    disposition, PlatformFlags(flags), nullptr);
        m_handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
      }
      if (m_handle == nullptr && !((flags & CreateTemp) && GetLastError() == EEXIST)) break;
    }
  } catch (const AException&) {
    ReleaseResources();
    m_handle = nullptr;
    if (flags & Quiet) return false;
    throw;
  }

  if (m_handle != nullptr) {
    // Only a file that actually opened registers with the reader or starts the writer; Close
    // undoes the registration, and Close runs only while a handle exists.
    if ((flags & ReadAhead) && SystemParallelReader() != nullptr) SystemParallelReader()->Register();
    if ((flags & WriteBehind) && SystemParallelWriter() != nullptr) SystemParallelWriter()->Start();
    return true;
  }
  // Taken before ReleaseResources, so the code reported is the one from the failed open.
  LONG code = LastError();
  ReleaseResources();
  if (flags & Quiet) return false;
  // A sharing violation gets its own message whatever the flags; otherwise the message depends on
  // whether the file was to be created.
  UINT id = code == static_cast<LONG>(kErrorSharingViolation) ? kMsgSharingViolation
            : (flags & OpenCreate)                            ? kMsgCannotCreate
                                                              : kMsgCannotOpen;
  // The message's "%s" gets m_path, which for CreateTemp is the last name tried.
  RaiseWithPath(id, code);
}

void TFile::Close() {
  // Closing a closed file does nothing, so the destructor and Open can call Close freely.
  if (m_handle == nullptr) return;
  bool deleting = (m_flags & (DeleteOnClose | DeleteAtClose)) != 0;
  if (deleting && !UsesMmio()) {
    // Nothing more needs to reach the disk.
    SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(m_handle);
    TRootObject::Destroy(m_chunk);
    m_chunk = nullptr;
  }
  // Without holding this file's lock: the reader takes its gate before a file's lock.
  if ((m_flags & ReadAhead) && SystemParallelReader() != nullptr) {
    // Pairs with the Register that Open made for this file.
    SystemParallelReader()->Withdraw(this);
    SystemParallelReader()->Unregister();
  }
  // Data still waiting in a chunk is written, not dropped; a failure here cannot be
  // reported any more.
  try {
    FlushWrites();
  } catch (const AException&) {
  }
  // Must come after FlushWrites, whose wait needs the writer-idle event that this closes.
  ReleaseResources();
  if (UsesMmio()) {
    mmioClose(m_handle, 0);
  } else {
    CloseHandle(m_handle);
  }
  m_handle = nullptr;
  if (m_flags & DeleteAtClose) {
    // Deletes by path now that the handle is closed; force clears a read-only bit, and a failure
    // is not raised.
    Delete(m_path, false, true);
  } else if ((m_flags & OverrideReadOnly) && Exists(m_path, ExistsFile)) {
    // With OverrideReadOnly the file is left read-only after closing, whatever Open found.
    LONG bits = GetAttributes(m_path);
    if (bits >= 0) SetAttributes(m_path, bits | FileAttrReadOnly, false);
  }
  // The file-change notifier hears of every close once it exists.
  if (TBroadcaster* notifier = GlobalFileNotifier()) {
    // Event code 0 with this object's address as the subject; listeners hear it while m_path still
    // names the file.
    notifier->Broadcast(0, reinterpret_cast<TEventValue>(this), 0, 0, 0, 0);
  }

  // Saved and cleared first, because the reopen below replaces m_flags and the rest of the file's
  // state.
  LONG logical = m_logicalSize;
  m_logicalSize = 0;
  // A TrackSize file is reopened and cut to the logical size its writes reached. Example: 10000
  // bytes written with NoBuffering and a 4096-byte page reach the disk as 12288 bytes; this trims
  // the file back to 10000.
  if ((m_flags & TrackSize) && !deleting && logical > 0) {
    try {
      if (Open(m_path, OpenWrite | ShareRead | Quiet)) {
        if (GetSize() != static_cast<DWORD>(logical)) SetSize(logical);
        Close();
      }
    } catch (const AException&) {
      // Close is harmless here: it returns at once if the reopen produced no handle.
      Close();
    }
  }
}

DWORD TFile::GetSize() {
  if (m_handle == nullptr) return 0;
  if (UsesMmio()) {
    // For the multimedia handle, the size is found by seeking to the end and then back to where it
    // was.
    LONG here = mmioSeek(m_handle, 0, SEEK_CUR_ORIGIN);
    LONG end = mmioSeek(m_handle, 0, SEEK_END_ORIGIN);
    mmioSeek(m_handle, here, SEEK_SET_ORIGIN);
    return end < 0 ? 0 : static_cast<DWORD>(end);
  }
  DWORD size = GetFileSize(m_handle, nullptr);
  // A failed query reads as 0, the same as an empty or closed file.
  return size == INVALID_FILE_SIZE ? 0 : size;
}

bool TFile::Read(void* buffer, LONG count, bool raise, LONG* bytesRead, int cacheMode,
                 bool backward, LONG gap, bool noFurtherReadAhead, DWORD tag, DWORD lifetime) {
  LONG ignored = 0;
  if (bytesRead == nullptr) bytesRead = &ignored;
  // A count of 0 succeeds without touching the file; a negative count or a closed file reports -1
  // bytes read.
  if (count == 0) {
    *bytesRead = 0;
    return true;
  }
  if (count < 0 || m_handle == nullptr) {
    *bytesRead = -1;
    // A negative count raises with the last platform error, and a closed file with EBADF.
    if (raise) RaiseWithPath(kMsgCannotRead, count < 0 ? LastError() : EBADF);
    return false;
  }
  if (UsesMmio()) {
    LONG n = mmioRead(m_handle, static_cast<char*>(buffer), count);
    *bytesRead = n;
    if (n >= 0) return true;
    if (raise) RaiseWithPath(kMsgCannotRead, LastError());
    return false;
  }
  // Held for the rest of the read, so the reader's lookup and the host position move together.
  FileLockGuard guard(m_lock.get());
  // cacheMode 0 skips the reader entirely, as does any file without ReadAhead.
  TParallelReader* reader = (m_flags & ReadAhead) && cacheMode != 0 ? SystemParallelReader() : nullptr;
  // On a hit the data come from the reader, and the host position is moved past them by hand. If
  // that position would pass INT_MAX or the seek fails, the read goes to the disk instead.
  if (reader != nullptr &&
      reader->Lookup(this, buffer, nullptr, static_cast<DWORD>(m_position), count, backward,
                     cacheMode == 2, gap, tag, lifetime)) {
    // The host's position follows, so that a plain read afterwards goes on from here.
    std::int64_t after = std::int64_t{m_position} + count;
    if (after <= INT_MAX && SetFilePointer(m_handle, static_cast<LONG>(after), nullptr, FILE_BEGIN) !=
                                INVALID_SET_FILE_POINTER) {
      m_position = static_cast<LONG>(after);
      *bytesRead = count;
      return true;
    }
  }
  // A NoBuffering file reads whole pages, so the caller's buffer must hold count rounded up to the
  // page size.
  if (m_flags & NoBuffering) count = RoundUpToPage(count);
  DWORD read = 0;
  if (!ReadFile(m_handle, buffer, static_cast<DWORD>(count), &read, nullptr)) {
    *bytesRead = -1;
    if (raise) RaiseWithPath(kMsgCannotRead, LastError());
    return false;
  }
  *bytesRead = static_cast<LONG>(read);
  // Added in 64 bits and capped at INT_MAX, the largest offset a LONG holds.
  m_position = static_cast<LONG>(std::min<std::int64_t>(INT_MAX, std::int64_t{m_position} + read));
  if (reader != nullptr) {
    // After a disk read of a ReadAhead file, the reader may keep a copy or queue the next block.
    ReadFollowUp(buffer, count, static_cast<LONG>(read), cacheMode, backward, gap,
                 noFurtherReadAhead, tag, lifetime);
  }
  return true;
}

void TFile::ReadFollowUp(void* buffer, LONG requested, LONG read, int cacheMode, bool backward,
                         LONG gap, bool noFurtherReadAhead, DWORD tag, DWORD lifetime) {
  TParallelReader* reader = SystemParallelReader();
  std::int64_t after = m_position;
  if (cacheMode == 2) {
    bool wholePages = read == requested && requested % static_cast<LONG>(GetPageSize()) == 0;
    // cacheMode 2 queues a read-ahead: backward reads always do, and forward reads only when they
    // got every requested byte in whole pages.
    if (noFurtherReadAhead || !(backward || wholePages)) return;
    TReadEntry* entry = reader->GetEntry(static_cast<DWORD>(requested));
    if (entry == nullptr) return;
    // Example with gap 0, after reading 4096 bytes at 4096 (after = 8192): forward gives 8192, the
    // next block; backward gives 0 + 8192 - 4096 - 4096 = 0, the block before.
    std::int64_t next = backward ? std::int64_t{gap} + after - requested - read : after - gap;
    if (next < 0 || next > INT_MAX) {
      // A target below 0 or past INT_MAX returns the entry to the reader unused.
      reader->Recycle(entry);
    } else {
      reader->Request(entry, this, static_cast<DWORD>(next), requested, tag, lifetime);
    }
  } else if (cacheMode == 1) {
    // An empty read leaves nothing worth keeping.
    if (read <= 0) return;
    TReadEntry* entry = reader->GetEntry(static_cast<DWORD>(requested));
    if (entry == nullptr) return;
    // cacheMode 1 stores a copy of what was just read, at the offset it came from (after - read);
    // the last flag tells the reader whether the read was shorter than requested.
    reader->StoreCopy(entry, this, buffer, static_cast<DWORD>(after - read), read,
                      static_cast<DWORD>(requested), read != requested, tag, lifetime);
  }
}

void TFile::Write(const void* buffer, LONG count, bool chunked) {
  if (count == 0) return;
  // These raise without a path, since the write message has no "%s".
  if (count < 0 || m_handle == nullptr) RaiseMessage(kMsgCannotWrite, count < 0 ? EINVAL : EBADF);
  if (UsesMmio()) {
    LONG n = mmioWrite(m_handle, static_cast<const char*>(buffer), count);
    // A short multimedia write is taken as a full disk; RaiseIfDiskFull with ENOSPC always raises.
    if (n >= 0 && n < count) RaiseIfDiskFull(ENOSPC, m_path.Text());
    if (n < 0) RaiseMessage(kMsgCannotWrite, 0);
    return;
  }
  // Chunked NoBuffering writes gather in chunks; a chunk that is written at once comes back here
  // with chunked false.
  if ((m_flags & NoBuffering) && chunked) {
    WriteBuffered(buffer, count);
    return;
  }
  FileLockGuard guard(m_lock.get());
  const void* data = buffer;
  DWORD length = static_cast<DWORD>(count);
  std::vector<BYTE> padded;
  if (m_flags & NoBuffering) {
    // Whole pages go to the disk; the padding is made in a copy, never in the caller's buffer.
    padded.assign(static_cast<std::size_t>(RoundUpToPage(count)), 0);
    std::memcpy(padded.data(), buffer, static_cast<std::size_t>(count));
    data = padded.data();
    length = static_cast<DWORD>(padded.size());
  }
  DWORD written = 0;
  // With NoBuffering the padded length is written, so the file grows by whole pages. TrackSize
  // records only the caller's bytes, and Close later trims the file to them.
  if (!WriteFile(m_handle, data, length, &written, nullptr)) {
    LONG code = LastError();
    // A full disk raises its own message; any other failure falls through to the write message.
    RaiseIfDiskFull(code, m_path.Text());
    RaiseMessage(kMsgCannotWrite, code);
  }
  std::int64_t position = std::int64_t{m_position};
  if (m_flags & TrackSize) {
    // The logical end never moves back: a write inside the file leaves a larger logical size as it
    // was.
    std::int64_t end = position + std::min<std::int64_t>(count, written);
    m_logicalSize = static_cast<LONG>(std::min<std::int64_t>(INT_MAX, std::max<std::int64_t>(m_logicalSize, end)));
  }
  m_position = static_cast<LONG>(std::min<std::int64_t>(INT_MAX, position + written));
}

void TFile::HandOver() {
  // The chunk is detached first, so this file no longer refers to it, whatever happens next.
  TWriteChunk* chunk = m_chunk;
  m_chunk = nullptr;
  TParallelWriter* writer = (m_flags & WriteBehind) ? SystemParallelWriter() : nullptr;
  if (writer != nullptr) {
    // The writer takes the chunk; a refused chunk is reported as a full disk.
    if (!writer->Enqueue(chunk)) RaiseIfDiskFull(ENOSPC, m_path.Text());
    return;
  }
  try {
    // Without a writer the chunk is written at once, with chunked false so that Write does not
    // send it back here. The chunk is destroyed whether the write succeeds or throws.
    Write(chunk->Data(), static_cast<LONG>(chunk->Fill()), false);
  } catch (...) {
    chunk->Destroy();
    throw;
  }
  chunk->Destroy();
}

void TFile::WriteBuffered(const void* data, LONG count) {
  // After a failed background write (count -1), the unsent chunk is dropped and the disk-full
  // message is raised.
  if (PendingChunks() < 0) {
    TRootObject::Destroy(m_chunk);
    m_chunk = nullptr;
    RaiseIfDiskFull(ENOSPC, m_path.Text());
  }
  // Null data is the flush request: a chunk holding data is handed over, and an empty one is just
  // freed.
  if (data == nullptr) {
    if (m_chunk != nullptr && m_chunk->Fill() > 0) {
      HandOver();
    } else {
      TRootObject::Destroy(m_chunk);
      m_chunk = nullptr;
    }
    return;
  }
  TBlockPool* pool = SystemBlockPool();
  if (pool == nullptr) {
    // Outside the process's start-up and exit there are no chunks: the data goes straight out.
    Write(data, count, false);
    return;
  }
  const auto* bytes = static_cast<const BYTE*>(data);
  // Append takes what fits and returns how many bytes it took, and a full chunk is handed over. So
  // 10 bytes into a chunk with 4 bytes of room end as one full chunk plus 6 bytes in a new one.
  while (count > 0) {
    if (m_chunk == nullptr) m_chunk = new TWriteChunk(*pool, this);
    // A chunk behind a long queue is evicted from the caches long before the writer reads
    // it, so it is filled past them; one the writer reads soon (or Write at once) is not.
    bool streaming = (m_flags & WriteBehind) != 0 && PendingChunks() >= kStreamingQueue;
    LONG take = static_cast<LONG>(m_chunk->Append(bytes, static_cast<DWORD>(count), streaming));
    bytes += take;
    count -= take;
    if (m_chunk->Room() == 0) HandOver();
  }
}

void TFile::FlushWrites() {
  WriteBuffered(nullptr, 0);
  // For WriteBehind, waits until every queued chunk is written, then raises if the writer marked a
  // failure in the meantime.
  if ((m_flags & WriteBehind) && m_writerIdle != nullptr) {
    WaitForSingleObject(m_writerIdle, INFINITE);
    if (PendingChunks() < 0) RaiseIfDiskFull(ENOSPC, m_path.Text());
  }
}

LONG TFile::Seek(LONG offset, int origin, bool raise) {
  LONG result = -1;
  LONG code = EBADF;
  FileLockGuard guard(m_lock.get());
  if (m_handle != nullptr) {
    if (UsesMmio()) {
      // Origin 0 is the start, 1 the current position, and any other value the end.
      int from = origin == 0 ? SEEK_SET_ORIGIN : origin == 1 ? SEEK_CUR_ORIGIN : SEEK_END_ORIGIN;
      result = mmioSeek(m_handle, offset, from);
    } else {
      DWORD from = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
      DWORD position = SetFilePointer(m_handle, offset, nullptr, from);
      result = position == INVALID_SET_FILE_POINTER ? -1 : static_cast<LONG>(position);
    }
    // The error is read whether or not the seek failed, but used only on failure.
    code = LastError();
  }
  if (result != -1) {
    // -1 is the failure value of both layers, so any other result becomes the tracked position.
    m_position = result;
    return result;
  }
  if (raise) RaiseMessage(kMsgCannotSeek, code);
  return -1;
}

LONG TFile::SetSize(LONG size) {
  // Seeks to the new end and cuts or extends the file there, leaving the position at the new end.
  if (size >= 0 && Seek(size, 0, false) != -1) {
    m_position = size;
    if (m_flags & TrackSize) m_logicalSize = size;
    if (!UsesMmio()) SetEndOfFile(m_handle);
  }
  // Success is judged by the size on disk, so a multimedia file, which is only seeked and not
  // resized, succeeds only if its size already matched.
  if (size >= 0 && GetSize() == static_cast<DWORD>(size)) return size;
  LONG code = LastError();
  RaiseIfDiskFull(code, m_path.Text());
  RaiseMessage(kMsgCannotResize, code);
}

// --- path utilities ---------------------------------------------------------------------

bool Exists(const TPath& path, int kind) {
  if (path.IsEmpty()) return false;
  DWORD attributes = GetFileAttributesA(TNarrowString(path.Text()).c_str());
  // A path that cannot be read for lack of permission counts as existing, of either kind.
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == EACCES;
  bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // ExistsFile accepts only files, ExistsFolder only folders, and any other kind accepts both.
  if (kind == ExistsFile) return !folder;
  if (kind == ExistsFolder) return folder;
  return true;
}

LONG GetAttributes(const TPath& path) {
  DWORD attributes = GetFileAttributesA(TNarrowString(path.Text()).c_str());
  // -1 for a missing or unreadable path; callers test for bits >= 0.
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  LONG bits = 0;
  for (const AttributePair& pair : kAttributes) {
    if (attributes & pair.platform) bits |= pair.foundation;
  }
  return bits;
}

bool SetAttributes(const TPath& path, LONG bits, bool raise) {
  DWORD attributes = 0;
  for (const AttributePair& pair : kAttributes) {
    if (bits & pair.foundation) attributes |= pair.platform;
  }
  if (SetFileAttributesA(TNarrowString(path.Text()).c_str(), attributes)) return true;
  if (raise) RaiseMessage(kMsgCannotSetAttributes, LastError());
  return false;
}

bool Delete(const TPath& path, bool raise, bool force) {
  // A missing path, or a folder, is treated as already deleted.
  if (!Exists(path, ExistsFile)) return true;
  TNarrowString narrow(path.Text());
  if (DeleteFileA(narrow.c_str())) return true;
  LONG bits = GetAttributes(path);
  // Only with force is a read-only bit cleared and the delete tried again.
  if (force && bits >= 0 && (bits & FileAttrReadOnly)) {
    if (SetAttributes(path, bits & ~FileAttrReadOnly, raise) && DeleteFileA(narrow.c_str())) {
      return true;
    }
  }
  if (raise) RaiseMessage(kMsgCannotDelete, LastError());
  return false;
}

TPath MakeTempFileName(const char16_t* folder, const char16_t* prefix, const char16_t* extension) {
  TPath base = folder != nullptr ? TPath(folder) : TempDirectory();
  // Kept so that a base reduced to nothing by trimming its separators, such as a bare root, can
  // fall back to the root itself.
  TString root = base.GetRoot(true);
  base.RemoveSeparators(TPath::kTrailing);
  if (base.IsEmpty()) base = TPath(root);
  if (!Exists(base, ExistsFolder)) RaiseMessage(kMsgInvalidDirectory);
  TString stem = (prefix != nullptr && *prefix != 0) ? TString(prefix) : TString(u"XX");
  const char16_t* suffix = extension != nullptr ? extension : u"$$$";
  // For the stem XX the names try XX0, XX1 and so on, each with the suffix put in by
  // ReplaceExtension. The first name not taken by a file is returned, but nothing reserves it,
  // which is why Open's CreateTemp still uses CREATE_NEW.
  for (int n = 0; n < kTemporaryNameLimit; ++n) {
    TString name = stem;
    name.Append(TString::FromNumber(n));
    TPath candidate(base);
    candidate.Append(name);
    TString text = candidate.Text();
    text.ReplaceExtension(suffix, nullptr);
    candidate.SetText(text);
    if (!Exists(candidate, ExistsFile)) return candidate;
  }
  // Reached only when all 65536 numbered names are taken.
  RaiseMessage(kMsgInvalidDirectory);
}
