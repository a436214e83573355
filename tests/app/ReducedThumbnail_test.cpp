// Thumbnails of JPEG files decoded at a reduced size and of PNG files reduced while read: the
// fitted size, close to an average of the whole picture, and failures that fail as the whole
// picture does.
#include "app/ViewerImage.h"
#include "platform/kernel/GlobalMemory.h"
#include "platform/metafile/MetafileBuilder.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

// Smooth shading, a fine texture, hard edges and noise, as in a photograph.
Bytes PhotoLike(int width, int height) {
  Bytes rgb(static_cast<std::size_t>(width) * height * 3);
  unsigned noise = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int grain = static_cast<int>((noise >> 16) & 15) - 8;
      const double texture = 40 * std::sin(x * 0.7) * std::cos(y * 0.45);
      const bool inside = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                          (height / 4) * (height / 4);
      const int base[3] = {inside ? 220 : 60 + 120 * x / width, 40 + 150 * y / height,
                           inside ? 30 : 140};
      BYTE* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      for (int c = 0; c < 3; ++c) {
        const int v = base[c] + static_cast<int>(texture) * (c == 1 ? 1 : -1) + grain;
        p[c] = static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  return rgb;
}

Bytes EncodeJpeg(int width, int height, const Bytes& rgb) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<BYTE*>(&rgb[static_cast<std::size_t>(c.next_scanline) * width * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

class File {
 public:
  File(const std::string& name, const Bytes& bytes)
      : path_(::testing::TempDir() + std::to_string(getpid()) + "-" + name) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~File() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// The whole picture's pixels averaged over `factor` x `factor` squares.
Bytes BoxReduction(const BYTE* pixels, int width, int height, int factor) {
  const int w = width / factor;
  const int h = height / factor;
  Bytes out(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        for (int j = 0; j < factor; ++j)
          for (int i = 0; i < factor; ++i)
            sum += pixels[(static_cast<std::size_t>(y * factor + j) * width + x * factor + i) * 3 + c];
        out[(static_cast<std::size_t>(y) * w + x) * 3 + c] =
            static_cast<BYTE>((sum + factor * factor / 2) / (factor * factor));
      }
  return out;
}

double MeanDifference(const BYTE* a, const Bytes& b) {
  double total = 0;
  for (std::size_t i = 0; i < b.size(); ++i) total += std::abs(int(a[i]) - int(b[i]));
  return total / static_cast<double>(b.size());
}

// 960 x 720 is decoded at 1/8 (120 x 90), then averaged down to its 80 x 60 fitted size; a
// box average of the whole decoded picture over 12 x 12 squares is the reference. Dropping
// pixels instead of averaging them gives several times the difference on this texture.
TEST(ReducedThumbnail, HasTheFittedSizeAndIsCloseToABoxReduction) {
  const Bytes rgb = PhotoLike(960, 720);
  const File file("photo.jpg", EncodeJpeg(960, 720, rgb));
  CViewerImage whole;
  ASSERT_TRUE(whole.LoadFromFile(file.Path()));
  ASSERT_EQ(whole.GetWidth(), 960);
  const BYTE* full = whole.AcquirePixels();
  const Bytes box = BoxReduction(full, 960, 720, 12);
  Bytes sampled;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      for (int c = 0; c < 3; ++c)
        sampled.push_back(full[(static_cast<std::size_t>(y * 12 + 6) * 960 + x * 12 + 6) * 3 + c]);
  whole.ReleasePixels();

  CViewerImage thumbnail;
  ASSERT_TRUE(thumbnail.LoadThumbnail(file.Path(), 80));
  EXPECT_EQ(thumbnail.GetWidth(), 80);
  EXPECT_EQ(thumbnail.GetHeight(), 60);
  const double mean = MeanDifference(thumbnail.AcquirePixels(), box);
  thumbnail.ReleasePixels();
  const double droppedMean = MeanDifference(sampled.data(), box);
  std::printf("mean difference from the box reduction: %.3f (one pixel in 12 x 12: %.3f)\n",
              mean, droppedMean);
  EXPECT_LT(mean, 2.0);
  EXPECT_LT(mean * 4, droppedMean);
  EXPECT_NE(thumbnail.GetPalette(), nullptr);
}

// The fitted size follows the grid's rule for every shape, from both sides of the square.
TEST(ReducedThumbnail, SizeIsTheFittedSizeOfTheWholePicture) {
  struct Case {
    int width, height, size;
  };
  for (const Case& c : {Case{1000, 333, 80}, Case{333, 1000, 80}, Case{50, 30, 80}, Case{2000, 9, 80},
                        Case{170, 171, 80}, Case{640, 480, 160}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const File file("shape.jpg", EncodeJpeg(c.width, c.height, PhotoLike(c.width, c.height)));
    long long w = c.width;
    long long h = c.height;
    FitThumbnail(c.size, &w, &h);
    CViewerImage thumbnail;
    ASSERT_TRUE(thumbnail.LoadThumbnail(file.Path(), c.size));
    EXPECT_EQ(thumbnail.GetWidth(), w);
    EXPECT_EQ(thumbnail.GetHeight(), h);
  }
}

Bytes EncodePng(int width, int height, const Bytes& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr));
  Bytes bytes(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr));
  bytes.resize(size);
  return bytes;
}

// What the whole picture's reading refuses, the thumbnail's refuses too, leaving no pixels;
// other pictures are read whole.
TEST(ReducedThumbnail, FailuresAndOtherFormatsAreAsForTheWholePicture) {
  Bytes header = EncodeJpeg(64, 64, PhotoLike(64, 64));
  Bytes corrupt = header;
  for (std::size_t i = corrupt.size() / 3; i < corrupt.size() - 2; ++i) corrupt[i] = 0xFF;
  header.resize(200);
  const File text("text.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
  const File cutHeader("header.jpg", header);
  const File broken("corrupt.jpg", corrupt);
  // PNG thumbnails are reduced while read: cut short after the header, or with broken data.
  Bytes png = EncodePng(300, 200, PhotoLike(300, 200));
  Bytes brokenPngBytes = png;
  for (std::size_t i = png.size() / 2; i < png.size() / 2 + 64; ++i) brokenPngBytes[i] ^= 0x5A;
  png.resize(png.size() / 2);
  const File cutPng("cut.png", png);
  const File brokenPng("corrupt.png", brokenPngBytes);
  const File textPng("text.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'});
  for (const File* file : {&text, &cutHeader, &broken, &cutPng, &brokenPng, &textPng}) {
    SCOPED_TRACE(file->Path());
    CViewerImage whole;
    CViewerImage thumbnail;
    const bool wholeLoaded = whole.LoadFromFile(file->Path());
    EXPECT_EQ(thumbnail.LoadThumbnail(file->Path(), 80), wholeLoaded);
    EXPECT_EQ(thumbnail.HasPixels(), whole.HasPixels());
  }
}

// Pictures without a reduced decoding are read whole and averaged down on the spot, so that
// what is kept (and drawn) is the fitted picture, not the whole one.
TEST(ReducedThumbnail, PicturesReadWholeAreAveragedToTheFittedSize) {
  const Bytes rgb = PhotoLike(960, 720);
  const File file("photo.png", EncodePng(960, 720, rgb));
  CViewerImage whole;
  ASSERT_TRUE(whole.LoadFromFile(file.Path()));
  const Bytes box = BoxReduction(whole.AcquirePixels(), 960, 720, 12);
  whole.ReleasePixels();
  CViewerImage thumbnail;
  ASSERT_TRUE(thumbnail.LoadThumbnail(file.Path(), 80));
  EXPECT_EQ(thumbnail.GetWidth(), 80);
  EXPECT_EQ(thumbnail.GetHeight(), 60);
  const double mean = MeanDifference(thumbnail.AcquirePixels(), box);
  thumbnail.ReleasePixels();
  EXPECT_LT(mean, 1.0);
  EXPECT_NE(thumbnail.GetPalette(), nullptr);
}

// Metafiles are played straight at the fitted size of the size they name.
TEST(ReducedThumbnail, MetafilesArePlayedAtTheFittedSize) {
  // 2000 x 1000 pixels on its reference device, red over the top-left quarter.
  metafile::testing::EmfBuilder emf(20000, 10000);
  emf.brush(1, 0, metafile::testing::Rgb(255, 0, 0)).select(1).select(0x80000008).rectangle(0, 0, 1000, 500);
  const File file("page.emf", emf.build());
  CViewerImage thumbnail;
  ASSERT_TRUE(thumbnail.LoadThumbnail(file.Path(), 80));
  EXPECT_EQ(thumbnail.GetWidth(), 80);
  EXPECT_EQ(thumbnail.GetHeight(), 40);
  const BYTE* pixels = thumbnail.AcquirePixels();
  EXPECT_EQ(pixels[(10 * 80 + 10) * 3], 255);
  EXPECT_EQ(pixels[(30 * 80 + 60) * 3], 128) << "mid grey outside the quarter";
  thumbnail.ReleasePixels();
}

}  // namespace
