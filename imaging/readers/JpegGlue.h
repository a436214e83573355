// What the JPEG reader hands libjpeg: a source manager over a ZorvexSource and an error
// manager whose error exit jumps back to the running call instead of ending the process.
#pragma once

#include "imaging/Source.h"

#include <csetjmp>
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
inline constexpr std::size_t kJpegInputBlock = 4096;
void AttachJpegSource(jpeg_decompress_struct& info, SourceRecord& record);

// Progressive files may hold any number of scans, and each one passes over the whole picture:
// a small file of many thousands of scans keeps the decoder busy for minutes. Decoding stops
// through the error exit's jump once a file has more scans than any encoder writes.
inline constexpr int kJpegMaxScans = 500;
void LimitJpegScans(jpeg_decompress_struct& info);

}  // namespace zorvex
