// TFile: the foundation's handle on one open file, steered by one 32-bit flags word, and
// the path-level utilities Exists, GetAttributes, SetAttributes, Delete and
// MakeTempFileName. Failures raise TException with a message of the table (18000 to 18026)
// and the host's error number, unless the call is quiet.
#pragma once

#include "foundation/files/TPath.h"

#include <memory>

struct CRITICAL_SECTION;

// Open flags.
constexpr DWORD OpenNoAccess = 0x1;
constexpr DWORD OpenRead = 0x2;
constexpr DWORD OpenWrite = 0x4;
constexpr DWORD OpenReadWrite = 0x8;        // added when none of 0x1 to 0x8 is given
constexpr DWORD OpenCreate = 0x10;          // create or replace; without it the file must exist
constexpr DWORD ShareRead = 0x20;           // added when none of 0x20 to 0x100 is given
constexpr DWORD ShareWrite = 0x40;
constexpr DWORD ShareReadWrite = 0x80;
constexpr DWORD ShareNone = 0x100;          // exclusive
constexpr DWORD DeleteOnClose = 0x200;      // the platform deletes the file when it closes
constexpr DWORD DeleteAtClose = 0x400;      // Close deletes the file itself
constexpr DWORD CreateTemp = 0x800;         // the path names a folder; a new file is made there
constexpr DWORD OverrideReadOnly = 0x1000;  // lift read-only while open
constexpr DWORD Locked = 0x2000;            // the object owns a lock (for the background reader)
constexpr DWORD Overlapped = 0x4000;
constexpr DWORD ReadAhead = 0x8000;         // implies Locked
constexpr DWORD WriteBehind = 0x10000;
constexpr DWORD UseMmio = 0x20000;          // buffered stream instead of a file handle
constexpr DWORD Quiet = 0x40000;            // a failed Open returns false
constexpr DWORD TrackSize = 0x80000;        // cut the file to the logical size at close
constexpr DWORD ReaderEntry = 0x100000;
constexpr DWORD NoBuffering = 0x1000000;    // transfers in whole pages
constexpr DWORD TemporaryAttr = 0x2000000;
constexpr DWORD HiddenAttr = 0x4000000;
constexpr DWORD WriteThrough = 0x8000000;
constexpr DWORD RandomAccess = 0x10000000;
constexpr DWORD SequentialScan = 0x20000000;

// Foundation attribute bits.
constexpr LONG FileAttrNormal = 0x1;
constexpr LONG FileAttrReadOnly = 0x2;
constexpr LONG FileAttrHidden = 0x4;
constexpr LONG FileAttrSystem = 0x8;
constexpr LONG FileAttrDirectory = 0x10;
constexpr LONG FileAttrArchive = 0x20;

// Kinds for Exists.
constexpr int ExistsFile = 0;
constexpr int ExistsFolder = 1;
constexpr int ExistsAny = 2;

// Base of the foundation's storages (files and mapped files).
class TStorage {
 public:
  virtual ~TStorage() = default;
  virtual DWORD GetSize() = 0;
};

class TReadEntry;
class TWriteChunk;

class TFile : public TStorage {
 public:
  static constexpr LONG kChunkSize = 65536;
  // Queued chunks of this file (2 MiB) from which WriteBuffered fills chunks with streaming
  // stores.
  static constexpr LONG kStreamingQueue = 32;

  TFile() = default;
  TFile(const TPath& path, DWORD flags);
  ~TFile() override;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  bool Open(const TPath& path, DWORD flags);
  void Close();
  bool IsOpen() const { return m_handle != nullptr; }

  // The low 32 bits of the size.
  DWORD GetSize() override;
  // Cache mode 0 is a plain read. With ReadAhead, mode 1 keeps a copy of what was read and
  // mode 2 reads ahead sequentially (backward from the end with `backward`; `gap` bytes of
  // overlap between blocks) through the background reader; `tag` and `lifetime` (ms) go
  // with the cached blocks. With NoBuffering the request is rounded up to whole pages, and
  // the buffer must be that large.
  bool Read(void* buffer, LONG count, bool raise, LONG* bytesRead, int cacheMode = 0,
            bool backward = false, LONG gap = 0, bool noFurtherReadAhead = false, DWORD tag = 0,
            DWORD lifetime = 2000);
  void Write(const void* buffer, LONG count, bool chunked = false);
  // Collects data in 64 KiB chunks; null data flushes the chunk being filled.
  void WriteBuffered(const void* data, LONG count);
  void FlushWrites();
  // Origin 0 the beginning, 1 the present position, any other value the end. The new
  // position, or -1.
  LONG Seek(LONG offset, int origin, bool raise);
  LONG SetSize(LONG size);

  const TPath& Path() const { return m_path; }
  DWORD Flags() const { return m_flags; }
  void AddFlags(DWORD flags) { m_flags |= flags; }
  LONG Position() const;
  LONG LogicalSize() const { return m_logicalSize; }
  HANDLE Handle() const { return m_handle; }
  CRITICAL_SECTION* Lock() const { return m_lock.get(); }
  // Chunks queued at the background writer; -1 after it failed on this file.
  LONG PendingChunks() const;
  void SetPendingChunks(LONG count);
  // The background writer's side: a chunk of this file was queued, written, or the writer
  // failed on the file (which drops its queued chunks).
  void MarkWriterBusy();
  void ChunkWritten();
  void MarkWriterFailed();

 private:
  [[noreturn]] void RaiseWithPath(UINT id, LONG code) const;
  void ReleaseResources();
  void HandOver();
  void ReadFollowUp(void* buffer, LONG requested, LONG read, int cacheMode, bool backward,
                    LONG gap, bool noFurtherReadAhead, DWORD tag, DWORD lifetime);
  void SetWriterIdle(bool idle);
  bool UsesMmio() const { return (m_flags & UseMmio) != 0; }

  TPath m_path;
  struct LockDeleter {
    void operator()(CRITICAL_SECTION* section) const;
  };
  std::unique_ptr<CRITICAL_SECTION, LockDeleter> m_lock;
  DWORD m_flags = 0;
  HANDLE m_handle = nullptr;
  LONG m_position = 0;
  HANDLE m_writerIdle = nullptr;  // manual-reset, signalled while no chunk is queued
  bool m_writerIdleFlag = true;
  mutable LONG m_pending = 0;  // changed only with interlocked operations
  TWriteChunk* m_chunk = nullptr;
  TReadEntry* m_readerEntry = nullptr;
  LONG m_logicalSize = 0;
};

// Kind ExistsFile: an existing entry that is not a folder; ExistsFolder: a folder; any other
// kind: anything. A path the process may not examine counts as existing.
bool Exists(const TPath& path, int kind = ExistsFile);
// Foundation attribute bits, or -1.
LONG GetAttributes(const TPath& path);
bool SetAttributes(const TPath& path, LONG bits, bool raise);
// True when the file is gone afterwards (also when there was none). With force, a
// read-only file loses the attribute and is deleted.
bool Delete(const TPath& path, bool raise, bool force);
// The first of folder/XX0.$$$, folder/XX1.$$$, ... (prefix "XX" and extension "$$$" unless
// given) that does not exist. Null folder: the temporary folder. Raises 18008 when the
// folder does not exist.
TPath MakeTempFileName(const char16_t* folder, const char16_t* prefix, const char16_t* extension);
