// The per-thread context behind the flat entry points, the registry that owns every
// context, and the operation frame each entry point and internal converter runs in.
// Internal to the library and its readers.
#pragma once

#include "imaging/Zorvex.h"
#include "platform/kernel/CriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

// Called by the outermost running operation; a return of 0 asks it to stop.
using ZorvexProgressHook = std::int32_t (*)(std::int32_t done, std::int32_t total,
                                            std::uint32_t user);

// A PNG colour record: palette index and 16-bit red, green, blue and grey.
struct ZorvexPngColour {
  std::uint8_t index = 0;
  std::uint16_t red = 0;
  std::uint16_t green = 0;
  std::uint16_t blue = 0;
  std::uint16_t gray = 0;
};

struct ZorvexPngText {
  std::string keyword;
  std::string text;
  std::int32_t compression = 0;
};

struct ZorvexJpegMarker {
  std::int32_t marker = 0;          // 0xE1..0xEE
  std::vector<std::uint8_t> data;   // payload after the two length bytes
};

// One per calling thread, made on its first library call and kept until the process ends.
// Only its own thread reads or writes it.
struct ZorvexContext {
  ZorvexProgressHook progressHook = nullptr;
  std::int32_t nesting = 0;          // library operations active on this thread
  std::uint32_t progressUser = 0;
  double pngScreenGamma = 2.9;
  ZorvexPngColour pngDefaultBackground;
  ZorvexPngColour pngLastBackground;
  std::vector<ZorvexPngText> pngTexts;
  std::int32_t pngGammaCorrection = 1;
  std::int32_t jpegScaleNumerator = 1;
  std::int32_t jpegScaleDenominator = 1;
  std::vector<std::string> jpegComments;
  std::vector<ZorvexJpegMarker> jpegMarkers;
  ZorvexStatus lastStatus = ZorvexStatusOk;
  // Rows [filledTop, filledBottom) of the last reader's buffer came from the file; see
  // ZorvexGetLastFilledRows.
  std::int32_t filledTop = 0;
  std::int32_t filledBottom = INT32_MAX;
  // Pixel buffers handed back for reuse by the next one of the same size (PixelBuffer.cpp);
  // freed when the context ends.
  static constexpr int kSparePixelBlocks = 2;
  BYTE* sparePixels[kSparePixelBlocks] = {};
  std::size_t sparePixelBytes[kSparePixelBlocks] = {};
  int sparePixelCount = 0;
  ZorvexContext() = default;
  ~ZorvexContext();
  ZorvexContext(const ZorvexContext&) = delete;
  ZorvexContext& operator=(const ZorvexContext&) = delete;
};

namespace zorvex {

// Owns every context of the process: a thread-local index (-1 when none could be had), the
// list of contexts ever made and the lock over that list.
class ContextRegistry {
 public:
  ContextRegistry();
  ~ContextRegistry();
  ContextRegistry(const ContextRegistry&) = delete;
  ContextRegistry& operator=(const ContextRegistry&) = delete;

  // The calling thread's context, made on first use; null when the index is missing or the
  // context could not be made or stored.
  ZorvexContext* Fetch();
  bool HasIndex() const { return index_ != kNoIndex; }
  std::size_t ContextCount();

 private:
  struct Node {
    ZorvexContext* context;
    Node* next;
  };
  static constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;

  std::uint32_t index_;
  Node* head_ = nullptr;
  CRITICAL_SECTION lock_;
};

// The calling thread's context from the process registry (see ContextRegistry::Fetch).
ZorvexContext* FetchContext();

// Stores a status in a context fetched by the caller.
inline void SetLastStatus(ZorvexContext* context, ZorvexStatus status) {
  context->lastStatus = status;
}

// True when the library's own tests asked this thread to see this allocation fail (see
// ZorvexTestRefuseAllocation); allocation sites that must survive failure ask it first.
bool AllocationRefusedForTesting();

// True when the running operation must stop. Only the outermost operation of a thread (the
// nesting counter exactly 1) reaches the hook; nested converters stay silent.
bool ZorvexReportProgress(std::int32_t done, std::int32_t total);

// The frame of one library operation: raises the thread's nesting counter for its lifetime
// (every exit path included) and carries the operation's own status word.
class Operation {
 public:
  // Uses the calling thread's context; without one the operation still runs, uncounted.
  Operation();
  explicit Operation(ZorvexContext* context);
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  ZorvexStatus status = ZorvexStatusOk;

  // Records a failure and returns false, for `return op.Fail(code);`.
  bool Fail(ZorvexStatus code) {
    status = code;
    return false;
  }
  // Reports progress; when the hook asks to stop, records status 14 and returns true.
  bool StopRequested(std::int32_t done, std::int32_t total);
  // The data ended early: only rows [top, bottom) were decoded and the reader left every
  // other row zero without touching it.
  void SetFilledRows(std::int32_t top, std::int32_t bottom);

 private:
  ZorvexContext* context_;
};

}  // namespace zorvex
