// JPEG through libjpeg: the information call, the read call at 24 and 8 bits, and the
// comment and application-marker lists kept in the thread's context.
#include "imaging/Context.h"
#include "imaging/PixelBuffer.h"
#include "imaging/RowConvert.h"
#include "imaging/Source.h"
#include "imaging/Trace.h"
#include "imaging/readers/JpegGlue.h"
#include "imaging/readers/JumpGuard.h"
#include "imaging/readers/LibraryEntry.h"
#include "platform/kernel/GlobalMemory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zorvex {
namespace {

constexpr int kCommentMarker = JPEG_COM;
constexpr unsigned kMarkerLengthLimit = 0xFFFF;

// Everything one decoding needs, in a block of its own so that nothing the error exit can
// jump over lives in a C++ frame.
struct JpegDecoder {
  jpeg_decompress_struct info;
  JpegErrorManager errors;
  bool created;
};

void SaveMarkers(jpeg_decompress_struct& info) {
  jpeg_save_markers(&info, kCommentMarker, kMarkerLengthLimit);
  // APP0 (JFIF) and APP15 are left to libjpeg.
  for (int marker = JPEG_APP0 + 1; marker <= JPEG_APP0 + 14; ++marker) {
    jpeg_save_markers(&info, marker, kMarkerLengthLimit);
  }
}

// Creates the object and reads the header; false when libjpeg gave up.
bool ReadHeader(JpegDecoder& decoder, SourceRecord& record) {
  InstallJpegErrorManager(decoder.info, decoder.errors);
  return RunGuarded(decoder.errors.jump, [&decoder, &record] {
    // Marked first: a creation that fails part-way still leaves pools to release, and
    // destroying an object that was never created is harmless.
    decoder.created = true;
    jpeg_create_decompress(&decoder.info);
    AttachJpegSource(decoder.info, record);
    LimitJpegScans(decoder.info);
    LimitJpegMemory(decoder.info, SourceStream(record).GetSize());
    SaveMarkers(decoder.info);
    jpeg_read_header(&decoder.info, TRUE);
  });
}

void Destroy(JpegDecoder& decoder) {
  if (decoder.created) {
    jpeg_destroy_decompress(&decoder.info);
    decoder.created = false;
  }
}

void ClearLists(ZorvexContext& context) {
  context.jpegComments.clear();
  context.jpegMarkers.clear();
}

// Copies libjpeg's saved markers into the context's lists, in file order.
bool CollectMarkers(ZorvexContext& context, const jpeg_decompress_struct& info) {
  try {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
      const char* bytes = reinterpret_cast<const char*>(m->data);
      if (m->marker == kCommentMarker) {
        // The text ends at its first zero byte, or with the stored bytes.
        const std::size_t length = m->data == nullptr ? 0 : strnlen(bytes, m->data_length);
        std::string text(bytes == nullptr ? "" : bytes, length);
        ZorvexTrace("Zorvex JPG comment : %s\n", text.c_str());
        context.jpegComments.push_back(std::move(text));
      } else if (m->data_length > 0 && m->data != nullptr) {
        ZorvexJpegMarker record;
        record.marker = m->marker;
        record.data.assign(m->data, m->data + m->data_length);
        ZorvexTrace("Zorvex JPG marker # %d, len: %d\n", m->marker,
                    static_cast<int>(m->data_length));
        context.jpegMarkers.push_back(std::move(record));
      }
    }
  } catch (const std::bad_alloc&) {
    ClearLists(context);
    return false;
  }
  return true;
}

bool GetInfo(Operation& op, ZorvexContext& context, SourceRecord& record, std::int32_t* width,
             std::int32_t* height, std::int32_t* bits, ZorvexResolution* resolution) {
  *width = 0;
  *height = 0;
  if (resolution != nullptr) {
    *resolution = ZorvexResolution{0, 0, 0};
  }
  ClearLists(context);
  JpegDecoder decoder{};
  const bool ok = ReadHeader(decoder, record) &&
                  RunGuarded(decoder.errors.jump,
                             [&decoder] { jpeg_calc_output_dimensions(&decoder.info); });
  if (!ok) {
    Destroy(decoder);
    return op.Fail(ZorvexStatusJpegError);
  }
  const jpeg_decompress_struct& info = decoder.info;
  *width = static_cast<std::int32_t>(info.image_width);
  *height = static_cast<std::int32_t>(info.image_height);
  *bits = 8 * info.out_color_components;
  const bool collected = CollectMarkers(context, info);
  if (resolution != nullptr) {
    resolution->xDensity = info.X_density;
    resolution->yDensity = info.Y_density;
    resolution->unit = info.density_unit;
  }
  Destroy(decoder);
  return collected || op.Fail(ZorvexStatusNoMemory);
}

// ---- reading ----

struct ReadRequest {
  bool grey;           // 8-bit grey output instead of 24-bit RGB
  BYTE* pixels;
  std::size_t rowBytes;
  ByteScratch scanline;
  bool cleared = true;  // the block came zero-filled
};

// Decodes the next scanline into `row`; 0 or the status that ends the read.
ZorvexStatus ReadScanline(JpegDecoder& decoder, ReadRequest& request, BYTE* row) {
  jpeg_decompress_struct& info = decoder.info;
  if (info.output_scanline >= info.output_height) {
    return ZorvexStatusNoMoreRows;
  }
  const int components = info.output_components;
  const bool direct = request.grey ? components == 1 : components == 3;
  if (!request.grey && components == 4 && info.jpeg_color_space != JCS_CMYK &&
      info.jpeg_color_space != JCS_YCCK) {
    return ZorvexStatusUnsupportedDepth;
  }
  if (request.grey && components != 1 && components != 3) {
    return ZorvexStatusUnsupportedDepth;
  }
  JSAMPROW target = direct ? row : request.scanline.Data();
  if (!RunGuarded(decoder.errors.jump,
                  [&info, &target] { jpeg_read_scanlines(&info, &target, 1); })) {
    return ZorvexStatusReadFailed;
  }
  if (direct) {
    return ZorvexStatusOk;
  }
  const BYTE* in = request.scanline.Data();
  const std::size_t width = info.output_width;
  if (request.grey) {
    for (std::size_t x = 0; x < width; ++x, in += 3) {
      const double grey = 0.299 * in[0] + 0.114 * in[2] + 0.587 * in[1];
      row[x] = static_cast<BYTE>(grey);
    }
  } else if (components == 1) {
    for (std::size_t x = 0; x < width; ++x) {
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = in[x];
    }
  } else if (components == 4) {
    // Inverted CMYK as Adobe writes it: full ink is 0, so each channel scales by k.
    for (std::size_t x = 0; x < width; ++x, in += 4) {
      const unsigned k = in[3];
      row[3 * x] = static_cast<BYTE>(in[0] * k / 255);
      row[3 * x + 1] = static_cast<BYTE>(in[1] * k / 255);
      row[3 * x + 2] = static_cast<BYTE>(in[2] * k / 255);
    }
  }
  return ZorvexStatusOk;
}

// Ends decompression once the rows are done. Leaving early aborts instead, which cannot
// fail, so the status that ended the rows is the one reported. A reduced progressive read
// (buffered) ends where its rows were complete: the scans after it are left unread.
ZorvexStatus Finish(JpegDecoder& decoder, bool allRows) {
  ZorvexStatus status = ZorvexStatusOk;
  if (allRows && !decoder.info.buffered_image) {
    if (!RunGuarded(decoder.errors.jump,
                    [&decoder] { jpeg_finish_decompress(&decoder.info); })) {
      status = ZorvexStatusReadFailed;
    }
  } else {
    jpeg_abort_decompress(&decoder.info);
  }
  Destroy(decoder);
  return status;
}

// Output rows that may still carry decoded data once the source has run dry: the row group
// being decoded when the data ended and the next one, which upsampling blends into it, with
// one more group for the rows libjpeg decodes ahead of those it returns.
std::uint32_t RowsAfterEnd(const jpeg_decompress_struct& info) {
  return 3u * static_cast<std::uint32_t>(info.max_v_samp_factor) *
         static_cast<std::uint32_t>(info.min_DCT_scaled_size);
}

BYTE* DecodeRows(Operation& op, JpegDecoder& decoder, ReadRequest& request) {
  jpeg_decompress_struct& info = decoder.info;
  const std::uint32_t height = info.output_height;
  // A single-scan file is decoded as its rows are asked for, so when its data ends the
  // rows below are filler: they stay zero instead of being decoded one by one. Files of
  // several scans were read whole before the first row; their rows are all real.
  const bool streamed = jpeg_has_multiple_scans(&info) == FALSE;
  std::uint32_t last = height;
  ZorvexStatus status = ZorvexStatusOk;
  std::uint32_t done = 0;
  std::uint32_t written = 0;
  for (; done < last; ++done) {
    status = ReadScanline(decoder, request, request.pixels + done * request.rowBytes);
    if (status != ZorvexStatusOk) {
      break;
    }
    written = done + 1;
    if (streamed && last == height && JpegSourceEnded(info)) {
      last = std::min<std::uint32_t>(height, done + 1 + RowsAfterEnd(info));
    }
    if (op.StopRequested(static_cast<std::int32_t>(done), static_cast<std::int32_t>(height))) {
      status = ZorvexStatusStopped;
      break;
    }
  }
  if (!request.cleared && written < height) {
    // The block came uncleared: what the rows did not reach is zero, as in every block.
    std::memset(request.pixels + written * request.rowBytes, 0,
                static_cast<std::size_t>(height - written) * request.rowBytes);
  }
  const ZorvexStatus finished = Finish(decoder, done == height);
  if (done == last && last < height) {
    op.SetFilledRows(0, static_cast<std::int32_t>(last));
  }
  op.status = status != ZorvexStatusOk ? status : finished;
  return request.pixels;
}

// Coefficient k of a block in the order scans carry them, as (row * 8 + column).
constexpr int kNaturalOrder[DCTSIZE2] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Whether every coefficient the scaled inverse DCTs read is complete: a component decoded at
// n/8 reads only the n x n lowest frequencies of each block (at 1/8, the DC alone), so the
// scans still to come could change no output pixel.
bool HasAllTheScaleReads(const jpeg_decompress_struct& info) {
  for (int c = 0; c < info.num_components; ++c) {
    const int size = info.comp_info[c].DCT_scaled_size;
    for (int k = 0; k < DCTSIZE2; ++k) {
      const int natural = kNaturalOrder[k];
      if (natural / DCTSIZE < size && natural % DCTSIZE < size && info.coef_bits[c][k] != 0) {
        return false;
      }
    }
  }
  return true;
}

// Reads the scans of a buffered progressive decode up to the one that completes what the
// reduced size shows (or the end of the data), and starts the output there.
void ReadNeededScans(jpeg_decompress_struct& info) {
  for (;;) {
    // As libjpeg's own input loop does: the monitor refuses files of too many scans.
    if (info.progress != nullptr) {
      (*info.progress->progress_monitor)(reinterpret_cast<j_common_ptr>(&info));
    }
    const int reached = jpeg_consume_input(&info);
    if (reached == JPEG_REACHED_EOI || reached == JPEG_SUSPENDED ||
        (reached == JPEG_SCAN_COMPLETED && HasAllTheScaleReads(info))) {
      break;
    }
  }
  jpeg_start_output(&info, info.input_scan_number);
}

// The decoded size: the context's fixed fraction, or the smallest of libjpeg's reductions
// n/8 whose output still covers a requested size.
struct Scale {
  bool covering;
  std::uint32_t coverWidth;
  std::uint32_t coverHeight;
};

void ApplyScale(jpeg_decompress_struct& info, const ZorvexContext& context, const Scale& scale) {
  if (!scale.covering) {
    info.scale_num = static_cast<unsigned>(context.jpegScaleNumerator);
    info.scale_denom = static_cast<unsigned>(context.jpegScaleDenominator);
    jpeg_calc_output_dimensions(&info);
    return;
  }
  info.scale_denom = 8;
  for (unsigned n = 1; n <= 8; ++n) {
    info.scale_num = n;
    jpeg_calc_output_dimensions(&info);
    if (info.output_width >= scale.coverWidth && info.output_height >= scale.coverHeight) {
      return;
    }
  }
}

BYTE* Read(Operation& op, ZorvexContext& context, SourceRecord& record, std::int32_t* width,
           std::int32_t* height, bool grey, const Scale& scale) {
  *width = 0;
  *height = 0;
  ClearLists(context);
  auto* decoder = new (std::nothrow) JpegDecoder{};
  if (decoder == nullptr) {
    op.Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  struct Release {
    JpegDecoder* decoder;
    ~Release() {
      Destroy(*decoder);
      delete decoder;
    }
  } release{decoder};

  jpeg_decompress_struct& info = decoder->info;
  const bool ready = ReadHeader(*decoder, record) && RunGuarded(decoder->errors.jump, [&] {
    ApplyScale(info, context, scale);
  });
  if (!ready) {
    op.Fail(ZorvexStatusJpegError);
    return nullptr;
  }
  if (!CollectMarkers(context, info)) {
    op.Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  // The picture's size is known before decompression starts: refuse one that can never be
  // allocated before libjpeg sets up its own buffers for it.
  const std::int64_t bytesPerPixel = grey ? 1 : 3;
  std::size_t pixelBytes = 0;
  if (!PixelBlockBytes(info.output_width, info.output_height, bytesPerPixel, &pixelBytes)) {
    op.Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  // A reduced progressive picture for a thumbnail: most of its data refines frequencies the
  // reduced size never shows. Read buffered, it stops at the scan that completes the ones it
  // does, with exactly the pixels of reading every scan. (No block smoothing: it would guess
  // the frequencies not yet read.)
  const bool buffered = scale.covering && info.progressive_mode != FALSE &&
                        info.scale_num < info.scale_denom;
  if (buffered) {
    info.buffered_image = TRUE;
    info.do_block_smoothing = FALSE;
  }
  if (!RunGuarded(decoder->errors.jump, [&info, buffered] {
        jpeg_start_decompress(&info);
        if (buffered) ReadNeededScans(info);
      })) {
    op.Fail(ZorvexStatusJpegError);
    return nullptr;
  }
  ReadRequest request{grey, nullptr, 0, {}};
  request.scanline.Resize(2 * static_cast<std::size_t>(info.output_width) *
                          static_cast<std::size_t>(info.output_components));
  if (request.scanline.Data() == nullptr) {
    op.Fail(ZorvexStatusNoMemory);
    return nullptr;
  }
  request.rowBytes = static_cast<std::size_t>(info.output_width) * bytesPerPixel;
  // Every row the decoder reaches is written whole for these layouts, and DecodeRows clears
  // the rest: clearing the block first would only touch every page twice.
  const int components = info.output_components;
  request.cleared = components != 1 && components != 3 && components != 4;
  request.pixels = request.cleared
                       ? AllocatePixels(info.output_width, info.output_height, bytesPerPixel, &op.status)
                       : AllocateUnclearedPixels(info.output_width, info.output_height,
                                                 bytesPerPixel, &op.status);
  if (request.pixels == nullptr) {
    return nullptr;
  }
  *width = static_cast<std::int32_t>(info.output_width);
  *height = static_cast<std::int32_t>(info.output_height);
  return DecodeRows(op, *decoder, request);
}

}  // namespace
}  // namespace zorvex

using zorvex::Operation;
using zorvex::SourceRecord;

extern "C" std::int32_t ZorvexGetJpegInfo(ZorvexSource source, std::int32_t* width,
                                          std::int32_t* height, std::int32_t* bits,
                                          ZorvexResolution* resolution) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  const bool pointers = width != nullptr && height != nullptr && bits != nullptr;
  if (!zorvex::BeginLibraryEntry(source, pointers, &context, &record)) {
    return 0;
  }
  Operation op(context);
  const bool ok = zorvex::GetInfo(op, *context, *record, width, height, bits, resolution);
  zorvex::SetLastStatus(context, op.status);
  return ok ? 1 : 0;
}

namespace zorvex {
namespace {

BYTE* ReadEntry(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                std::int32_t bits, const Scale& scale) {
  ZorvexContext* context = nullptr;
  SourceRecord* record = nullptr;
  const bool pointers = width != nullptr && height != nullptr;
  if (!zorvex::BeginLibraryEntry(source, pointers, &context, &record)) {
    return nullptr;
  }
  Operation op(context);
  if (bits != 8 && bits != 24) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  BYTE* pixels = zorvex::Read(op, *context, *record, width, height, bits == 8, scale);
  zorvex::SetLastStatus(context, op.status);
  return pixels;
}

}  // namespace
}  // namespace zorvex

extern "C" BYTE* ZorvexReadJpeg(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                                std::int32_t bits) {
  return zorvex::ReadEntry(source, width, height, bits, zorvex::Scale{false, 0, 0});
}

extern "C" BYTE* ZorvexReadJpegCovering(ZorvexSource source, std::int32_t* width,
                                        std::int32_t* height, std::int32_t bits,
                                        std::int32_t coverWidth, std::int32_t coverHeight) {
  const zorvex::Scale scale{true, static_cast<std::uint32_t>(std::max(coverWidth, 0)),
                            static_cast<std::uint32_t>(std::max(coverHeight, 0))};
  return zorvex::ReadEntry(source, width, height, bits, scale);
}

extern "C" std::int32_t ZorvexGetJpegCommentCount(void) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) {
    return 0;
  }
  zorvex::SetLastStatus(context, ZorvexStatusOk);
  return static_cast<std::int32_t>(context->jpegComments.size());
}

extern "C" char* ZorvexGetJpegComment(std::int32_t index) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) {
    return nullptr;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= context->jpegComments.size()) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return nullptr;
  }
  const std::string& text = context->jpegComments[static_cast<std::size_t>(index)];
  ZorvexStatus status = ZorvexStatusOk;
  BYTE* copy = zorvex::AllocateBlock(text.size() + 1, &status);
  if (copy != nullptr) {
    std::memcpy(copy, text.c_str(), text.size() + 1);
  }
  zorvex::SetLastStatus(context, status);
  return reinterpret_cast<char*>(copy);
}

extern "C" std::int32_t ZorvexGetJpegMarkerCount(void) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) {
    return 0;
  }
  zorvex::SetLastStatus(context, ZorvexStatusOk);
  return static_cast<std::int32_t>(context->jpegMarkers.size());
}

extern "C" std::int32_t ZorvexGetJpegMarker(std::int32_t index, BYTE** data,
                                            std::uint32_t* length, std::int32_t* marker) {
  ZorvexContext* context = zorvex::FetchContext();
  if (context == nullptr) {
    return 0;
  }
  if (data == nullptr || length == nullptr || marker == nullptr || index < 0 ||
      static_cast<std::size_t>(index) >= context->jpegMarkers.size()) {
    zorvex::SetLastStatus(context, ZorvexStatusBadArgument);
    return 0;
  }
  const ZorvexJpegMarker& saved = context->jpegMarkers[static_cast<std::size_t>(index)];
  *length = static_cast<std::uint32_t>(saved.data.size());
  *marker = saved.marker;
  ZorvexStatus status = ZorvexStatusOk;
  *data = zorvex::AllocateBlock(saved.data.size(), &status);
  if (*data != nullptr) {
    std::memcpy(*data, saved.data.data(), saved.data.size());
  }
  zorvex::SetLastStatus(context, status);
  return *data != nullptr ? 1 : 0;
}
