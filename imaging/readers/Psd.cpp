/*
 * Reads the merged image of a layered image-editor document into a new pixel block of 8-bit
 * palette indices or 24-bit RGB. PsdReader walks the file's sections in their stored order:
 * header, colour-mode data (which may fill the palette), image resources, layer data, then the
 * compression code and the planar image data. Channels are stored one after another, each as whole
 * rows; run-length data starts with a table of every row's byte count, which ReadCounts loads into
 * counts_ before any row is read. Each failure records a status in the shared Operation and
 * returns null, and ZorvexReadPsd passes that status on to the context.
 */
#include "imaging/readers/Psd.h"

#include "imaging/PixelBuffer.h"
#include "imaging/RowConvert.h"
#include "imaging/Trace.h"
#include "imaging/readers/ReaderEntry.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace zorvex {

// Each code byte is read as signed. 0..127 copies the next code+1 bytes; -1..-127 repeats the next
// byte 1-code times; -128 is passed over. For example FE AA gives code -2, so AA is written 3
// times. Input past `count` is still consumed, so the whole row is checked for truncation even
// when its output is clipped.
bool DecodePackBits(const BYTE* in, std::size_t inLength, BYTE* out, std::size_t count,
                    std::size_t stride) {
  std::size_t at = 0;
  std::size_t written = 0;
  while (at < inLength) {
    const auto code = static_cast<std::int8_t>(in[at++]);
    if (code >= 0) {
      const std::size_t run = static_cast<std::size_t>(code) + 1;
      // The literal must lie wholly inside the row; `inLength - at` cannot wrap because at <=
      // inLength here.
      if (run > inLength - at) return false;
      for (std::size_t i = 0; i < run && written < count; ++i, ++written) {
        out[written * stride] = in[at + i];
      }
      at += run;
    } else if (code != -128) {
      if (at >= inLength) return false;
      const BYTE value = in[at++];
      // 1 - code ranges from 2 (code -1) to 128 (code -127).
      const std::size_t run = static_cast<std::size_t>(1 - code);
      for (std::size_t i = 0; i < run && written < count; ++i, ++written) {
        out[written * stride] = value;
      }
    }
  }
  return true;
}

namespace {

inline constexpr BYTE kPsdSignature[4] = {'8', 'B', 'P', 'S'};
inline constexpr BYTE kResourceSignature[4] = {'8', 'B', 'I', 'M'};
// 256 entries of 3 bytes, stored as all reds, then all greens, then all blues.
inline constexpr std::uint32_t kColourTableBytes = 768;
// Values of the compression field read just before the image data; any other value is refused in
// Read.
inline constexpr std::uint16_t kRaw = 0;
inline constexpr std::uint16_t kPackBits = 1;

// Every header integer is big-endian.
std::uint16_t Be16(const BYTE* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t Be32(const BYTE* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

void GreyRamp(RGBQUAD* palette) {
  for (int i = 0; i < 256; ++i) {
    palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
  }
}

// Frees a pixel block unless it is handed on.
class OwnedPixels {
 public:
  // Release hands the block to the caller so the destructor no longer frees it; Reset frees the
  // current block before taking the new one.
  explicit OwnedPixels(BYTE* block = nullptr) : block_(block) {}
  ~OwnedPixels() { GlobalFree(block_); }
  OwnedPixels(const OwnedPixels&) = delete;
  OwnedPixels& operator=(const OwnedPixels&) = delete;
  BYTE* Get() const { return block_; }
  BYTE* Release() { return std::exchange(block_, nullptr); }
  void Reset(BYTE* block) {
    GlobalFree(block_);
    block_ = block;
  }

 private:
  BYTE* block_;
};

class PsdReader {
 public:
  PsdReader(SourceStream& stream, Operation& op) : stream_(stream), op_(op) {}

  BYTE* Read(std::int32_t bits, RGBQUAD* palette, std::int32_t* width, std::int32_t* height);

 private:
  bool Fail(ZorvexStatus code) { return op_.Fail(code); }
  bool ReadHeader(std::int32_t bits, RGBQUAD* palette, std::int32_t* width, std::int32_t* height);
  bool ReadColourModeData();
  bool WalkImageResources();
  bool SkipLayers();
  bool Skip(std::uint32_t bytes);
  std::uint64_t Remaining() const;
  bool ReadCounts();
  std::size_t LargestCount(std::size_t first, std::size_t n) const;
  bool HasChannels(std::uint32_t needed);

  BYTE* ReadPlanes(int planes);
  BYTE* ReadCmyk();
  BYTE* ReadFirstPlane();
  BYTE* ReadBitmap();
  BYTE* ToRgb(BYTE* indices, const RGBQUAD* palette);

  SourceStream& stream_;
  Operation& op_;
  // Header values, filled by ReadHeader; all later steps size their reads and buffers from them.
  std::uint32_t channels_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint16_t depth_ = 0;
  std::uint16_t mode_ = 0;
  std::uint16_t compression_ = 0;
  // The caller's palette at 8 bits, a local one at 24.
  RGBQUAD* palette_ = nullptr;
  RGBQUAD localPalette_[256] = {};
  // Row byte counts loaded by ReadCounts, channel by channel: the counts of channel c are entries
  // c*height_ to c*height_+height_-1.
  WordScratch counts_;
};

// Zero when the position is at or past the end, so callers can compare lengths against it without
// wrapping.
std::uint64_t PsdReader::Remaining() const {
  const std::uint32_t size = stream_.GetSize();
  const std::uint32_t at = stream_.Tell();
  return at < size ? size - at : 0;
}

// Moves forward over data that is not used. A skip the source cannot make counts as a
// short read.
bool PsdReader::Skip(std::uint32_t bytes) {
  if (bytes == 0) return true;
  // The seek takes a signed offset, so lengths above INT32_MAX are refused rather than turned
  // negative.
  if (bytes > static_cast<std::uint32_t>(INT32_MAX) ||
      !stream_.Seek(static_cast<std::int32_t>(bytes), ZorvexSeekCurrent)) {
    return Fail(ZorvexStatusReadFailed);
  }
  return true;
}

bool PsdReader::ReadHeader(std::int32_t bits, RGBQUAD* palette, std::int32_t* width,
                           std::int32_t* height) {
  PsdHeader header{};
  stream_.ReadSome(header.signature, sizeof header.signature);
  std::uint16_t version = 0;
  if (std::memcmp(header.signature, kPsdSignature, 4) != 0 || !stream_.ReadBigEndian16(&version) ||
      version != 1) {
    return Fail(ZorvexStatusNotPsd);
  }
  // Checked only after the signature, so a non-PSD source reports NotPsd whatever the arguments.
  if (bits == 8 && palette == nullptr) return Fail(ZorvexStatusBadArgument);
  // A header cut short leaves zeros behind, and the read fails further on.
  stream_.ReadSome(header.reserved, kPsdHeaderSize - 6);
  // The 20 bytes were read from `reserved` onward into the following byte arrays, so channels
  // through mode are filled; version stays zero in the struct because it was read separately.
  channels_ = Be16(header.channels);
  height_ = Be32(header.height);
  width_ = Be32(header.width);
  depth_ = Be16(header.depth);
  mode_ = Be16(header.mode);
  if (depth_ != 1 && depth_ != 8) return Fail(ZorvexStatusPsdMode);
  *width = static_cast<std::int32_t>(width_);
  *height = static_cast<std::int32_t>(height_);
  // At 24 bits the palette only feeds ToRgb, so the caller's pointer is never written.
  palette_ = bits == 8 ? palette : localPalette_;
  return true;
}

bool PsdReader::ReadColourModeData() {
  std::uint32_t length = 0;
  if (!stream_.ReadBigEndian32(&length)) return true;  // the next read fails in turn
  if (mode_ == kPsdBitmap || mode_ == kPsdGreyscale || mode_ == kPsdIndexed) {
    // The ramp is set first so a mode without a full colour table still has grey entries.
    GreyRamp(palette_);
    // Only a full colour table is taken; data of any other length is passed over.
    if (length == kColourTableBytes) {
      BYTE table[kColourTableBytes];
      if (!stream_.ReadExact(table, sizeof table)) return true;
      for (int i = 0; i < 256; ++i) {
        palette_[i].rgbRed = table[i];
        palette_[i].rgbGreen = table[256 + i];
        palette_[i].rgbBlue = table[512 + i];
      }
      return true;
    }
    return Skip(length);
  }
  // Duotone data is never decoded; its first plane is shown through the grey ramp.
  if (mode_ == kPsdDuotone) GreyRamp(palette_);
  return Skip(length);
}

bool PsdReader::WalkImageResources() {
  std::uint32_t length = 0;
  if (!stream_.ReadBigEndian32(&length)) return Fail(ZorvexStatusReadFailed);
  if (length == 0) return true;
  // Refused before allocating, so a stated length larger than the source costs no memory.
  if (length > Remaining()) return Fail(ZorvexStatusReadFailed);
  ByteScratch section(length);
  if (section.Data() == nullptr) return Fail(ZorvexStatusNoMemory);
  if (!stream_.ReadExact(section.Data(), length)) return Fail(ZorvexStatusReadFailed);

  const BYTE* data = section.Data();
  std::uint64_t at = 0;
  for (;;) {
    // Signature, ID and the name's length byte, then the padded name and the data size.
    if (at + 7 > length || std::memcmp(data + at, kResourceSignature, 4) != 0) {
      return Fail(ZorvexStatusReadFailed);
    }
    [[maybe_unused]] const std::uint16_t id = Be16(data + at + 4);
    // The name is a length byte plus that many bytes, padded to an even total: a 0 length takes 2
    // bytes, 4 takes 6. So with an empty name the size sits at at+8.
    std::uint64_t name = 1 + data[at + 6];
    name += name & 1;
    const std::uint64_t sizeAt = at + 6 + name;
    if (sizeAt + 4 > length) return Fail(ZorvexStatusReadFailed);
    const std::uint32_t size = Be32(data + sizeAt);
    ZorvexTrace("Found PSD ID %x. Len %d\n", id, static_cast<std::int32_t>(size));
    // A size with the top bit set ends the walk without error.
    if ((size & 0x80000000u) != 0) return true;
    // Data is padded to an even length: at 0 with an empty name and size 5, next = 8 + 4 + 5 + 1 =
    // 18.
    const std::uint64_t next = sizeAt + 4 + size + (size & 1);
    // The walk only checks each block's layout and traces its ID; no resource is kept.
    if (next >= length) return true;
    at = next;
  }
}

bool PsdReader::SkipLayers() {
  std::uint32_t length = 0;
  if (!stream_.ReadBigEndian32(&length)) return Fail(ZorvexStatusReadFailed);
  return Skip(length);
}

// The byte counts of every row of every channel. Refused before anything is allocated when
// the source cannot hold them.
bool PsdReader::ReadCounts() {
  // One count per row of every stored channel, alpha included, so the stream ends up at the first
  // row's data even when fewer planes are decoded. With 4 channels of 100 rows, 400 counts take
  // 800 bytes.
  const std::uint64_t n = static_cast<std::uint64_t>(channels_) * height_;
  if (n * 2 > Remaining()) return Fail(ZorvexStatusReadFailed);
  ByteScratch raw(static_cast<std::size_t>(n * 2));
  counts_.Resize(static_cast<std::size_t>(n));
  if (n != 0 && (raw.Data() == nullptr || counts_.Data() == nullptr)) {
    return Fail(ZorvexStatusNoMemory);
  }
  if (!stream_.ReadExact(raw.Data(), static_cast<std::size_t>(n * 2))) {
    return Fail(ZorvexStatusReadFailed);
  }
  for (std::size_t i = 0; i < n; ++i) counts_.Data()[i] = Be16(raw.Data() + i * 2);
  return true;
}

std::size_t PsdReader::LargestCount(std::size_t first, std::size_t n) const {
  const std::uint16_t* begin = counts_.Data() + first;
  // The largest count sizes the one row buffer that every compressed row is read into.
  return n == 0 ? 0 : *std::max_element(begin, begin + n);
}

// A document must store the colour planes its mode names; the count table has no rows for
// missing ones.
bool PsdReader::HasChannels(std::uint32_t needed) {
  return channels_ >= needed || Fail(ZorvexStatusReadFailed);
}

// Colour planes one after another, each spread into every `planes`-th byte of the pixels;
// further planes (alpha) are not read.
BYTE* PsdReader::ReadPlanes(int planes) {
  // Allocated before the counts are read; OwnedPixels frees it on every early return.
  if (!HasChannels(static_cast<std::uint32_t>(planes))) return nullptr;
  OwnedPixels pixels(AllocatePixels(width_, height_, planes, &op_.status));
  if (pixels.Get() == nullptr) return nullptr;
  const std::size_t width = width_;
  const std::size_t rowBytes = width * planes;
  const std::int64_t total = static_cast<std::int64_t>(planes) * height_;
  if (compression_ == kPackBits && !ReadCounts()) return nullptr;
  const std::size_t rowCapacity =
      compression_ == kPackBits ? LargestCount(0, static_cast<std::size_t>(planes) * height_) : width;
  ByteScratch row(rowCapacity);
  if (rowCapacity != 0 && row.Data() == nullptr) {
    Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  // With no columns there is no row data to read, but the count table has already been consumed.
  if (width == 0) return pixels.Release();
  std::int64_t done = 0;
  for (int p = 0; p < planes; ++p) {
    for (std::uint32_t y = 0; y < height_; ++y) {
      // Pixels are interleaved, so plane p lands at byte p of each pixel and successive samples
      // are `planes` bytes apart.
      BYTE* out = pixels.Get() + y * rowBytes + p;
      if (compression_ == kPackBits) {
        // Plane p's rows follow plane p-1's in the table, so plane 2 row 5 of 100-row planes is
        // entry 205.
        const std::size_t count = counts_.Data()[static_cast<std::size_t>(p) * height_ + y];
        if (!stream_.ReadExact(row.Data(), count) ||
            !DecodePackBits(row.Data(), count, out, width, planes)) {
          Fail(ZorvexStatusReadFailed);
          return nullptr;
        }
      } else {
        if (!stream_.ReadExact(row.Data(), width)) {
          Fail(ZorvexStatusReadFailed);
          return nullptr;
        }
        for (std::size_t x = 0; x < width; ++x) out[x * planes] = row.Data()[x];
      }
      ++done;
      // Progress counts rows of all planes, so total is planes times height.
      if (op_.StopRequested(static_cast<std::int32_t>(done), static_cast<std::int32_t>(total))) {
        return nullptr;
      }
    }
  }
  return pixels.Release();
}

// Stored values are ink amounts inverted (255 is no ink), so a channel times k over 255 is
// the colour that remains.
BYTE* PsdReader::ReadCmyk() {
  BYTE* cmyk = ReadPlanes(4);
  if (cmyk == nullptr) return nullptr;
  const std::size_t count = static_cast<std::size_t>(width_) * height_;
  // Packing 4 bytes to 3 in place works because pixel i is written at i*3, never beyond where
  // pixel i was read at i*4. For c = 255 and k = 128, red is 255*128/255 = 128.
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned c = cmyk[i * 4];
    const unsigned m = cmyk[i * 4 + 1];
    const unsigned y = cmyk[i * 4 + 2];
    const unsigned k = cmyk[i * 4 + 3];
    cmyk[i * 3] = static_cast<BYTE>(c * k / 255);
    cmyk[i * 3 + 1] = static_cast<BYTE>(m * k / 255);
    cmyk[i * 3 + 2] = static_cast<BYTE>(y * k / 255);
  }
  // Shrinking cannot lose pixels; if the block stays as it was its first bytes are right.
  if (BYTE* shrunk = static_cast<BYTE*>(GlobalReAlloc(cmyk, count * 3, GMEM_MOVEABLE))) {
    return shrunk;
  }
  return cmyk;
}

BYTE* PsdReader::ReadFirstPlane() {
  if (!HasChannels(1)) return nullptr;
  OwnedPixels pixels(AllocatePixels(width_, height_, 1, &op_.status));
  if (pixels.Get() == nullptr) return nullptr;
  const std::size_t width = width_;
  ByteScratch row;
  if (compression_ == kPackBits) {
    // The first channel's counts are the first height_ entries of the table.
    if (!ReadCounts()) return nullptr;
    const std::size_t largest = LargestCount(0, height_);
    row.Resize(largest);
    if (largest != 0 && row.Data() == nullptr) {
      Fail(ZorvexStatusNoMemory);
      return nullptr;
    }
  }
  if (width == 0) return pixels.Release();
  for (std::uint32_t y = 0; y < height_; ++y) {
    BYTE* out = pixels.Get() + y * width;
    if (compression_ == kPackBits) {
      const std::size_t count = counts_.Data()[y];
      if (!stream_.ReadExact(row.Data(), count) || !DecodePackBits(row.Data(), count, out, width, 1)) {
        Fail(ZorvexStatusReadFailed);
        return nullptr;
      }
    } else if (!stream_.ReadExact(out, width)) {
      Fail(ZorvexStatusReadFailed);
      return nullptr;
    }
    if (op_.StopRequested(static_cast<std::int32_t>(y + 1), static_cast<std::int32_t>(height_))) {
      return nullptr;
    }
  }
  return pixels.Release();
}

// One bit per pixel, 1 meaning black, only ever stored run-length coded; comes out as one
// index (0 or 1) per pixel.
BYTE* PsdReader::ReadBitmap() {
  if (compression_ != kPackBits) {
    Fail(ZorvexStatusPsdMode);
    return nullptr;
  }
  if (!HasChannels(1)) return nullptr;
  OwnedPixels pixels(AllocatePixels(width_, height_, 1, &op_.status));
  if (pixels.Get() == nullptr || !ReadCounts()) return nullptr;
  const std::size_t width = width_;
  // Rows are decoded to packed bits first, at most packedBytes per row, then spread to one byte
  // per pixel by UnpackSamples.
  const std::size_t packedBytes = static_cast<std::size_t>(PackedRowBytes(width_, 1));
  const std::size_t largest = LargestCount(0, height_);
  ByteScratch row(largest);
  ByteScratch packed(packedBytes);
  if ((largest != 0 && row.Data() == nullptr) || (packedBytes != 0 && packed.Data() == nullptr)) {
    Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  if (width == 0) return pixels.Release();
  for (std::uint32_t y = 0; y < height_; ++y) {
    const std::size_t count = counts_.Data()[y];
    // A row that decodes short leaves white pixels, as an untouched row would.
    std::memset(packed.Data(), 0, packedBytes);
    if (!stream_.ReadExact(row.Data(), count) ||
        !DecodePackBits(row.Data(), count, packed.Data(), packedBytes, 1)) {
      Fail(ZorvexStatusReadFailed);
      return nullptr;
    }
    if (!UnpackSamples(packed.Data(), width, 1, 1, pixels.Get() + y * width, &op_.status)) {
      return nullptr;
    }
    if (op_.StopRequested(static_cast<std::int32_t>(y + 1), static_cast<std::int32_t>(height_))) {
      return nullptr;
    }
  }
  return pixels.Release();
}

BYTE* PsdReader::ToRgb(BYTE* indexBlock, const RGBQUAD* palette) {
  // Owning the index block here frees it on every path, after conversion too; a null block means
  // the read already failed and recorded its status.
  OwnedPixels indices(indexBlock);
  if (indices.Get() == nullptr) return nullptr;
  OwnedPixels rgb(AllocatePixels(width_, height_, 3, &op_.status));
  if (rgb.Get() == nullptr) return nullptr;
  // The conversion is skipped for an empty image, which still returns an allocated block.
  if (width_ != 0 && height_ != 0 &&
      !IndicesToRgb(indices.Get(), rgb.Get(), width_, height_, palette, &op_.status)) {
    return nullptr;
  }
  return rgb.Release();
}

BYTE* PsdReader::Read(std::int32_t bits, RGBQUAD* palette, std::int32_t* width,
                      std::int32_t* height) {
  // The sections must be consumed in this order, since each step reads from where the last one
  // stopped.
  if (!ReadHeader(bits, palette, width, height) || !ReadColourModeData() ||
      !WalkImageResources() || !SkipLayers()) {
    return nullptr;
  }
  if (!stream_.ReadBigEndian16(&compression_) ||
      (compression_ != kRaw && compression_ != kPackBits)) {
    Fail(ZorvexStatusReadFailed);
    return nullptr;
  }

  // At 8 bits only one-plane modes are returned; RGB and CMYK are refused as an unsupported depth.
  if (bits == 8) {
    switch (mode_) {
      case kPsdGreyscale:
      case kPsdIndexed:
      case kPsdDuotone:
        return ReadFirstPlane();
      case kPsdBitmap:
        // Bitmap pixels decode to 0 for white and 1 for black, so the first two entries are
        // overwritten whatever the colour-mode data held.
        palette_[0] = RGBQUAD{255, 255, 255, 255};
        palette_[1] = RGBQUAD{0, 0, 0, 0};
        return ReadBitmap();
      default:
        Fail(ZorvexStatusUnsupportedDepth);
        return nullptr;
    }
  }
  switch (mode_) {
    case kPsdRgb:
      return ReadPlanes(3);
    case kPsdCmyk:
      return ReadCmyk();
    case kPsdGreyscale:
    case kPsdIndexed:
    case kPsdDuotone:
      return ToRgb(ReadFirstPlane(), palette_);
    case kPsdBitmap: {
      RGBQUAD blackAndWhite[256] = {};
      // Only entry 0 is set; entry 1 stays zero, which is black.
      blackAndWhite[0] = RGBQUAD{255, 255, 255, 0};
      return ToRgb(ReadBitmap(), blackAndWhite);
    }
    default:
      Fail(ZorvexStatusPsdMode);
      return nullptr;
  }
}

}  // namespace
}  // namespace zorvex

extern "C" BYTE* ZorvexReadPsd(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t bits, RGBQUAD* palette) {
  using namespace zorvex;
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  if (!BeginReaderEntry(source, width, height, &context, &record)) return nullptr;
  Operation op(context);
  // Checked after the entry steps so the status has a context to go to; the palette is checked
  // later, in ReadHeader.
  if (bits != 24 && bits != 8) {
    SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  *width = 0;
  *height = 0;
  SourceStream stream(*record);
  PsdReader reader(stream, op);
  // Width and height stay zero until the header is read; a failure after that leaves the header's
  // values in them.
  BYTE* pixels = reader.Read(bits, palette, width, height);
  // The operation's status is stored whether or not pixels came back.
  SetLastStatus(context, op.status);
  return pixels;
}
