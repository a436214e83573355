/*
 * Writes a QImage to disk as TIFF, TGA or PCX. Each writer first converts the picture to 8-bit
 * RGB, so every scanline holds three bytes per pixel in red, green, blue order, and then lays out
 * its own header and rows. TIFF goes through libtiff; TGA and PCX are assembled in a byte vector
 * and written by WriteAll. Each writer returns false when the file cannot be created or written.
 */
#include "tools/pictavo-samples/SampleWriters.h"

#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include <QImage>

namespace {

bool WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The file is closed even after a short write, and both the write and the close must succeed.
  return std::fclose(file) == 0 && written;
}

// Stores value little-endian at a fixed offset in a vector that is already sized to hold it.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, unsigned value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

bool WriteTiff(const QImage& picture, const std::string& path) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) {
    return false;
  }
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(rgb.width()));
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rgb.height()));
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // LZW-compressed with 16 rows per strip; libtiff builds the strips from the scanlines, which are
  // written one at a time in order.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
  bool ok = true;
  // Stops at the first failed row, and the file is still closed afterwards.
  for (int y = 0; y < rgb.height() && ok; ++y) {
    ok = TIFFWriteScanline(tiff, const_cast<uchar*>(rgb.constScanLine(y)), y, 0) >= 0;
  }
  TIFFClose(tiff);
  return ok;
}

bool WriteTga(const QImage& picture, const std::string& path) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  // The 18-byte header is all zeros except the type, the size and the depth, so there is no image
  // ID or colour map.
  std::vector<std::uint8_t> out(18, 0);
  out[2] = 2;  // uncompressed true colour
  Put16(out, 12, static_cast<unsigned>(rgb.width()));
  Put16(out, 14, static_cast<unsigned>(rgb.height()));
  // 24 bits per pixel.
  out[16] = 24;
  // Rows bottom-up (no top-left origin bit), pixels blue, green, red.
  for (int y = rgb.height() - 1; y >= 0; --y) {
    const uchar* row = rgb.constScanLine(y);
    for (int x = 0; x < rgb.width(); ++x) {
      out.push_back(row[3 * x + 2]);
      out.push_back(row[3 * x + 1]);
      out.push_back(row[3 * x]);
    }
  }
  return WriteAll(path, out);
}

bool WritePcx(const QImage& picture, const std::string& path) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  const int width = rgb.width();
  // Each plane line is rounded up to an even byte count: width 5 gives 6, and the extra byte is 0.
  const int bytesPerLine = (width + 1) / 2 * 2;
  std::vector<std::uint8_t> out(128, 0);
  out[0] = 10;  // manufacturer
  out[1] = 5;   // version
  out[2] = 1;   // run-length encoding
  out[3] = 8;   // bits per plane
  // The header stores the last column and the last row, so a width of 10 is written as 9.
  Put16(out, 8, static_cast<unsigned>(width - 1));
  Put16(out, 10, static_cast<unsigned>(rgb.height() - 1));
  Put16(out, 12, 72);
  Put16(out, 14, 72);
  out[65] = 3;  // planes: red, green, blue
  Put16(out, 66, static_cast<unsigned>(bytesPerLine));
  Put16(out, 68, 1);
  // Each row is written as three planes, red, then green, then blue, each compressed on its own so
  // that no run crosses from one plane into the next.
  std::vector<std::uint8_t> plane(bytesPerLine);
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* row = rgb.constScanLine(y);
    for (int channel = 0; channel < 3; ++channel) {
      for (int x = 0; x < bytesPerLine; ++x) {
        plane[x] = x < width ? row[3 * x + channel] : 0;
      }
      for (int x = 0; x < bytesPerLine;) {
        int run = 1;
        // A run holds at most 63 equal bytes, the most that the count byte's low six bits can
        // hold.
        while (x + run < bytesPerLine && run < 63 && plane[x + run] == plane[x]) {
          ++run;
        }
        // A run becomes a count byte with the top two bits set, followed by the value: 7,7,7 gives
        // 0xC3, 7. A single byte of 0xC0 or more also needs a count of 1, or it would be read as a
        // count: 0xD0 gives 0xC1, 0xD0.
        if (run > 1 || plane[x] >= 0xC0) {
          out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        }
        out.push_back(plane[x]);
        x += run;
      }
    }
  }
  return WriteAll(path, out);
}
