// Truevision TGA pictures: colour-mapped, true-colour and greyscale, raw or run-length,
// bottom-up or top-down.
#include "imaging/PixelBuffer.h"
#include "imaging/readers/ReaderEntry.h"
#include "platform/kernel/GlobalMemory.h"

#include <cstring>

namespace zorvex {
namespace {

inline constexpr std::size_t kTgaHeaderSize = 18;

// 16-bit fields are little-endian byte pairs so the layout needs no packing.
struct TgaHeader {
  BYTE idLength;        // bytes of the ID field after the header; not used
  BYTE colourMapType;   // non-zero: a colour map follows the ID field
  BYTE imageType;       // TgaImageType
  BYTE firstIndex[2];   // colour-map index of the first stored entry
  BYTE mapLength[2];    // entries stored
  BYTE mapEntryBits;
  BYTE xOrigin[2];
  BYTE yOrigin[2];
  BYTE width[2];
  BYTE height[2];
  BYTE pixelBits;
  BYTE descriptor;      // kTgaTopDown; the other bits are not used
};
static_assert(sizeof(TgaHeader) == kTgaHeaderSize);

enum TgaImageType : BYTE {
  kTgaMapped = 1,
  kTgaTrueColour = 2,
  kTgaGrey = 3,
  kTgaMappedRle = 9,
  kTgaTrueColourRle = 10,
  kTgaGreyRle = 11,
};
inline constexpr BYTE kTgaTopDown = 0x20;
inline constexpr BYTE kTgaRepeatPacket = 0x80;

bool KnownType(BYTE type) {
  return type == kTgaMapped || type == kTgaTrueColour || type == kTgaGrey ||
         type == kTgaMappedRle || type == kTgaTrueColourRle || type == kTgaGreyRle;
}

// Bytes of one stored value, 0 for a bit count the format does not define.
std::size_t ValueBytes(int bits) {
  switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: return 0;
  }
}

struct Rgb {
  BYTE red;
  BYTE green;
  BYTE blue;
};

// A stored value (its bytes as a little-endian number) as red, green, blue. The same number
// is the colour-map index of a colour-mapped pixel.
Rgb ToRgb(std::uint32_t value, int bits) {
  switch (bits) {
    case 8: {
      const BYTE level = static_cast<BYTE>(value);
      return {level, level, level};
    }
    case 15:
    case 16:  // bit 15 is not used
      return {static_cast<BYTE>(((value >> 10) & 31) * 8), static_cast<BYTE>(((value >> 5) & 31) * 8),
              static_cast<BYTE>((value & 31) * 8)};
    default:  // 24 and 32 bits: blue, green, red (and an alpha that is dropped)
      return {static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value)};
  }
}

bool ReadValue(SourceStream& stream, std::size_t bytes, std::uint32_t* value) {
  BYTE raw[4] = {};
  if (bytes == 0 || !stream.ReadExact(raw, bytes)) return false;
  *value = raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<std::uint32_t>(raw[3]) << 24);
  return true;
}

// Pixel values in stored order, through run-length packets that may run on from one row
// into the next.
class TgaPixels {
 public:
  TgaPixels(SourceStream& stream, int bits, bool runLength)
      : stream_(stream), bytes_(ValueBytes(bits)), runLength_(runLength) {}

  bool Next(std::uint32_t* value) {
    if (!runLength_) return ReadValue(stream_, bytes_, value);
    if (left_ > 0 && repeat_) {
      --left_;
      *value = value_;
      return true;
    }
    if (left_ == 0) {
      BYTE packet = 0;
      if (!stream_.ReadExact(&packet, 1)) return false;
      repeat_ = (packet & kTgaRepeatPacket) != 0;
      left_ = (packet & 0x7F) + 1;
    }
    if (!ReadValue(stream_, bytes_, &value_)) return false;
    --left_;
    *value = value_;
    return true;
  }

 private:
  SourceStream& stream_;
  std::size_t bytes_;
  bool runLength_;
  bool repeat_ = false;
  int left_ = 0;
  std::uint32_t value_ = 0;
};

struct TgaInfo {
  TgaHeader header;
  std::int32_t width;
  std::int32_t height;
  int pixelBits;
  bool topDown;
  bool runLength;
};

bool ReadHeaderAndId(SourceStream& stream, TgaInfo* info, ZorvexStatus* status) {
  if (!stream.ReadExact(&info->header, sizeof info->header)) {
    *status = ZorvexStatusReadFailed;
    return false;
  }
  const TgaHeader& h = info->header;
  info->width = Le16(h.width);
  info->height = Le16(h.height);
  info->pixelBits = h.pixelBits;
  info->topDown = (h.descriptor & kTgaTopDown) != 0;
  info->runLength = h.imageType >= kTgaMappedRle;
  return true;
}

bool SkipId(SourceStream& stream, const TgaHeader& header, ZorvexStatus* status) {
  BYTE id[255];
  if (header.idLength != 0 && !stream.ReadExact(id, header.idLength)) {
    *status = ZorvexStatusReadFailed;
    return false;
  }
  return true;
}

// Reads the colour map's entries and hands those that fall inside a 256-entry table to
// `store`. Entries past index 255 are read and dropped so the pixel data that follows stays
// in step. A map cut short ends quietly: the pixels that follow then fail to read.
template <typename Store>
bool ReadColourMap(SourceStream& stream, const TgaHeader& header, ZorvexStatus* status,
                   Store store) {
  const int entryBits = header.mapEntryBits;
  const std::size_t entryBytes = ValueBytes(entryBits);
  if (entryBytes == 0) {
    *status = ZorvexStatusBadTga;
    return false;
  }
  const std::uint32_t first = Le16(header.firstIndex);
  const std::uint32_t length = Le16(header.mapLength);
  for (std::uint32_t i = 0; i < length; ++i) {
    std::uint32_t value = 0;
    if (!ReadValue(stream, entryBytes, &value)) break;
    if (first + i < 256) store(first + i, ToRgb(value, entryBits));
  }
  return true;
}

// Reads every row into `pixels` (bytesPerPixel 3 or 1), turning each value into bytes with
// `put`. False with status 3 for a pixel that cannot be read, 14 when stopped.
template <typename Put>
bool ReadRows(SourceStream& stream, const TgaInfo& info, BYTE* pixels, std::size_t bytesPerPixel,
              Operation& op, Put put) {
  TgaPixels values(stream, info.pixelBits, info.runLength);
  const std::size_t rowBytes = static_cast<std::size_t>(info.width) * bytesPerPixel;
  for (std::int32_t i = 0; i < info.height; ++i) {
    const std::int32_t target = info.topDown ? i : info.height - 1 - i;
    BYTE* out = pixels + static_cast<std::size_t>(target) * rowBytes;
    for (std::int32_t x = 0; x < info.width; ++x) {
      std::uint32_t value = 0;
      if (!values.Next(&value)) return op.Fail(ZorvexStatusReadFailed);
      put(out + static_cast<std::size_t>(x) * bytesPerPixel, value);
    }
    if (op.StopRequested(i, info.height)) return false;
  }
  return true;
}

BYTE* ReadTga24(SourceStream& stream, std::int32_t* width, std::int32_t* height, Operation& op) {
  TgaInfo info{};
  if (!ReadHeaderAndId(stream, &info, &op.status)) return nullptr;
  const TgaHeader& h = info.header;
  if (info.pixelBits > 32 || info.pixelBits < 8 || !KnownType(h.imageType)) {
    op.status = ZorvexStatusBadTga;
    return nullptr;
  }
  if (!SkipId(stream, h, &op.status)) return nullptr;

  // Entries the map does not give stay black, and so do pixels whose index has no entry.
  Rgb table[256] = {};
  const bool hasMap = h.colourMapType != 0;
  if (hasMap && !ReadColourMap(stream, h, &op.status,
                               [&](std::uint32_t index, Rgb colour) { table[index] = colour; })) {
    return nullptr;
  }
  const bool lookUp = hasMap && (h.imageType == kTgaMapped || h.imageType == kTgaMappedRle ||
                                 h.imageType == kTgaGreyRle);

  BYTE* pixels = AllocatePixels(info.width, info.height, 3, &op.status);
  if (pixels == nullptr) return nullptr;
  const int bits = info.pixelBits;
  const bool ok = ReadRows(stream, info, pixels, 3, op, [&](BYTE* out, std::uint32_t value) {
    const Rgb colour = lookUp ? (value < 256 ? table[value] : Rgb{0, 0, 0}) : ToRgb(value, bits);
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
  });
  if (!ok) {
    GlobalFree(pixels);
    return nullptr;
  }
  *width = info.width;
  *height = info.height;
  return pixels;
}

BYTE* ReadTga8(SourceStream& stream, std::int32_t* width, std::int32_t* height,
               RGBQUAD* palette, Operation& op) {
  TgaInfo info{};
  if (!ReadHeaderAndId(stream, &info, &op.status)) return nullptr;
  const TgaHeader& h = info.header;
  // Below 8 bits there is nothing a pixel read could take: refused as at 24 bits.
  if (info.pixelBits < 8) {
    op.status = ZorvexStatusBadTga;
    return nullptr;
  }
  if (info.pixelBits > 8 ||
      (h.imageType != kTgaMapped && h.imageType != kTgaGrey && h.imageType != kTgaMappedRle)) {
    op.status = ZorvexStatusUnsupportedDepth;
    return nullptr;
  }
  if (!SkipId(stream, h, &op.status)) return nullptr;

  if (h.colourMapType != 0) {
    const bool ok = ReadColourMap(stream, h, &op.status, [&](std::uint32_t index, Rgb colour) {
      palette[index].rgbBlue = colour.blue;
      palette[index].rgbGreen = colour.green;
      palette[index].rgbRed = colour.red;
    });
    if (!ok) return nullptr;
  } else if (h.imageType != kTgaGrey) {
    op.status = ZorvexStatusBadTga;
    return nullptr;
  } else {
    for (int i = 0; i < 256; ++i) {
      palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
    }
  }

  BYTE* pixels = AllocatePixels(info.width, info.height, 1, &op.status);
  if (pixels == nullptr) return nullptr;
  const bool ok = ReadRows(stream, info, pixels, 1, op, [](BYTE* out, std::uint32_t value) {
    *out = static_cast<BYTE>(value);
  });
  if (!ok) {
    GlobalFree(pixels);
    return nullptr;
  }
  *width = info.width;
  *height = info.height;
  return pixels;
}

}  // namespace
}  // namespace zorvex

extern "C" BYTE* ZorvexReadTga(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                               std::int32_t bits, RGBQUAD* palette) {
  using namespace zorvex;
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  if (!BeginReaderEntry(source, width, height, &context, &record)) return nullptr;
  Operation op(context);
  if (bits != 24 && (bits != 8 || palette == nullptr)) {
    SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  *width = 0;
  *height = 0;
  SourceStream stream(*record);
  BYTE* pixels = bits == 24 ? ReadTga24(stream, width, height, op)
                            : ReadTga8(stream, width, height, palette, op);
  SetLastStatus(context, op.status);
  return pixels;
}
