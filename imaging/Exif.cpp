/*
 * Finds a picture's orientation value, either from the first Exif APP1 block of a JPEG stream or
 * from a TIFF stream. Both paths end in FindTiffOrientation, which reads through TiffBytes.
 * MemoryTiff serves a block already in memory, and StreamTiff serves the whole stream by seek and
 * read. The TIFF header gives the byte order and the first directory, whose entries are searched
 * for the orientation tag. A missing, malformed or out-of-range value gives kOrientationNone,
 * which ZorvexGetOrientation reports as upright after putting the stream's position back.
 */
#include "imaging/Exif.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zorvex {
namespace {

constexpr std::uint16_t kOrientationTag = 274;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kTiffHeaderSize = 8;
constexpr std::size_t kDirectoryEntrySize = 12;
constexpr std::uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};

class MemoryTiff final : public TiffBytes {
 public:
  MemoryTiff(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* out, std::size_t n) override {
    // The offset is checked before n is compared with what is left, so no sum can wrap; for
    // example, size 10 and offset 8 allow n up to 2.
    if (offset > size_ || n > size_ - offset) return false;
    std::memcpy(out, data_ + offset, n);
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// A TIFF structure that is the whole stream.
class StreamTiff final : public TiffBytes {
 public:
  explicit StreamTiff(SourceStream& stream) : stream_(stream), size_(stream.GetSize()) {}
  std::uint64_t Size() const override { return size_; }
  bool Read(std::uint64_t offset, void* out, std::size_t n) override {
    // Besides the bounds, the offset must also fit the stream's signed 32-bit seek.
    if (offset > size_ || n > size_ - offset || offset > 0x7FFFFFFFu) return false;
    return stream_.Seek(static_cast<std::int32_t>(offset), ZorvexSeekSet) &&
           stream_.ReadExact(out, n);
  }

 private:
  SourceStream& stream_;
  std::uint64_t size_;
};

// "II" selects little-endian and "MM" big-endian; for example, the bytes 2A 00 read as 42
// little-endian and as 10752 big-endian.
struct ByteOrder {
  bool little;
  std::uint16_t U16(const std::uint8_t* p) const {
    return little ? static_cast<std::uint16_t>(p[0] | (p[1] << 8))
                  : static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  }
  std::uint32_t U32(const std::uint8_t* p) const {
    return little ? (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                     std::uint32_t{p[3]} << 24)
                  : (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                     std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]});
  }
};

// The header is II or MM, the 16-bit value 42, and the offset of the first directory, which must
// lie at or past the 8 header bytes.
bool ReadTiffHeader(TiffBytes& bytes, ByteOrder* order, std::uint32_t* firstDirectory) {
  std::uint8_t header[kTiffHeaderSize];
  if (!bytes.Read(0, header, sizeof header)) return false;
  if (header[0] == 'I' && header[1] == 'I') {
    order->little = true;
  } else if (header[0] == 'M' && header[1] == 'M') {
    order->little = false;
  } else {
    return false;
  }
  if (order->U16(header + 2) != 42) return false;
  *firstDirectory = order->U32(header + 4);
  return *firstDirectory >= kTiffHeaderSize;
}

}  // namespace

std::int32_t FindTiffOrientation(TiffBytes& bytes) {
  ByteOrder order{};
  std::uint32_t directory = 0;
  if (!ReadTiffHeader(bytes, &order, &directory)) return kOrientationNone;
  std::uint8_t countField[2];
  if (!bytes.Read(directory, countField, sizeof countField)) return kOrientationNone;
  const std::uint16_t count = order.U16(countField);
  // The whole directory must be there; one that runs past the end is not believed at all.
  const std::uint64_t entriesStart = std::uint64_t{directory} + 2;
  // Example: a directory at 8 with count 3 needs 36 bytes from 10 on, so a size under 46 is
  // refused; min keeps the subtraction from wrapping when the start lies past the end.
  if (std::uint64_t{count} * kDirectoryEntrySize > bytes.Size() - std::min(bytes.Size(), entriesStart)) {
    return kOrientationNone;
  }
  // Only the first directory is searched, and the first entry carrying the tag decides, even when
  // its value is then rejected.
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t entry[kDirectoryEntrySize];
    if (!bytes.Read(entriesStart + std::uint64_t{i} * kDirectoryEntrySize, entry, sizeof entry)) {
      return kOrientationNone;
    }
    if (order.U16(entry) != kOrientationTag) continue;
    // One SHORT, held in the first two bytes of the value field.
    if (order.U16(entry + 2) != kTypeShort || order.U32(entry + 4) != 1) return kOrientationNone;
    const std::uint16_t value = order.U16(entry + 8);
    // A value outside kOrientationUpright..kOrientationTurnAnticlockwise is not believed.
    return value >= kOrientationUpright && value <= kOrientationTurnAnticlockwise
               ? static_cast<std::int32_t>(value)
               : kOrientationNone;
  }
  return kOrientationNone;
}

// The block is the 6-byte signature followed by a TIFF structure, whose offsets count from the
// byte after the signature.
std::int32_t FindExifOrientation(const std::uint8_t* payload, std::size_t size) {
  if (payload == nullptr || size < sizeof kExifSignature ||
      std::memcmp(payload, kExifSignature, sizeof kExifSignature) != 0) {
    return kOrientationNone;
  }
  MemoryTiff tiff(payload + sizeof kExifSignature, size - sizeof kExifSignature);
  return FindTiffOrientation(tiff);
}

namespace {

constexpr std::uint8_t kMarkerApp1 = 0xE1;
constexpr std::uint8_t kMarkerStartOfScan = 0xDA;
constexpr std::uint8_t kMarkerEndOfImage = 0xD9;

// These markers, 0x01 and D0 through D8 (the restart markers and start of image), carry no length
// field.
bool HasNoLength(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// The metadata markers sit before the first scan; the walk ends there.
std::int32_t FindJpegOrientation(SourceStream& stream) {
  // Reading starts after the two start-of-image bytes. Each segment must begin with 0xFF, and any
  // further 0xFF fill bytes before the marker code are skipped.
  if (!stream.Seek(2, ZorvexSeekSet)) return kOrientationNone;
  for (;;) {
    std::uint8_t byte = 0;
    if (!stream.ReadExact(&byte, 1) || byte != 0xFF) return kOrientationNone;
    std::uint8_t marker = 0xFF;
    while (marker == 0xFF) {
      if (!stream.ReadExact(&marker, 1)) return kOrientationNone;
    }
    // Reaching the scan or the end of the image means no Exif block came before it.
    if (marker == kMarkerStartOfScan || marker == kMarkerEndOfImage) return kOrientationNone;
    if (HasNoLength(marker)) continue;
    std::uint16_t length = 0;
    // The length counts its own two bytes, so a length below 2 is malformed; a length of 8 leaves
    // a 6-byte payload.
    if (!stream.ReadBigEndian16(&length) || length < 2) return kOrientationNone;
    const std::size_t payloadSize = length - 2u;
    // An APP1 payload too short for the signature is passed over by seeking, like any other
    // segment.
    if (marker == kMarkerApp1 && payloadSize >= sizeof kExifSignature) {
      std::vector<std::uint8_t> payload(payloadSize);
      if (!stream.ReadExact(payload.data(), payload.size())) return kOrientationNone;
      // Only the first Exif block counts; other APP1 blocks (XMP) are passed over.
      if (std::memcmp(payload.data(), kExifSignature, sizeof kExifSignature) == 0) {
        return FindExifOrientation(payload.data(), payload.size());
      }
      // The payload has already been read, so the stream already sits at the next segment.
      continue;
    }
    if (!stream.Seek(static_cast<std::int32_t>(payloadSize), ZorvexSeekCurrent)) {
      return kOrientationNone;
    }
  }
}

}  // namespace

// Reads the first four bytes from the start: FF D8 chooses the JPEG walk, and either TIFF
// byte-order signature chooses the TIFF search.
std::int32_t FindStreamOrientation(SourceStream& stream) {
  std::uint8_t start[4] = {};
  if (!stream.Rewind() || !stream.ReadExact(start, sizeof start)) return kOrientationNone;
  if (start[0] == 0xFF && start[1] == 0xD8) return FindJpegOrientation(stream);
  const bool tiff = (start[0] == 'I' && start[1] == 'I' && start[2] == 42 && start[3] == 0) ||
                    (start[0] == 'M' && start[1] == 'M' && start[2] == 0 && start[3] == 42);
  if (!tiff) return kOrientationNone;
  StreamTiff bytes(stream);
  return FindTiffOrientation(bytes);
}

}  // namespace zorvex

// Returns 0 when the entry cannot begin; otherwise returns the value found, with kOrientationNone
// reported as upright.
extern "C" std::int32_t ZorvexGetOrientation(ZorvexSource source) {
  ZorvexContext* context = nullptr;
  zorvex::SourceRecord* record = nullptr;
  if (!zorvex::BeginSourceEntry(source, &context, &record)) {
    return 0;
  }
  zorvex::Operation op(context);
  zorvex::SourceStream stream(*record);
  // The search rewinds and seeks, so the caller's position is kept here and restored whatever was
  // found.
  const std::uint32_t position = stream.Tell();
  const std::int32_t found = zorvex::FindStreamOrientation(stream);
  stream.Seek(static_cast<std::int32_t>(position), ZorvexSeekSet);
  zorvex::SetLastStatus(context, op.status);
  return found == zorvex::kOrientationNone ? zorvex::kOrientationUpright : found;
}
