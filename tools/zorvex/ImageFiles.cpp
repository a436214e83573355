/*
 * Writes a Raster as binary PNM or PNG, opening the file through a unique_ptr whose deleter calls
 * fclose, so every early return closes it. Each failure puts the path and cause in `error` and
 * returns false.
 */
#include "tools/zorvex/ImageFiles.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zorvextool {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// `error` is set only on failure, from the errno fopen left.
File OpenForWriting(const std::string& path, std::string* error) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) *error = path + ": " + std::strerror(errno);
  return file;
}

}  // namespace

bool WritePnm(const std::string& path, const Raster& raster, std::string* error) {
  if (raster.channels != 1 && raster.channels != 3) {
    *error = "PNM holds grey or colour pixels only";
    return false;
  }
  File file = OpenForWriting(path, error);
  if (!file) return false;
  // A 200 by 120 colour raster gets the header "P6\n200 120\n255\n" followed by 72000 pixel bytes.
  std::fprintf(file.get(), "P%c\n%d %d\n255\n", raster.channels == 1 ? '5' : '6', raster.width,
               raster.height);
  // An empty raster writes only the header.
  if (raster.Size() != 0 &&
      std::fwrite(raster.Data(), 1, raster.Size(), file.get()) != raster.Size()) {
    *error = path + ": write failed";
    return false;
  }
  // Buffered writes may fail only when flushed, and the deleter drops fclose's result, so this
  // flush is where a late write error is reported.
  if (std::fflush(file.get()) != 0) {
    *error = path + ": write failed";
    return false;
  }
  return true;
}

bool WritePng(const std::string& path, const Raster& raster, std::string* error) {
  File file = OpenForWriting(path, error);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    *error = "PNG writer unavailable";
    return false;
  }
  // libpng jumps back here on an error inside the calls below; the structs are freed and the file
  // still closes through `file`.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    *error = path + ": PNG write failed";
    return false;
  }
  png_init_io(png, file.get());
  const int type = raster.channels == 4 ? PNG_COLOR_TYPE_RGBA
                   : raster.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
  png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width), static_cast<png_uint_32>(raster.height),
               8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows follow each other with no padding, e.g. 720 bytes per row for an RGB raster 240 wide.
  const std::size_t stride = static_cast<std::size_t>(raster.width) * raster.channels;
  for (int y = 0; y < raster.height; ++y) {
    // The const_cast is there only because png_write_row takes a non-const pointer.
    png_write_row(png, const_cast<png_bytep>(raster.Data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace zorvextool
