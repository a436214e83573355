// TFile: the foundation's handle on one open file, steered by one 32-bit flags word, and
// the path-level utilities Exists, GetAttributes, SetAttributes, Delete and
// MakeTempFileName. Failures raise TException with a message of the table (18000 to 18026)
// and the host's error number, unless the call is quiet.
#pragma once

#include "foundation/files/TPath.h"

#include <atomic>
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

class TFile;

// Where the background reader and writer plug in. Without one installed, files opened with
// ReadAhead or WriteBehind read and write directly, as plain files do.
class TParallelIo {
 public:
  virtual ~TParallelIo() = default;
  virtual void Register(TFile& file) = 0;
  virtual void Withdraw(TFile& file) = 0;
  virtual void Unregister(TFile& file) = 0;
  // A read served from the read-ahead cache: true with `count` bytes in `buffer`.
  virtual bool ReadCached(TFile& file, void* buffer, LONG count, int cacheMode) = 0;
  // Takes a full or final chunk of `count` bytes to write behind; false when refused.
  virtual bool QueueChunk(TFile& file, std::unique_ptr<BYTE[]> chunk, LONG count) = 0;
  // Returns once no chunk of the file is queued.
  virtual void WaitUntilWritten(TFile& file) = 0;
};

// The process's background reader and writer, or null (the default).
void SetParallelIo(TParallelIo* io);
TParallelIo* CurrentParallelIo();

class TFile : public TStorage {
 public:
  static constexpr LONG kChunkSize = 65536;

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
  // Cache mode 0 is a plain read. With NoBuffering the request is rounded up to whole pages,
  // and the buffer must be that large.
  bool Read(void* buffer, LONG count, bool raise, LONG* bytesRead, int cacheMode = 0);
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
  LONG Position() const { return m_position; }
  LONG LogicalSize() const { return m_logicalSize; }
  HANDLE Handle() const { return m_handle; }
  CRITICAL_SECTION* Lock() const { return m_lock.get(); }
  // Chunks queued at the background writer; -1 after it failed on this file.
  LONG PendingChunks() const { return m_pending.load(); }
  void SetPendingChunks(LONG count) { m_pending.store(count); }

 private:
  [[noreturn]] void RaiseWithPath(UINT id, LONG code) const;
  void ReleaseResources();
  void HandOver(LONG count);
  bool UsesMmio() const { return (m_flags & UseMmio) != 0; }

  TPath m_path;
  struct LockDeleter {
    void operator()(CRITICAL_SECTION* section) const;
  };
  std::unique_ptr<CRITICAL_SECTION, LockDeleter> m_lock;
  DWORD m_flags = 0;
  HANDLE m_handle = nullptr;
  LONG m_position = 0;
  std::atomic<LONG> m_pending{0};
  std::unique_ptr<BYTE[]> m_chunk;
  LONG m_chunkFill = 0;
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
