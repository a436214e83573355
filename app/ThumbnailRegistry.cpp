#include "app/ThumbnailRegistry.h"

#include "foundation/files/TMappedFile.h"

#include <cstring>
#include <string_view>

namespace {

std::uint32_t Read32(const BYTE* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::int16_t Read16(const BYTE* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

bool Reject(std::string* reason, const std::string& why) {
  if (reason != nullptr) *reason = why;
  return false;
}

// A name stays inside the registry's folder: not absolute, no ".." component.
bool StaysInFolder(std::string_view name) {
  if (!name.empty() && name[0] == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool CThumbnailRegistry::Attach(const void* data, std::size_t size, std::string* reason) {
  Detach();
  const auto* bytes = static_cast<const BYTE*>(data);
  if (bytes == nullptr || size < kHeaderSize + 4) return Reject(reason, "too short for a registry");
  std::int32_t count = static_cast<std::int32_t>(Read32(bytes + 16));
  std::int32_t edge = static_cast<std::int32_t>(Read32(bytes + 20));
  if (count < 0) return Reject(reason, "negative entry count");
  // All sizes in 64 bits: the trailer must fit after the header.
  std::uint64_t trailer = 4 * std::uint64_t(count) + 4;
  if (trailer > size - kHeaderSize) return Reject(reason, "entry count does not fit the file");
  std::uint64_t trailerStart = size - trailer;
  if (Read32(bytes + trailerStart) != kMarker) return Reject(reason, "wrong marker");
  // The edge sizes the grid's cells and their bitmaps: it is checked before anyone allocates.
  if (edge <= 0 || edge > kMaxThumbnailSize) return Reject(reason, "thumbnail size out of range");

  const BYTE* index = bytes + trailerStart + 4;
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint64_t e = Read32(index + 4 * std::uint64_t(i));
    std::string where = "entry " + std::to_string(i) + ": ";
    if (e < kHeaderSize || e + 2 > trailerStart) return Reject(reason, where + "offset outside the file");
    std::int16_t length = Read16(bytes + e);
    if (length < 0) return Reject(reason, where + "negative name length");
    std::uint64_t nameEnd = e + 2 + std::uint64_t(length);
    if (nameEnd + 1 + 4 > trailerStart) return Reject(reason, where + "name outside the file");
    if (bytes[nameEnd] != 0) return Reject(reason, where + "name not terminated");
    std::string_view name(reinterpret_cast<const char*>(bytes + e + 2), std::size_t(length));
    if (name.find('\0') != std::string_view::npos) return Reject(reason, where + "zero inside the name");
    if (!StaysInFolder(name)) return Reject(reason, where + "name leaves the folder");
    std::uint64_t thumbnail = Read32(bytes + nameEnd + 1);
    if (nameEnd + 5 + thumbnail > trailerStart) return Reject(reason, where + "thumbnail outside the file");
  }
  m_data = bytes;
  m_size = size;
  m_count = count;
  m_thumbnailSize = edge;
  m_index = index;
  return true;
}

bool CThumbnailRegistry::Attach(const TMappedFile& mapping, std::string* reason) {
  return Attach(mapping.BaseAddress(), mapping.ViewSize(), reason);
}

void CThumbnailRegistry::Detach() {
  m_data = nullptr;
  m_size = 0;
  m_count = 0;
  m_thumbnailSize = 0;
  m_index = nullptr;
}

std::size_t CThumbnailRegistry::EntryOffset(LONG index) const {
  return Read32(m_index + 4 * std::size_t(index));
}

const char* CThumbnailRegistry::GetEntryName(LONG index) const {
  if (index < 0 || index >= m_count) return nullptr;
  return reinterpret_cast<const char*>(m_data + EntryOffset(index) + 2);
}

int CThumbnailRegistry::GetEntryNameLength(LONG index) const {
  if (index < 0 || index >= m_count) return 0;
  return Read16(m_data + EntryOffset(index));
}

DWORD CThumbnailRegistry::GetEntryThumbnailSize(LONG index) const {
  if (index < 0 || index >= m_count) return 0;
  std::size_t e = EntryOffset(index);
  return Read32(m_data + e + 2 + std::size_t(Read16(m_data + e)) + 1);
}

const BYTE* CThumbnailRegistry::GetEntryThumbnailData(LONG index) const {
  if (GetEntryThumbnailSize(index) == 0) return nullptr;
  std::size_t e = EntryOffset(index);
  return m_data + e + 2 + std::size_t(Read16(m_data + e)) + 5;
}
