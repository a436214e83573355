// What the JPEG reader hands libjpeg: a source manager over a ZorvexSource and an error
// manager whose error exit jumps back to the running call instead of ending the process.
#pragma once

#include "imaging/Source.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace zorvex {

// libjpeg's standard error manager plus the place its error exit returns to.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Points `info->err` at `errors` with our error exit and message output.
void InstallJpegErrorManager(jpeg_decompress_struct& info, JpegErrorManager& errors);

// Reads compressed data from `record` in blocks of kJpegInputBlock bytes. The manager and its
// buffer come from libjpeg's permanent pool on first use and are reused when the same
// decompression object is given a source again. May leave through the error exit.
// libjpeg-turbo's fast Huffman decoding needs 512 bytes per block of the MCU left in the
// buffer (3 KB for 4:2:0) and falls back to its slow path below that: with 4 KB blocks most
// of the data took the slow path.
inline constexpr std::size_t kJpegInputBlock = 64 * 1024;
void AttachJpegSource(jpeg_decompress_struct& info, SourceRecord& record);

// Progressive files may hold any number of scans, and each one passes over the whole picture:
// a small file of many thousands of scans keeps the decoder busy for minutes. Decoding stops
// through the error exit's jump once a file has more scans than any encoder writes.
inline constexpr int kJpegMaxScans = 500;
void LimitJpegScans(jpeg_decompress_struct& info);

// True once the source has run dry and the decoder was handed the end-of-image marker in
// place of data: every row decoded after that is filler.
bool JpegSourceEnded(const jpeg_decompress_struct& info);

// Bounds the decoder's whole-picture coefficient buffers (multi-scan and progressive files)
// by what a file of `sourceBytes` bytes can fill: every scan spends at least one bit on each
// 8x8 block it covers, and a block holds 128 bytes of coefficients, so a complete file
// needs no more than 1024 bytes of them per byte of its own. kJpegMemoryFloor covers the
// decoder's other buffers, which grow with the width only. A larger demand fails through
// the error exit when decompression starts.
inline constexpr std::uint64_t kJpegMemoryFloor = std::uint64_t{64} << 20;
inline constexpr std::uint64_t kJpegCoefficientBytesPerByte = 1024;
void LimitJpegMemory(jpeg_decompress_struct& info, std::uint64_t sourceBytes);

}  // namespace zorvex
