// Small pictures whose four quarters have four different colours, written as JPEG with an
// Exif orientation block or as TIFF with an Orientation tag, and what each of the eight
// orientations must look like once turned upright.
#pragma once

#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace oriented {

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kGreen{0, 255, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kWhite{255, 255, 255};

// Stored: red top left, green top right, blue bottom left, white bottom right. 64 x 32 keeps
// every quarter on whole 16 x 16 JPEG blocks.
constexpr int kStoredWidth = 64;
constexpr int kStoredHeight = 32;

inline std::vector<std::uint8_t> QuarterPixels(int width = kStoredWidth, int height = kStoredHeight) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const Rgb c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
      std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  return rgb;
}

// The quarters' colours as shown upright: top left, top right, bottom left, bottom right.
struct Expected {
  int orientation;
  std::array<Rgb, 4> corners;
  bool turned;  // width and height exchanged
};

inline const std::array<Expected, 8>& ExpectedTable() {
  static const std::array<Expected, 8> table = {{
      {1, {kRed, kGreen, kBlue, kWhite}, false},
      {2, {kGreen, kRed, kWhite, kBlue}, false},
      {3, {kWhite, kBlue, kGreen, kRed}, false},
      {4, {kBlue, kWhite, kRed, kGreen}, false},
      {5, {kRed, kBlue, kGreen, kWhite}, true},
      {6, {kBlue, kRed, kWhite, kGreen}, true},
      {7, {kWhite, kGreen, kBlue, kRed}, true},
      {8, {kGreen, kWhite, kRed, kBlue}, true},
  }};
  return table;
}

inline std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& rgb, int width,
                                            int height) {
  jpeg_compress_struct c{};
  jpeg_error_mgr error{};
  c.err = jpeg_std_error(&error);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(c.next_scanline) * width * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A TIFF structure (header and first directory) in either byte order. `entries` are
// (tag, type, count, value) with values that fit the entry's value field; the Orientation
// entry is the usual one SHORT.
struct Entry {
  std::uint16_t tag, type;
  std::uint32_t count, value;
};

inline std::vector<std::uint8_t> TiffStructure(const std::vector<Entry>& entries, bool little,
                                               std::uint32_t firstDirectory = 8) {
  std::vector<std::uint8_t> out;
  auto put16 = [&](std::uint32_t v) {
    if (little) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    } else {
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    }
  };
  auto put32 = [&](std::uint32_t v) {
    if (little) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    } else {
      put16(v >> 16);
      put16(v & 0xFFFF);
    }
  };
  out.push_back(little ? 'I' : 'M');
  out.push_back(little ? 'I' : 'M');
  put16(42);
  put32(firstDirectory);
  put16(static_cast<std::uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(e.count);
    if (e.type == 3 && e.count == 1) {
      put16(e.value);
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);  // no next directory
  return out;
}

constexpr std::uint16_t kOrientationTag = 274;

// "Exif", two zero bytes and a TIFF structure whose directory holds a width and the orientation.
inline std::vector<std::uint8_t> ExifPayload(int orientation, bool little = false) {
  std::vector<std::uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
  const auto tiff = TiffStructure({{256, 4, 1, 64}, {kOrientationTag, 3, 1, static_cast<std::uint32_t>(orientation)}},
                                  little);
  payload.insert(payload.end(), tiff.begin(), tiff.end());
  return payload;
}

// The JPEG with an APP1 marker holding `payload` right after its start marker.
inline std::vector<std::uint8_t> WithApp1(const std::vector<std::uint8_t>& jpeg,
                                          const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t length = payload.size() + 2;
  out.push_back(0xFF);
  out.push_back(0xE1);
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

inline std::vector<std::uint8_t> OrientedJpeg(int orientation, bool little = false) {
  return WithApp1(EncodeJpeg(QuarterPixels(), kStoredWidth, kStoredHeight),
                  ExifPayload(orientation, little));
}

// An RGB TIFF of the quarters picture with the Orientation tag set (none when 0), written by
// libtiff to `path`.
inline bool WriteOrientedTiff(const std::string& path, int orientation) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return false;
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(kStoredWidth));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(kStoredHeight));
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(kStoredHeight));
  if (orientation != 0) TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<std::uint16_t>(orientation));
  std::vector<std::uint8_t> rgb = QuarterPixels();
  bool ok = true;
  for (int y = 0; y < kStoredHeight && ok; ++y) {
    ok = TIFFWriteScanline(tiff, rgb.data() + static_cast<std::size_t>(y) * kStoredWidth * 3,
                           static_cast<std::uint32_t>(y), 0) == 1;
  }
  TIFFClose(tiff);
  return ok;
}

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Whether a pixel is near a colour; JPEG moves solid colours by a few levels.
inline bool Near(const std::uint8_t* pixel, Rgb c, int tolerance = 40) {
  return std::abs(pixel[0] - c.r) <= tolerance && std::abs(pixel[1] - c.g) <= tolerance &&
         std::abs(pixel[2] - c.b) <= tolerance;
}

// Message for a failed check: what the pixel is.
inline std::string Describe(const std::uint8_t* pixel) {
  return "(" + std::to_string(pixel[0]) + ", " + std::to_string(pixel[1]) + ", " +
         std::to_string(pixel[2]) + ")";
}

// Empty when the centres of the four quarters of a 24-bit picture show `corners`; otherwise
// what each wrong quarter shows.
inline std::string QuarterMismatch(const std::uint8_t* rgb, int width, int height,
                                   const std::array<Rgb, 4>& corners, int tolerance = 40) {
  static const char* const kNames[4] = {"top left", "top right", "bottom left", "bottom right"};
  std::string wrong;
  for (int i = 0; i < 4; ++i) {
    const int x = (i % 2 == 0 ? 1 : 3) * width / 4;
    const int y = (i < 2 ? 1 : 3) * height / 4;
    const std::uint8_t* pixel = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
    if (!Near(pixel, corners[i], tolerance)) wrong += std::string(kNames[i]) + " " + Describe(pixel) + "; ";
  }
  return wrong;
}

}  // namespace oriented
