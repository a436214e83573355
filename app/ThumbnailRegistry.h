// The reader of "ThumbnailRegistry.dat": a folder's prebuilt list of pictures with a small
// encoded thumbnail for each, read in place from the mapped file.
//
// Layout (little-endian): a 24-byte header whose fields at 16 and 20 are the entry count n
// and the thumbnail edge; the entries anywhere between header and trailer; the trailer, which
// ends the file: the marker 0xA123456B and n 32-bit entry offsets in display order. An entry
// is a 16-bit name length L, L bytes of name and a zero, a 32-bit thumbnail size S and S bytes
// of encoded picture.
//
// Nothing of a registry is trusted before it is checked: Attach checks every field against
// the bytes it was given, and a registry with any offset, name or thumbnail outside the space
// between header and trailer, or with a name that leaves its folder, is rejected exactly like
// one with a wrong marker. After a successful Attach every access is within the data.
#pragma once

#include "platform/kernel/Types.h"

#include <cstddef>
#include <string>

class TMappedFile;

class CThumbnailRegistry {
 public:
  static constexpr DWORD kMarker = 0xA123456B;
  static constexpr std::size_t kHeaderSize = 24;
  static constexpr const char* kFileName = "ThumbnailRegistry.dat";
  // Largest thumbnail edge accepted (pixels).
  static constexpr LONG kMaxThumbnailSize = 4096;

  // Checks the registry held in `data` (which must stay valid while attached). False, with
  // the reason in *reason when asked for, if it is rejected; the registry is then empty.
  bool Attach(const void* data, std::size_t size, std::string* reason = nullptr);
  // The mapping's first view.
  bool Attach(const TMappedFile& mapping, std::string* reason = nullptr);
  void Detach();

  bool IsAttached() const { return m_data != nullptr; }
  LONG GetCount() const { return m_count; }
  // Edge of the square thumbnails are fitted into.
  LONG GetThumbnailSize() const { return m_thumbnailSize; }

  // Entry access; `index` must lie in 0 to GetCount() - 1.
  // The name relative to the registry's folder, zero-terminated, in the host's code page.
  const char* GetEntryName(LONG index) const;
  int GetEntryNameLength(LONG index) const;
  DWORD GetEntryThumbnailSize(LONG index) const;
  // The stored thumbnail's bytes, or null when it has none.
  const BYTE* GetEntryThumbnailData(LONG index) const;

 private:
  std::size_t EntryOffset(LONG index) const;

  const BYTE* m_data = nullptr;
  std::size_t m_size = 0;
  LONG m_count = 0;
  LONG m_thumbnailSize = 0;
  const BYTE* m_index = nullptr;
};
