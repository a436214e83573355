/*
 * Turns one picture file into an in-memory thumbnail file in three steps, which BuildRegistry
 * calls in order. DecodePicture identifies the format from the file's bytes, falling back to a
 * .tga name. It reads 24-bit pixels through the Zorvex library, copies them out of the library's
 * global-memory block and, for JPEG and TIFF, turns them upright. FitPicture shrinks the result by
 * box averaging, and EncodePicture writes it as JPEG through libjpeg, as PNG through libpng, or as
 * a hand-built BMP. Picture carries the unpadded RGB rows from one step to the next.
 */
#include "tools/pictavo-registry/Thumbnail.h"

#include "app/Orientation.h"
#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Opens a fresh source for each step, as identification reads from the start.
struct Source {
  // The handle is null when the file cannot be opened; every user checks it before use.
  explicit Source(const std::string& path) : handle(ZorvexOpenFileSource(path.c_str())) {}
  ~Source() {
    if (handle != nullptr) ZorvexCloseSource(handle);
  }
  // Not copyable, since a copy would close the same handle twice.
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ZorvexSource handle;
};

BYTE* ReadPixels(const std::string& path, ZorvexFormat format, std::int32_t* width,
                 std::int32_t* height) {
  // Metafiles are rendered from the path instead of being read through a source, so no Source is
  // opened for them.
  if (format == ZorvexFormatWmf || format == ZorvexFormatEmf) {
    return ZorvexRenderMetafileEx(path.c_str(), width, height, 0, 0, RGB(128, 128, 128), 1);
  }
  Source source(path);
  if (source.handle == nullptr) return nullptr;
  // Each reader is asked for 24 bits per pixel, and DecodePicture's byte-count check relies on
  // this. Any format without a case, unknown included, gives null.
  switch (format) {
    case ZorvexFormatBmp: return ZorvexReadBmp(source.handle, width, height, 24, nullptr);
    case ZorvexFormatJpeg: return ZorvexReadJpeg(source.handle, width, height, 24);
    case ZorvexFormatPng: return ZorvexReadPng(source.handle, width, height, 24, nullptr);
    case ZorvexFormatPcx: return ZorvexReadPcx(source.handle, width, height, 24, nullptr);
    case ZorvexFormatTiff: return ZorvexReadTiff(source.handle, width, height, 24, nullptr, 0);
    case ZorvexFormatPsd: return ZorvexReadPsd(source.handle, width, height, 24, nullptr);
    case ZorvexFormatTga: return ZorvexReadTga(source.handle, width, height, 24, nullptr);
    default: return nullptr;
  }
}

// TGA has no signature: a picture the identification does not know is tried as TGA when its
// name says so, as the viewer does.
bool EndsWithTga(const std::string& path) {
  // '.tga', '.TGA' and '.Tga' all match, because the last four characters are lower-cased before
  // the comparison.
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".tga";
}

// error_exit receives a pointer to the jpeg_error_mgr; because the manager is the first member,
// casting that pointer back reaches the jump buffer.
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr info) {
  // libjpeg's error_exit must not return, so it jumps back to the setjmp in EncodeJpeg.
  std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

std::vector<std::uint8_t> EncodeJpeg(const Picture& picture) {
  jpeg_compress_struct c{};
  JpegError error{};
  c.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Reached again after any libjpeg error. It frees the compressor and whatever buffer
  // jpeg_mem_dest allocated, then returns empty, which the caller treats as failure.
  if (setjmp(error.jump) != 0) {
    jpeg_destroy_compress(&c);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&c);
  // The library allocates and grows the output buffer and sets out and size by the time
  // jpeg_finish_compress returns.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(picture.width);
  c.image_height = static_cast<JDIMENSION>(picture.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // Quality 85; TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&c, 85, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Rows are fed top first, one per call, and each row starts width*3 bytes after the previous
  // one.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(picture.rgb.data() +
                                        std::size_t(c.next_scanline) * std::size_t(picture.width) * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// libpng calls this with each block of compressed output, and it appends that block to the vector
// set by png_set_write_fn.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// There is nothing to flush, because output goes straight into memory.
void PngFlush(png_structp) {}

std::vector<std::uint8_t> EncodePng(const Picture& picture) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return {};
  png_infop info = png_create_info_struct(png);
  // libpng longjmps here on any error after this point. png_destroy_write_struct frees both
  // structures and accepts a null info.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  // 8 bits per channel, RGB and no interlace, matching Picture's unpadded 3-byte pixels.
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.rgb.data() + std::size_t(y) * std::size_t(picture.width) * 3);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // Little-endian, with the low half first.
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A 24-bit bottom-up BMP with rows padded to 4 bytes.
std::vector<std::uint8_t> EncodeBmp(const Picture& picture) {
  // Rows are padded to a multiple of 4: width 5 gives 15 bytes, a stride of 16 and one zero pad
  // byte.
  std::uint32_t stride = (static_cast<std::uint32_t>(picture.width) * 3 + 3) & ~3u;
  std::uint32_t pixels = stride * static_cast<std::uint32_t>(picture.height);
  std::vector<std::uint8_t> out;
  out.reserve(54 + pixels);
  out.push_back('B');
  out.push_back('M');
  // The file size is the 14-byte file header plus the 40-byte info header, then the pixels.
  Put32(out, 54 + pixels);
  Put32(out, 0);
  // Pixel data starts right after the 54 header bytes.
  Put32(out, 54);
  // The info header size comes next, then the width and a positive height; the positive height
  // makes the rows bottom-up.
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(picture.width));
  Put32(out, static_cast<std::uint32_t>(picture.height));
  // One plane, 24 bits, no compression (0), then the pixel byte count.
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, pixels);
  // Horizontal and vertical resolution, then 0 colours used and 0 important colours.
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  // The last row is written first, with each pixel stored blue, green, red.
  for (int y = picture.height - 1; y >= 0; --y) {
    const std::uint8_t* row = picture.rgb.data() + std::size_t(y) * std::size_t(picture.width) * 3;
    for (int x = 0; x < picture.width; ++x) {
      out.push_back(row[3 * x + 2]);
      out.push_back(row[3 * x + 1]);
      out.push_back(row[3 * x]);
    }
    for (std::uint32_t pad = static_cast<std::uint32_t>(picture.width) * 3; pad < stride; ++pad) {
      out.push_back(0);
    }
  }
  return out;
}

}  // namespace

bool DecodePicture(const std::string& path, Picture* picture, std::string* reason) {
  ZorvexFormat format = ZorvexFormatUnknown;
  {
    Source source(path);
    if (source.handle == nullptr) {
      *reason = "cannot be opened";
      return false;
    }
    // Identification runs in its own scope, so its source is closed before ReadPixels opens a
    // fresh one at the start of the file.
    format = ZorvexIdentifyFormat(source.handle);
  }
  // Only an unknown format falls back to the name; a recognised signature wins over a .tga name.
  if (format == ZorvexFormatUnknown && EndsWithTga(path)) format = ZorvexFormatTga;
  std::int32_t width = 0, height = 0;
  BYTE* pixels = ReadPixels(path, format, &width, &height);
  // The format and the library status are logged as numbers.
  if (pixels == nullptr) {
    *reason = "cannot be read (format " + std::to_string(format) + ", status " +
              std::to_string(ZorvexGetLastStatus()) + ")";
    return false;
  }
  // Computed in 64 bits with negative sizes clamped to 0, so 100 x 50 gives 15000. The buffer's
  // GlobalSize must match this exactly, so a result of any other length is refused instead of
  // being misread.
  std::uint64_t bytes = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 3;
  if (width <= 0 || height <= 0 || bytes != GlobalSize(pixels)) {
    GlobalFree(pixels);
    *reason = "has no usable size";
    return false;
  }
  // Only JPEG and TIFF are turned. A new source is opened to read the orientation, and 1 is used
  // when that source cannot be opened.
  if (format == ZorvexFormatJpeg || format == ZorvexFormatTiff) {
    Source source(path);
    const std::int32_t orientation = source.handle != nullptr ? ZorvexGetOrientation(source.handle) : 1;
    int filledTop = 0, filledBottom = height;
    // A picture that cannot be turned is stored as it was read.
    TurnUpright(&pixels, &width, &height, orientation, &filledTop, &filledBottom);
  }
  picture->width = width;
  picture->height = height;
  // Copies the pixels out of the library's global block, which is freed next, so Picture owns
  // ordinary memory.
  picture->rgb.assign(pixels, pixels + bytes);
  GlobalFree(pixels);
  return true;
}

Picture FitPicture(const Picture& picture, int edge) {
  // A picture that already fits is copied unchanged; nothing is ever enlarged.
  if (picture.width <= edge && picture.height <= edge) return picture;
  // The smaller ratio keeps the aspect: 200 x 100 into 80 gives min(0.4, 0.8) = 0.4 and an 80 x 40
  // result.
  double scale = std::min(double(edge) / picture.width, double(edge) / picture.height);
  Picture out;
  // Each side is rounded, then clamped so that a thin picture keeps at least one pixel: 1000 x 2
  // into 80 gives 80 x 0, clamped to 80 x 1.
  out.width = std::clamp(static_cast<int>(picture.width * scale + 0.5), 1, edge);
  out.height = std::clamp(static_cast<int>(picture.height * scale + 0.5), 1, edge);
  out.rgb.assign(std::size_t(out.width) * std::size_t(out.height) * 3, 0);
  for (int y = 0; y < out.height; ++y) {
    // Each output pixel averages source rows y0 to y1-1 and columns x0 to x1-1; in the 200 x 100
    // to 80 x 40 case, output pixel 0,0 covers rows 0..1 and columns 0..1. The 64-bit products
    // avoid overflow, and max keeps each box at least one pixel wide.
    int y0 = static_cast<int>(std::int64_t(y) * picture.height / out.height);
    int y1 = std::max(y0 + 1, static_cast<int>(std::int64_t(y + 1) * picture.height / out.height));
    for (int x = 0; x < out.width; ++x) {
      int x0 = static_cast<int>(std::int64_t(x) * picture.width / out.width);
      int x1 = std::max(x0 + 1, static_cast<int>(std::int64_t(x + 1) * picture.width / out.width));
      std::uint64_t sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const std::uint8_t* row = picture.rgb.data() + std::size_t(sy) * std::size_t(picture.width) * 3;
        for (int sx = x0; sx < x1; ++sx) {
          for (int c = 0; c < 3; ++c) sum[c] += row[3 * sx + c];
        }
      }
      std::uint64_t count = std::uint64_t(y1 - y0) * std::uint64_t(x1 - x0);
      std::uint8_t* pixel = out.rgb.data() + (std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 3;
      // Adding count/2 rounds the mean to the nearest value: a sum of 5 over 2 pixels gives 3.
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return out;
}

std::vector<std::uint8_t> EncodePicture(const Picture& picture, ThumbnailFormat format) {
  switch (format) {
    case ThumbnailFormat::Png: return EncodePng(picture);
    case ThumbnailFormat::Bmp: return EncodeBmp(picture);
    // Jpeg and any other value are encoded as JPEG.
    default: return EncodeJpeg(picture);
  }
}
