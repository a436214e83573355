// Image sources: the record behind a ZorvexSource handle and the byte-stream operations the
// readers use on it. Every byte a reader takes goes through SourceStream, which never reads
// past the end of a memory block.
#pragma once

#include "imaging/Context.h"
#include "imaging/Zorvex.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zorvex {

// Fixed values that tell a source record from any other memory.
inline constexpr std::uint32_t kSourceFirstMarker = 0x5A565352u;
inline constexpr std::uint32_t kSourceLastMarker = 0x53524345u;
inline constexpr std::size_t kSourceNameChars = 260;
inline constexpr std::size_t kSourceExtensionChars = 15;

enum SourceKind : std::uint32_t {
  kSourceUnopened = 0,
  kSourceFile = 1,
  kSourceMemory = 2,
};

struct SourceRecord {
  std::uint32_t firstMarker;
  std::FILE* file;                   // file source; null for memory and after closing
  std::uint32_t kind;                // SourceKind
  const BYTE* memoryBase;            // memory source: the caller's block
  std::uint32_t memorySize;
  std::uint32_t position;            // memory source: next byte to read
  std::uint32_t writtenEnd;          // always 0: sources are read-only
  char fileName[kSourceNameChars + 1];  // at most the first 260 characters, terminated
  std::uint32_t writable;            // always 0
  // The full name's extension from its last ".", kept whatever the name's length; empty
  // when the name has no "." or the extension does not fit.
  char extension[kSourceExtensionChars + 1];
  std::uint32_t reserved[12];
  std::uint32_t lastMarker;
};

// Opens a zero-filled record over a file ("rb"); false for a null or empty name or a file
// that cannot be opened. Only a regular file opens, also behind links: pipes, sockets,
// devices and folders fail at once, without waiting or reading. Also used on local records
// the library keeps for itself.
bool OpenFileRecord(SourceRecord& record, const char* fileName);
// Whether the name is a regular file, also behind links; asks without opening it.
bool IsRegularFile(const char* fileName);
// Opens a zero-filled record over a caller's block; false for a null block or size 0.
bool OpenMemoryRecord(SourceRecord& record, const void* block, std::uint32_t size);

// The record behind a handle, or null when the handle is not an open source: not the start
// of a live global block at least as large as a record, wrong kind or markers, or a kind
// without its file or block. Nothing is read through a handle that fails.
SourceRecord* ValidateSource(ZorvexSource handle);

// Steps shared by every entry point that reads from a source: fetch the thread's context,
// refuse a null handle (status 5) or one that fails validation (status 38). False means the
// entry point returns its failure value at once (with no status when there is no context).
bool BeginSourceEntry(ZorvexSource handle, ZorvexContext** context, SourceRecord** record);

class SourceStream {
 public:
  explicit SourceStream(SourceRecord& record) : record_(record) {}

  // Copies up to n bytes; returns how many were copied.
  std::size_t ReadSome(void* buffer, std::size_t n);
  // True only when all n bytes arrived; a short read still advances by what was read.
  bool ReadExact(void* buffer, std::size_t n);
  // origin: ZorvexSeekSet, ZorvexSeekCurrent, ZorvexSeekEnd. On failure the position stays.
  bool Seek(std::int32_t offset, std::int32_t origin);
  bool Rewind() { return Seek(0, ZorvexSeekSet); }
  std::uint32_t Tell() const;
  // Total length of the file or block.
  std::uint32_t GetSize() const;
  // Sources are read-only: writes nothing and returns 0.
  std::size_t Write(const void* buffer, std::size_t n);
  // Closes a file source's file; true when that succeeded (always for memory).
  bool Close();

  // Big-endian integers; false on a short read, when the value must not be used.
  bool ReadBigEndian16(std::uint16_t* value);
  bool ReadBigEndian16(std::int16_t* value);
  bool ReadBigEndian32(std::uint32_t* value);
  bool ReadBigEndian32(std::int32_t* value);

  bool IsFile() const { return record_.kind == kSourceFile; }
  // The name a file source was opened with; empty for memory sources.
  const char* FileName() const { return record_.fileName; }
  // The extension of the full name, from its last "."; empty for memory sources.
  const char* Extension() const { return record_.extension; }
  SourceRecord& Record() { return record_; }

 private:
  SourceRecord& record_;
};

}  // namespace zorvex
