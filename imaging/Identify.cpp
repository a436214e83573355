// Format identification by the first 44 bytes of a source.
#include "imaging/Context.h"
#include "imaging/Source.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr std::size_t kHeaderBytes = 44;

struct Signature {
  std::size_t offset;
  const char* bytes;
  std::size_t length;
  ZorvexFormat format;
};

// Tried strictly in this order; the first match decides. Targa has no signature: its row
// never matches and it is recognised through the ".tga" rule below.
constexpr Signature kSignatures[] = {
    {0, "BM", 2, ZorvexFormatBmp},
    {0, "PAX", 3, ZorvexFormatPax},
    {0, "GIF89a", 6, ZorvexFormatGif},
    {0, "GIF87a", 6, ZorvexFormatGif},
    {0, "\xFF\xD8\xFF\xE0", 4, ZorvexFormatJpeg},
    {0, "\xFF\xD8\xFF", 3, ZorvexFormatJpeg},
    {0, "\x0A\x00", 2, ZorvexFormatPcx},
    {0, "\x0A\x02", 2, ZorvexFormatPcx},
    {0, "\x0A\x03", 2, ZorvexFormatPcx},
    {0, "\x0A\x05", 2, ZorvexFormatPcx},
    {0, "MM", 2, ZorvexFormatTiff},
    {0, "II", 2, ZorvexFormatTiff},
    {0, "\x89PNG\r\n\x1A\n", 8, ZorvexFormatPng},
    {0, "\x01\x00\x09\x00\x00", 5, ZorvexFormatWmf},
    {0, "\xD7\xCD\xC6\x9A", 4, ZorvexFormatWmf},
    {40, " EMF", 4, ZorvexFormatEmf},
    {0, "8BPS", 4, ZorvexFormatPsd},
    {0, "TLA\x01", 4, ZorvexFormatTla1},
    {0, "TLAU", 4, ZorvexFormatTlaU},
    {0, "\x00\x00", 2, ZorvexFormatWbmp},
    {0, "", 0, ZorvexFormatTga},
};

// Two zero bytes start WBMP and many Targa files alike; a file named *.tga settles it.
bool HasTgaExtension(const zorvex::SourceStream& stream) {
  if (!stream.IsFile()) {
    return false;
  }
  return strcasecmp(stream.Extension(), ".tga") == 0;
}

ZorvexFormat Identify(zorvex::Operation& op, zorvex::SourceStream& stream) {
  unsigned char header[kHeaderBytes];
  if (!stream.ReadExact(header, sizeof header)) {
    op.status = ZorvexStatusReadFailed;
    return ZorvexFormatUnknown;
  }
  ZorvexFormat candidate = ZorvexFormatUnknown;
  for (const Signature& row : kSignatures) {
    if (row.length != 0 && std::memcmp(header + row.offset, row.bytes, row.length) == 0) {
      candidate = row.format;
      break;
    }
  }
  if (candidate == ZorvexFormatWbmp && HasTgaExtension(stream)) {
    return ZorvexFormatTga;
  }
  return candidate;
}

}  // namespace

extern "C" ZorvexFormat ZorvexIdentifyFormat(ZorvexSource source) {
  ZorvexContext* context = nullptr;
  zorvex::SourceRecord* record = nullptr;
  if (!zorvex::BeginSourceEntry(source, &context, &record)) {
    return ZorvexFormatUnknown;
  }
  zorvex::Operation op(context);
  zorvex::SourceStream stream(*record);
  const ZorvexFormat format = Identify(op, stream);
  zorvex::SetLastStatus(context, op.status);
  return format;
}
