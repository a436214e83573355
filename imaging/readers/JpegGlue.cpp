/*
 * Implements the libjpeg hooks the JPEG reader installs: a source manager that feeds the decoder
 * from a SourceRecord in kJpegInputBlock-byte reads, an error exit and a scan-count monitor that
 * both longjmp to the jump buffer in JpegErrorManager, and a memory cap scaled to the source size.
 * InstallJpegErrorManager must run before jpeg_create_decompress so that a failed creation also
 * reaches the jump. AttachJpegSource and LimitJpegScans allocate from the object's permanent pool,
 * so they need an object that has already been created. JpegSourceEnded reports the flag that
 * FillInputBuffer sets once the data runs out.
 */
#include "imaging/readers/JpegGlue.h"

#include "imaging/Trace.h"
#include "platform/kernel/DebugOutput.h"

#include <jerror.h>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace zorvex {
namespace {

// pub must stay the first member: ManagerOf and JpegSourceEnded cast info->src, which points at
// pub, back to the whole struct.
struct SourceManager {
  jpeg_source_mgr pub;
  SourceRecord* record;
  JOCTET* buffer;
  boolean startOfFile;
  bool ended;
};

SourceManager* ManagerOf(j_decompress_ptr info) {
  return reinterpret_cast<SourceManager*>(info->src);
}

void InitSource(j_decompress_ptr info) { ManagerOf(info)->startOfFile = TRUE; }

boolean FillInputBuffer(j_decompress_ptr info) {
  SourceManager* manager = ManagerOf(info);
  std::size_t count = SourceStream(*manager->record).ReadSome(manager->buffer, kJpegInputBlock);
  // An empty first read is a hard error. A later empty read stands in a two-byte EOI marker, so
  // the decoder ends the image and libjpeg fills the missing rows.
  if (count == 0) {
    if (manager->startOfFile) {
      ERREXIT(info, JERR_INPUT_EMPTY);
    }
    // A cut file still decodes: the decoder is told the image ends here and fills the rest.
    WARNMS(info, JWRN_JPEG_EOF);
    // The reader checks this flag so it can stop decoding filler rows.
    manager->ended = true;
    manager->buffer[0] = 0xFF;
    manager->buffer[1] = JPEG_EOI;
    count = 2;
  }
  manager->pub.next_input_byte = manager->buffer;
  manager->pub.bytes_in_buffer = count;
  manager->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) {
    return;
  }
  jpeg_source_mgr* pub = info->src;
  // Each refill adds at least two bytes, even from a dry source, so the loop ends. For example,
  // skipping 70000 with 1000 bytes buffered leaves 69000, then 3464 after a 65536-byte refill.
  while (count > static_cast<long>(pub->bytes_in_buffer)) {
    count -= static_cast<long>(pub->bytes_in_buffer);
    (*pub->fill_input_buffer)(info);
  }
  pub->next_input_byte += count;
  pub->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

[[noreturn]] void ErrorExit(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  ZorvexTrace("Zorvex JPG Error : %s\n", text);
  // This cast holds because InstallJpegErrorManager points err at errors.pub, the first member of
  // JpegErrorManager.
  auto* errors = reinterpret_cast<JpegErrorManager*>(info->err);
  std::longjmp(errors->jump, 1);
}

void OutputMessage(j_common_ptr info) {
  if (!DebugOutputEnabled()) {
    return;
  }
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  // The two extra bytes hold the newline and the terminator.
  char line[JMSG_LENGTH_MAX + 2];
  std::snprintf(line, sizeof line, "%s\n", text);
  OutputDebugStringA(line);
}

// Called by libjpeg before each step of reading input.
void CheckScanCount(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  // For example, with kJpegMaxScans at 500, the 501st scan leaves through the jump.
  if (info->input_scan_number > kJpegMaxScans) {
    ZorvexTrace("Zorvex JPG Error : more than %d scans\n", kJpegMaxScans);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(common->err)->jump, 1);
  }
}

}  // namespace

bool JpegSourceEnded(const jpeg_decompress_struct& info) {
  const auto* manager = reinterpret_cast<const SourceManager*>(info.src);
  return manager != nullptr && manager->ended;
}

void LimitJpegMemory(jpeg_decompress_struct& info, std::uint64_t sourceBytes) {
  // For example, a 102400-byte source allows 64 MiB plus 100 MiB. The result is clamped because
  // max_memory_to_use is a long.
  const std::uint64_t limit = kJpegMemoryFloor + kJpegCoefficientBytesPerByte * sourceBytes;
  info.mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(limit, std::numeric_limits<long>::max()));
}

void LimitJpegScans(jpeg_decompress_struct& info) {
  auto* common = reinterpret_cast<j_common_ptr>(&info);
  auto* monitor = static_cast<jpeg_progress_mgr*>(
      (*info.mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(jpeg_progress_mgr)));
  *monitor = jpeg_progress_mgr{};
  monitor->progress_monitor = CheckScanCount;
  info.progress = monitor;
}

void InstallJpegErrorManager(jpeg_decompress_struct& info, JpegErrorManager& errors) {
  info.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.output_message = OutputMessage;
}

void AttachJpegSource(jpeg_decompress_struct& info, SourceRecord& record) {
  auto* common = reinterpret_cast<j_common_ptr>(&info);
  SourceManager* manager = ManagerOf(&info);
  // The manager is null only on the first attach. Later attaches reuse the same pool block, which
  // lives as long as the object.
  if (manager == nullptr) {
    manager = static_cast<SourceManager*>(
        (*info.mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(SourceManager)));
    manager->buffer = static_cast<JOCTET*>(
        (*info.mem->alloc_small)(common, JPOOL_PERMANENT, kJpegInputBlock * sizeof(JOCTET)));
    info.src = &manager->pub;
  }
  manager->pub.init_source = InitSource;
  manager->pub.fill_input_buffer = FillInputBuffer;
  manager->pub.skip_input_data = SkipInputData;
  manager->pub.resync_to_restart = jpeg_resync_to_restart;
  manager->pub.term_source = TermSource;
  manager->record = &record;
  manager->ended = false;
  // An empty buffer makes the first read call FillInputBuffer.
  manager->pub.bytes_in_buffer = 0;
  manager->pub.next_input_byte = nullptr;
}

}  // namespace zorvex
