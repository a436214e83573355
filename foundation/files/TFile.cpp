#include "foundation/files/TFile.h"

#include "foundation/errors/TException.h"
#include "foundation/files/TBroadcaster.h"
#include "foundation/text/TNarrowString.h"
#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/FileIo.h"
#include "platform/kernel/MultimediaIo.h"
#include "platform/kernel/ThreadLocal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace {

TParallelIo* g_parallelIo = nullptr;

// How often a new temporary name is tried when another process takes the one chosen.
constexpr int kTemporaryAttempts = 100;
constexpr int kTemporaryNameLimit = 65536;

LONG LastError() { return static_cast<LONG>(GetLastError()); }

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
  if (!(flags & NoBuffering)) out |= MMIO_ALLOCBUF;
  return out;
}

LONG RoundUpToPage(LONG count) {
  std::int64_t page = GetPageSize();
  std::int64_t rounded = (count + page - 1) / page * page;
  return rounded > INT_MAX ? INT_MAX : static_cast<LONG>(rounded);
}

struct AttributePair {
  LONG foundation;
  DWORD platform;
};
constexpr AttributePair kAttributes[] = {
    {FileAttrNormal, FILE_ATTRIBUTE_NORMAL},       {FileAttrReadOnly, FILE_ATTRIBUTE_READONLY},
    {FileAttrHidden, FILE_ATTRIBUTE_HIDDEN},       {FileAttrSystem, FILE_ATTRIBUTE_SYSTEM},
    {FileAttrDirectory, FILE_ATTRIBUTE_DIRECTORY}, {FileAttrArchive, FILE_ATTRIBUTE_ARCHIVE},
};

}  // namespace

void SetParallelIo(TParallelIo* io) { g_parallelIo = io; }

TParallelIo* CurrentParallelIo() { return g_parallelIo; }

void TFile::LockDeleter::operator()(CRITICAL_SECTION* section) const {
  DeleteCriticalSection(section);
  delete section;
}

TFile::TFile(const TPath& path, DWORD flags) { Open(path, flags); }

TFile::~TFile() { Close(); }

void TFile::RaiseWithPath(UINT id, LONG code) const { RaiseMessage(id, m_path.Text(), code); }

void TFile::ReleaseResources() {
  m_lock.reset();
  m_chunk.reset();
  m_chunkFill = 0;
}

bool TFile::Open(const TPath& path, DWORD flags) {
  if (IsOpen()) Close();
  ReleaseResources();
  m_handle = nullptr;
  m_position = 0;
  m_pending.store(0);
  if (!(flags & (OpenNoAccess | OpenRead | OpenWrite | OpenReadWrite))) flags |= OpenReadWrite;
  if (!(flags & (ShareRead | ShareWrite | ShareReadWrite | ShareNone))) flags |= ShareRead;
  if (flags & ReadAhead) flags |= Locked;
  if (flags & CreateTemp) flags |= OpenCreate;
  if ((flags & UseMmio) && (flags & DeleteOnClose)) flags = (flags & ~DeleteOnClose) | DeleteAtClose;
  m_flags = flags;
  m_path = path;

  try {
    if (flags & Locked) {
      m_lock.reset(new CRITICAL_SECTION);
      InitializeCriticalSection(m_lock.get());
    }
    // ReaderEntry and WriteBehind take their resources from the background reader and
    // writer when one is installed (see TParallelIo).
    if ((flags & OverrideReadOnly) && Exists(path, ExistsFile)) {
      LONG bits = GetAttributes(path);
      if (bits >= 0 && (bits & FileAttrReadOnly)) SetAttributes(path, bits & ~FileAttrReadOnly, true);
    }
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
    if ((flags & ReadAhead) && g_parallelIo != nullptr) g_parallelIo->Register(*this);
    return true;
  }
  LONG code = LastError();
  ReleaseResources();
  if (flags & Quiet) return false;
  UINT id = code == static_cast<LONG>(kErrorSharingViolation) ? kMsgSharingViolation
            : (flags & OpenCreate)                            ? kMsgCannotCreate
                                                              : kMsgCannotOpen;
  RaiseWithPath(id, code);
}

void TFile::Close() {
  if (m_handle == nullptr) return;
  bool deleting = (m_flags & (DeleteOnClose | DeleteAtClose)) != 0;
  if (deleting && !UsesMmio()) {
    // Nothing more needs to reach the disk.
    SetFilePointer(m_handle, 0, nullptr, FILE_BEGIN);
    SetEndOfFile(m_handle);
    m_chunk.reset();
    m_chunkFill = 0;
  }
  if ((m_flags & ReadAhead) && g_parallelIo != nullptr) {
    g_parallelIo->Withdraw(*this);
    g_parallelIo->Unregister(*this);
  }
  // Data still waiting in a chunk is written, not dropped; a failure here cannot be
  // reported any more.
  try {
    FlushWrites();
  } catch (const AException&) {
  }
  m_chunk.reset();
  m_chunkFill = 0;
  if (UsesMmio()) {
    mmioClose(m_handle, 0);
  } else {
    CloseHandle(m_handle);
  }
  m_handle = nullptr;
  if (m_flags & DeleteAtClose) {
    Delete(m_path, false, true);
  } else if ((m_flags & OverrideReadOnly) && Exists(m_path, ExistsFile)) {
    LONG bits = GetAttributes(m_path);
    if (bits >= 0) SetAttributes(m_path, bits | FileAttrReadOnly, false);
  }
  m_lock.reset();
  if (TBroadcaster* notifier = GlobalFileNotifier()) {
    notifier->Broadcast(0, reinterpret_cast<TEventValue>(this), 0, 0, 0, 0);
  }

  LONG logical = m_logicalSize;
  m_logicalSize = 0;
  if ((m_flags & TrackSize) && !deleting && logical > 0) {
    try {
      if (Open(m_path, OpenWrite | ShareRead | Quiet)) {
        if (GetSize() != static_cast<DWORD>(logical)) SetSize(logical);
        Close();
      }
    } catch (const AException&) {
      Close();
    }
  }
}

DWORD TFile::GetSize() {
  if (m_handle == nullptr) return 0;
  if (UsesMmio()) {
    LONG here = mmioSeek(m_handle, 0, SEEK_CUR_ORIGIN);
    LONG end = mmioSeek(m_handle, 0, SEEK_END_ORIGIN);
    mmioSeek(m_handle, here, SEEK_SET_ORIGIN);
    return end < 0 ? 0 : static_cast<DWORD>(end);
  }
  DWORD size = GetFileSize(m_handle, nullptr);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

bool TFile::Read(void* buffer, LONG count, bool raise, LONG* bytesRead, int cacheMode) {
  LONG ignored = 0;
  if (bytesRead == nullptr) bytesRead = &ignored;
  if (count == 0) {
    *bytesRead = 0;
    return true;
  }
  if (count < 0 || m_handle == nullptr) {
    *bytesRead = -1;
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
  if ((m_flags & ReadAhead) && cacheMode != 0 && g_parallelIo != nullptr &&
      g_parallelIo->ReadCached(*this, buffer, count, cacheMode)) {
    *bytesRead = count;
    return true;
  }
  if (m_flags & NoBuffering) count = RoundUpToPage(count);
  DWORD read = 0;
  if (!ReadFile(m_handle, buffer, static_cast<DWORD>(count), &read, nullptr)) {
    *bytesRead = -1;
    if (raise) RaiseWithPath(kMsgCannotRead, LastError());
    return false;
  }
  *bytesRead = static_cast<LONG>(read);
  m_position = static_cast<LONG>(std::min<std::int64_t>(INT_MAX, std::int64_t{m_position} + read));
  return true;
}

void TFile::Write(const void* buffer, LONG count, bool chunked) {
  if (count == 0) return;
  if (count < 0 || m_handle == nullptr) RaiseMessage(kMsgCannotWrite, count < 0 ? EINVAL : EBADF);
  if (UsesMmio()) {
    LONG n = mmioWrite(m_handle, static_cast<const char*>(buffer), count);
    if (n >= 0 && n < count) RaiseIfDiskFull(ENOSPC, m_path.Text());
    if (n < 0) RaiseMessage(kMsgCannotWrite, 0);
    return;
  }
  if ((m_flags & NoBuffering) && chunked) {
    WriteBuffered(buffer, count);
    return;
  }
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
  if (!WriteFile(m_handle, data, length, &written, nullptr)) {
    LONG code = LastError();
    RaiseIfDiskFull(code, m_path.Text());
    RaiseMessage(kMsgCannotWrite, code);
  }
  std::int64_t position = std::int64_t{m_position};
  if (m_flags & TrackSize) {
    std::int64_t end = position + std::min<std::int64_t>(count, written);
    m_logicalSize = static_cast<LONG>(std::min<std::int64_t>(INT_MAX, std::max<std::int64_t>(m_logicalSize, end)));
  }
  m_position = static_cast<LONG>(std::min<std::int64_t>(INT_MAX, position + written));
}

void TFile::HandOver(LONG count) {
  if ((m_flags & WriteBehind) && g_parallelIo != nullptr) {
    if (!g_parallelIo->QueueChunk(*this, std::move(m_chunk), count)) {
      RaiseIfDiskFull(ENOSPC, m_path.Text());
    }
    m_chunk.reset();
    m_chunkFill = 0;
    return;
  }
  std::unique_ptr<BYTE[]> chunk = std::move(m_chunk);
  m_chunkFill = 0;
  Write(chunk.get(), count, false);
}

void TFile::WriteBuffered(const void* data, LONG count) {
  if (m_pending.load() < 0) {
    m_chunk.reset();
    m_chunkFill = 0;
    RaiseIfDiskFull(ENOSPC, m_path.Text());
  }
  if (data == nullptr) {
    if (m_chunk && m_chunkFill > 0) {
      HandOver(m_chunkFill);
    } else {
      m_chunk.reset();
      m_chunkFill = 0;
    }
    return;
  }
  const auto* bytes = static_cast<const BYTE*>(data);
  while (count > 0) {
    if (!m_chunk) {
      m_chunk.reset(new BYTE[kChunkSize]);
      m_chunkFill = 0;
    }
    LONG take = std::min(count, kChunkSize - m_chunkFill);
    std::memcpy(m_chunk.get() + m_chunkFill, bytes, static_cast<std::size_t>(take));
    m_chunkFill += take;
    bytes += take;
    count -= take;
    if (m_chunkFill == kChunkSize) HandOver(kChunkSize);
  }
}

void TFile::FlushWrites() {
  WriteBuffered(nullptr, 0);
  if ((m_flags & WriteBehind) && g_parallelIo != nullptr) {
    g_parallelIo->WaitUntilWritten(*this);
    if (m_pending.load() < 0) RaiseIfDiskFull(ENOSPC, m_path.Text());
  }
}

LONG TFile::Seek(LONG offset, int origin, bool raise) {
  LONG result = -1;
  LONG code = EBADF;
  if (m_handle != nullptr) {
    if (UsesMmio()) {
      int from = origin == 0 ? SEEK_SET_ORIGIN : origin == 1 ? SEEK_CUR_ORIGIN : SEEK_END_ORIGIN;
      result = mmioSeek(m_handle, offset, from);
    } else {
      DWORD from = origin == 0 ? FILE_BEGIN : origin == 1 ? FILE_CURRENT : FILE_END;
      DWORD position = SetFilePointer(m_handle, offset, nullptr, from);
      result = position == INVALID_SET_FILE_POINTER ? -1 : static_cast<LONG>(position);
    }
    code = LastError();
  }
  if (result != -1) {
    m_position = result;
    return result;
  }
  if (raise) RaiseMessage(kMsgCannotSeek, code);
  return -1;
}

LONG TFile::SetSize(LONG size) {
  if (size >= 0 && Seek(size, 0, false) != -1) {
    m_position = size;
    if (m_flags & TrackSize) m_logicalSize = size;
    if (!UsesMmio()) SetEndOfFile(m_handle);
  }
  if (size >= 0 && GetSize() == static_cast<DWORD>(size)) return size;
  LONG code = LastError();
  RaiseIfDiskFull(code, m_path.Text());
  RaiseMessage(kMsgCannotResize, code);
}

// --- path utilities ---------------------------------------------------------------------

bool Exists(const TPath& path, int kind) {
  if (path.IsEmpty()) return false;
  DWORD attributes = GetFileAttributesA(TNarrowString(path.Text()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == EACCES;
  bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (kind == ExistsFile) return !folder;
  if (kind == ExistsFolder) return folder;
  return true;
}

LONG GetAttributes(const TPath& path) {
  DWORD attributes = GetFileAttributesA(TNarrowString(path.Text()).c_str());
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
  if (!Exists(path, ExistsFile)) return true;
  TNarrowString narrow(path.Text());
  if (DeleteFileA(narrow.c_str())) return true;
  LONG bits = GetAttributes(path);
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
  TString root = base.GetRoot(true);
  base.RemoveSeparators(TPath::kTrailing);
  if (base.IsEmpty()) base = TPath(root);
  if (!Exists(base, ExistsFolder)) RaiseMessage(kMsgInvalidDirectory);
  TString stem = (prefix != nullptr && *prefix != 0) ? TString(prefix) : TString(u"XX");
  const char16_t* suffix = extension != nullptr ? extension : u"$$$";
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
  RaiseMessage(kMsgInvalidDirectory);
}
