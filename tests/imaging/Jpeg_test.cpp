/*
 * Checks the JPEG reader against libjpeg itself. Fixtures are encoded with libjpeg's compressor
 * from generated pixels and decoded once by libjpeg as a reference. They are then read through
 * memory or file sources with ZorvexReadJpeg, ZorvexReadJpegCovering or ZorvexGetJpegInfo, and
 * compared byte for byte with the reference. The comment and marker lists are shared state that
 * each info or read call refills, so queries must follow the call for the file they describe. The
 * later tests check argument validation, the progress hook and hostile files. They use the
 * live-block count and ZorvexTestNesting to show that a refused call leaves nothing behind.
 */
#include "TestSupport.h"
#include "imaging/ZorvexTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace {

using testsupport::MemorySource;
using testsupport::OwnedBlock;
using testsupport::TempFile;

// ---- fixtures made with libjpeg's own encoder ----

struct Marker {
  // Marker code as passed to jpeg_write_marker, e.g. JPEG_COM or JPEG_APP0 + 1. The payload
  // excludes the length field, which libjpeg writes itself.
  int code;
  std::vector<BYTE> payload;
};

// Input for Encode. pixels must hold width * height * components bytes in row order, because
// Encode takes rows from it by offset without checking the size.
struct JpegPicture {
  int width = 16;
  int height = 16;
  int components = 3;
  J_COLOR_SPACE inSpace = JCS_RGB;
  J_COLOR_SPACE fileSpace = JCS_UNKNOWN;  // unknown: libjpeg's default for inSpace
  std::vector<BYTE> pixels;
  int quality = 95;
  bool progressive = false;
  bool jfif = true;
  int xDensity = 1;
  int yDensity = 1;
  int densityUnit = 0;
  bool fullChroma = false;  // no chroma subsampling
  std::vector<Marker> markers;
};

// Encodes into a buffer allocated by jpeg_mem_dest. Errors go through jpeg_std_error, whose
// default handler ends the process, so every fixture description must be one libjpeg accepts.
std::vector<BYTE> Encode(const JpegPicture& p) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(p.width);
  c.image_height = static_cast<JDIMENSION>(p.height);
  c.input_components = p.components;
  c.in_color_space = p.inSpace;
  // jpeg_set_defaults resets every compression parameter. It must therefore come before the colour
  // space, quality, progression and sampling changes below.
  jpeg_set_defaults(&c);
  // jpeg_set_colorspace rewrites comp_info, so the sampling-factor loop must run after it or its
  // changes would be lost.
  if (p.fileSpace != JCS_UNKNOWN) jpeg_set_colorspace(&c, p.fileSpace);
  // TRUE limits the quantization table entries to baseline-compatible values.
  jpeg_set_quality(&c, p.quality, TRUE);
  if (p.progressive) jpeg_simple_progression(&c);
  // Setting 1x1 factors on every component stores chroma at the same resolution as luminance.
  if (p.fullChroma) {
    for (int i = 0; i < c.num_components; ++i) {
      c.comp_info[i].h_samp_factor = 1;
      c.comp_info[i].v_samp_factor = 1;
    }
  }
  // This comes after jpeg_set_colorspace, which sets the JFIF flag by colour space, so the
  // fixture's choice is the one that holds.
  c.write_JFIF_header = p.jfif ? TRUE : FALSE;
  c.X_density = static_cast<UINT16>(p.xDensity);
  c.Y_density = static_cast<UINT16>(p.yDensity);
  c.density_unit = static_cast<UINT8>(p.densityUnit);
  jpeg_start_compress(&c, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline written.
  for (const Marker& m : p.markers) {
    jpeg_write_marker(&c, m.code, m.payload.data(), static_cast<unsigned>(m.payload.size()));
  }
  const std::size_t stride = static_cast<std::size_t>(p.width) * p.components;
  while (c.next_scanline < c.image_height) {
    // The const_cast only satisfies libjpeg's non-const row type; the compressor reads input rows
    // and does not write to them.
    JSAMPROW row = const_cast<BYTE*>(p.pixels.data() + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The buffer from jpeg_mem_dest belongs to the caller. It is copied into the vector first and
  // then released with free.
  std::vector<BYTE> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// What libjpeg itself decodes from the bytes in its default output colour space.
struct Decoded {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<BYTE> pixels;
};

// Decodes with libjpeg's default settings: no scaling and the default output colour space. Grey
// stays one component, YCbCr comes out as RGB, and CMYK stays four components.
Decoded ReferenceDecode(const std::vector<BYTE>& bytes) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  jpeg_start_decompress(&d);
  Decoded out;
  out.width = static_cast<int>(d.output_width);
  out.height = static_cast<int>(d.output_height);
  out.components = d.output_components;
  const std::size_t stride = static_cast<std::size_t>(out.width) * out.components;
  out.pixels.resize(stride * out.height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = out.pixels.data() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return out;
}

// A picture with detail everywhere, so that the entropy-coded data is long.
std::vector<BYTE> Noise(int width, int height, int components, unsigned seed = 7) {
  std::vector<BYTE> v(static_cast<std::size_t>(width) * height * components);
  unsigned x = seed;
  for (BYTE& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<BYTE>(x >> 16);
  }
  return v;
}

// Each channel rises by 16 per column and 5 per row, offset by 70 per channel and wrapping at 256.
// For example, x=2, y=1, c=1 gives 32 + 5 + 70 = 107.
std::vector<BYTE> Gradient(int width, int height, int components) {
  std::vector<BYTE> v(static_cast<std::size_t>(width) * height * components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c)
        v[(static_cast<std::size_t>(y) * width + x) * components + c] =
            static_cast<BYTE>((x * 16 + y * 5 + c * 70) & 0xFF);
  return v;
}

// Width and height start at -1, so a reader that never writes them is visible in a failure
// message.
struct ReadResult {
  OwnedBlock pixels;
  std::int32_t width = -1;
  std::int32_t height = -1;
  ZorvexStatus status = -1;
};

// Each read gets a fresh memory source. The status is captured straight after the call, before any
// other Zorvex call can replace it. EXPECT_NE is used rather than ASSERT_NE because gtest's fatal
// assertions cannot return from a function with a value.
ReadResult Read(const std::vector<BYTE>& bytes, int bits) {
  auto source = MemorySource(bytes);
  EXPECT_NE(source, nullptr);
  ReadResult r;
  r.pixels.reset(ZorvexReadJpeg(source.get(), &r.width, &r.height, bits));
  r.status = ZorvexGetLastStatus();
  return r;
}

// bytes must not exceed the block's size, since the copy reads it without bounds.
std::vector<BYTE> Copy(const ReadResult& r, std::size_t bytes) {
  return std::vector<BYTE>(r.pixels.get(), r.pixels.get() + bytes);
}

// ---- pixels ----

TEST(JpegRead, GreyFileGivesEqualChannelsAt24AndLevelsAt8) {
  JpegPicture p;
  p.width = 24;
  p.height = 10;
  p.components = 1;
  p.inSpace = JCS_GRAYSCALE;
  p.pixels = Gradient(p.width, p.height, 1);
  const auto bytes = Encode(p);
  const Decoded ref = ReferenceDecode(bytes);
  ASSERT_EQ(ref.components, 1);

  ReadResult at24 = Read(bytes, 24);
  ASSERT_NE(at24.pixels, nullptr);
  EXPECT_EQ(at24.status, ZorvexStatusOk);
  EXPECT_EQ(at24.width, 24);
  EXPECT_EQ(at24.height, 10);
  // The block is exactly 24 * 10 * 3 = 720 bytes, so 24-bit rows carry no padding.
  EXPECT_EQ(GlobalSize(at24.pixels.get()), 24u * 10 * 3);
  for (std::size_t i = 0; i < ref.pixels.size(); ++i) {
    const BYTE* px = at24.pixels.get() + 3 * i;
    ASSERT_EQ(px[0], ref.pixels[i]) << i;
    ASSERT_EQ(px[1], ref.pixels[i]) << i;
    ASSERT_EQ(px[2], ref.pixels[i]) << i;
  }

  ReadResult at8 = Read(bytes, 8);
  ASSERT_NE(at8.pixels, nullptr);
  EXPECT_EQ(at8.status, ZorvexStatusOk);
  EXPECT_EQ(Copy(at8, ref.pixels.size()), ref.pixels);
}

// Both a baseline and a progressive encoding must equal libjpeg's RGB decode byte for byte,
// including the partial blocks at the right and bottom edges.
TEST(JpegRead, ColourFileAt24IsLibjpegsDecode) {
  for (bool progressive : {false, true}) {
    JpegPicture p;
    p.width = 40;
    p.height = 27;  // neither a multiple of 8 nor of 16
    p.pixels = Gradient(p.width, p.height, 3);
    p.progressive = progressive;
    const auto bytes = Encode(p);
    const Decoded ref = ReferenceDecode(bytes);
    ReadResult r = Read(bytes, 24);
    ASSERT_NE(r.pixels, nullptr) << progressive;
    EXPECT_EQ(r.status, ZorvexStatusOk);
    EXPECT_EQ(r.width, 40);
    EXPECT_EQ(r.height, 27);
    EXPECT_EQ(Copy(r, ref.pixels.size()), ref.pixels) << "progressive " << progressive;
  }
}

// Four 8-pixel-wide bars fill separate 8x8 blocks. The 8-bit result is 0.299 R + 0.587 G + 0.114 B
// truncated, not rounded, so 149.685 becomes 149.
TEST(JpegRead, ColourAt8TruncatesTheWeightedSum) {
  // Stored as RGB (no colour transform) at quality 100, so flat blocks decode exactly.
  JpegPicture p;
  p.width = 32;
  p.height = 8;
  p.fileSpace = JCS_RGB;
  p.jfif = false;  // a JFIF header would declare YCbCr
  p.quality = 100;
  p.fullChroma = true;
  p.pixels.resize(32 * 8 * 3);
  const BYTE colours[4][3] = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {10, 200, 90}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 32; ++x)
      std::memcpy(&p.pixels[(y * 32 + x) * 3], colours[x / 8], 3);
  const auto bytes = Encode(p);
  const Decoded ref = ReferenceDecode(bytes);
  ASSERT_EQ(ref.pixels, p.pixels) << "the fixture must decode exactly";

  ReadResult r = Read(bytes, 8);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(r.pixels.get()[0], 149);   // green: 149.685
  EXPECT_EQ(r.pixels.get()[8], 76);    // red: 76.245
  EXPECT_EQ(r.pixels.get()[16], 29);   // blue: 29.07
  EXPECT_EQ(r.pixels.get()[24], 130);  // 2.99 + 10.26 + 117.4 = 130.65
  for (std::size_t i = 0; i < 32 * 8; ++i) {
    const BYTE* c = &ref.pixels[i * 3];
    const double grey = 0.299 * c[0] + 0.114 * c[2] + 0.587 * c[1];
    ASSERT_EQ(r.pixels.get()[i], static_cast<BYTE>(grey)) << i;
  }
}

// The info call reports 32 bits for four components. At 24 bits each output channel is the decoded
// channel times the fourth component, divided by 255 in integer arithmetic. For example, 200 with
// a fourth component of 128 gives 25600 / 255 = 100. At 8 bits the read is refused with
// UnsupportedDepth.
TEST(JpegRead, CmykIs32BitsConvertsAt24AndRefusesAt8) {
  JpegPicture p;
  p.width = 16;
  p.height = 16;
  p.components = 4;
  p.inSpace = JCS_CMYK;
  p.pixels = Gradient(16, 16, 4);
  const auto bytes = Encode(p);
  const Decoded ref = ReferenceDecode(bytes);
  ASSERT_EQ(ref.components, 4);

  auto source = MemorySource(bytes);
  std::int32_t w = 0, h = 0, bits = 0;
  ASSERT_EQ(ZorvexGetJpegInfo(source.get(), &w, &h, &bits, nullptr), 1);
  EXPECT_EQ(bits, 32);

  ReadResult r = Read(bytes, 24);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  for (std::size_t i = 0; i < 16 * 16; ++i) {
    const BYTE* cmyk = &ref.pixels[i * 4];
    const BYTE* rgb = r.pixels.get() + i * 3;
    ASSERT_EQ(rgb[0], cmyk[0] * cmyk[3] / 255) << i;
    ASSERT_EQ(rgb[1], cmyk[1] * cmyk[3] / 255) << i;
    ASSERT_EQ(rgb[2], cmyk[2] * cmyk[3] / 255) << i;
  }

  ReadResult grey = Read(bytes, 8);
  EXPECT_EQ(grey.status, ZorvexStatusUnsupportedDepth);
}

// The cut at 60% of a noise picture falls inside the entropy-coded data. The reader still returns
// a full-size block and an Ok status, and libjpeg's premature-end warning shows up only as debug
// text.
TEST(JpegRead, FileCutInsideTheScanStillGivesTheWholePicture) {
  JpegPicture p;
  p.width = 64;
  p.height = 64;
  p.pixels = Noise(64, 64, 3);
  const auto whole = Encode(p);
  const Decoded ref = ReferenceDecode(whole);
  std::vector<BYTE> cut(whole.begin(), whole.begin() + whole.size() * 6 / 10);

  // PICTAVO_DEBUG is set only around the read so that the warning reaches stderr and is captured.
  // It is unset before any assertion, so a failure does not carry the setting into later tests.
  setenv("PICTAVO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  ReadResult r = Read(cut, 24);
  const std::string debugOutput = testing::internal::GetCapturedStderr();
  unsetenv("PICTAVO_DEBUG");
  EXPECT_NE(debugOutput.find("Premature end of JPEG file\n"), std::string::npos) << debugOutput;
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.status, ZorvexStatusOk);
  EXPECT_EQ(r.width, 64);
  EXPECT_EQ(r.height, 64);
  EXPECT_EQ(GlobalSize(r.pixels.get()), 64u * 64 * 3);
  // The rows before the cut are decoded as from the whole file.
  const std::size_t firstRows = 8 * 64 * 3;
  // Only the first 8 rows are compared; rows nearer the cut depend on where the cut fell.
  EXPECT_EQ(Copy(r, firstRows), std::vector<BYTE>(ref.pixels.begin(), ref.pixels.begin() + firstRows));
}

// The file source and the memory source decode the same bytes to identical pixels. OwnedSource
// closes the file source when the test ends.
TEST(JpegRead, FileAndMemorySourcesAgree) {
  JpegPicture p;
  p.width = 20;
  p.height = 12;
  p.pixels = Noise(20, 12, 3);
  const auto bytes = Encode(p);
  TempFile file("a.jpg", bytes);
  testsupport::OwnedSource source(ZorvexOpenFileSource(file.Path().c_str()));
  ASSERT_NE(source, nullptr);
  std::int32_t w = 0, h = 0;
  OwnedBlock fromFile(ZorvexReadJpeg(source.get(), &w, &h, 24));
  ASSERT_NE(fromFile, nullptr);
  ReadResult fromMemory = Read(bytes, 24);
  ASSERT_NE(fromMemory.pixels, nullptr);
  EXPECT_EQ(std::memcmp(fromFile.get(), fromMemory.pixels.get(), 20 * 12 * 3), 0);
}

// libjpeg's own decoding of `bytes` at num/8, every scan read, as 24-bit rows.
std::vector<BYTE> ScaledReference(const std::vector<BYTE>& bytes, int num) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&d, TRUE);
  d.scale_num = static_cast<unsigned>(num);
  d.scale_denom = 8;
  jpeg_start_decompress(&d);
  const std::size_t stride = static_cast<std::size_t>(d.output_width) * d.output_components;
  std::vector<BYTE> decoded(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = decoded.data() + static_cast<std::size_t>(d.output_scanline) * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  const int components = d.output_components;
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  if (components == 3) return decoded;
  std::vector<BYTE> rgb;
  for (BYTE grey : decoded) rgb.insert(rgb.end(), {grey, grey, grey});
  return rgb;
}

// The smallest of libjpeg's n/8 sizes that still covers the requested size, with exactly
// libjpeg's own decoding at that size; the plain read stays at full size. A progressive file
// read reduced stops at the scan that completes what that size shows, with the same pixels.
TEST(JpegRead, CoveringReadTakesTheSmallestReductionThatCovers) {
  struct Variant {
    const char* name;
    bool progressive;
    int components;
    bool fullChroma;
  };
  for (const Variant& v : {Variant{"baseline", false, 3, false}, Variant{"progressive", true, 3, false},
                           Variant{"progressive, full chroma", true, 3, true},
                           Variant{"progressive grey", true, 1, false}}) {
    SCOPED_TRACE(v.name);
    JpegPicture p;
    p.width = 640;
    p.height = 480;
    p.components = v.components;
    p.inSpace = v.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    p.progressive = v.progressive;
    p.fullChroma = v.fullChroma;
    p.pixels = v.progressive ? Noise(640, 480, v.components) : Gradient(640, 480, v.components);
    const auto bytes = Encode(p);
    struct Case {
      int coverWidth, coverHeight, num, width, height;
    };
    for (const Case& c : {Case{0, 0, 1, 80, 60}, Case{80, 60, 1, 80, 60}, Case{81, 60, 2, 160, 120},
                          Case{80, 61, 2, 160, 120}, Case{300, 200, 4, 320, 240},
                          Case{600, 10, 8, 640, 480}, Case{641, 481, 8, 640, 480}}) {
      SCOPED_TRACE(std::to_string(c.coverWidth) + "x" + std::to_string(c.coverHeight));
      auto source = MemorySource(bytes);
      std::int32_t w = 0, h = 0;
      OwnedBlock pixels(ZorvexReadJpegCovering(source.get(), &w, &h, 24, c.coverWidth, c.coverHeight));
      ASSERT_NE(pixels, nullptr);
      EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
      ASSERT_EQ(w, c.width);
      ASSERT_EQ(h, c.height);
      const std::vector<BYTE> ref = ScaledReference(bytes, c.num);
      ASSERT_EQ(ref.size(), static_cast<std::size_t>(w) * h * 3);
      EXPECT_EQ(std::memcmp(pixels.get(), ref.data(), ref.size()), 0);
    }
    // A plain read of the same bytes still gives 640x480, so the reduction comes only from the
    // covering call.
    ReadResult plain = Read(bytes, 24);
    EXPECT_EQ(plain.width, 640);
    EXPECT_EQ(plain.height, 480);
  }
}

// The last scan of libjpeg's progression refines the luminance's higher frequencies, which
// an eighth-size read never shows: a file cut inside that scan is read reduced without ever
// reaching the cut (libjpeg says nothing of a premature end), with the whole file's pixels.
TEST(JpegRead, ReducedProgressiveReadStopsBeforeScansItDoesNotShow) {
  JpegPicture p;
  p.width = 256;
  p.height = 192;
  p.pixels = Noise(256, 192, 3);
  p.progressive = true;
  const auto whole = Encode(p);
  std::size_t lastScan = 0;
  // Inside entropy-coded data every 0xFF byte is followed by a stuffed 0x00 or a restart code. The
  // last FF DA pair found is therefore the real final start-of-scan marker.
  for (std::size_t i = 0; i + 1 < whole.size(); ++i) {
    if (whole[i] == 0xFF && whole[i + 1] == 0xDA) lastScan = i;
  }
  ASSERT_GT(lastScan, 0u);
  const std::vector<BYTE> cut(whole.begin(), whole.begin() + (lastScan + whole.size()) / 2);

  setenv("PICTAVO_DEBUG", "1", 1);
  testing::internal::CaptureStderr();
  auto source = MemorySource(cut);
  std::int32_t w = 0, h = 0;
  OwnedBlock pixels(ZorvexReadJpegCovering(source.get(), &w, &h, 24, 32, 24));
  const ZorvexStatus status = ZorvexGetLastStatus();
  const std::string debugOutput = testing::internal::GetCapturedStderr();
  unsetenv("PICTAVO_DEBUG");
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(status, ZorvexStatusOk);
  EXPECT_EQ(debugOutput.find("Premature end"), std::string::npos) << debugOutput;
  ASSERT_EQ(w, 32);
  ASSERT_EQ(h, 24);
  const std::vector<BYTE> ref = ScaledReference(whole, 1);
  ASSERT_EQ(ref.size(), 32u * 24 * 3);
  EXPECT_EQ(std::memcmp(pixels.get(), ref.data(), ref.size()), 0);
}

// ---- information and markers ----

TEST(JpegInfo, ReportsSizeBitsAndDensity) {
  struct Case {
    int components;
    J_COLOR_SPACE space;
    bool jfif;
    int x, y, unit;
    std::int32_t bits;
    ZorvexResolution expected;
  };
  const Case cases[] = {
      {3, JCS_RGB, true, 300, 150, 1, 24, {300, 150, 1}},
      {1, JCS_GRAYSCALE, true, 72, 72, 2, 8, {72, 72, 2}},
      {3, JCS_RGB, false, 300, 300, 1, 24, {1, 1, 0}},  // no JFIF header
  };
  for (const Case& c : cases) {
    JpegPicture p;
    p.width = 33;
    p.height = 17;
    p.components = c.components;
    p.inSpace = c.space;
    p.pixels = Gradient(33, 17, c.components);
    p.jfif = c.jfif;
    p.xDensity = c.x;
    p.yDensity = c.y;
    p.densityUnit = c.unit;
    const auto bytes = Encode(p);
    auto source = MemorySource(bytes);
    std::int32_t w = 0, h = 0, bits = 0;
    ZorvexResolution res{-1, -1, -1};
    ASSERT_EQ(ZorvexGetJpegInfo(source.get(), &w, &h, &bits, &res), 1);
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
    EXPECT_EQ(w, 33);
    EXPECT_EQ(h, 17);
    EXPECT_EQ(bits, c.bits);
    EXPECT_EQ(res.xDensity, c.expected.xDensity);
    EXPECT_EQ(res.yDensity, c.expected.yDensity);
    EXPECT_EQ(res.unit, c.expected.unit);
  }
}

// The outputs start at 5 and 7 to show that a failed info call writes zeros into width, height and
// the resolution fields. The same source then fails to read with the same JpegError status.
TEST(JpegInfo, EmptyFileFailsWithDecoderError) {
  TempFile empty("empty.jpg", {});
  testsupport::OwnedSource source(ZorvexOpenFileSource(empty.Path().c_str()));
  ASSERT_NE(source, nullptr);
  std::int32_t w = 5, h = 5, bits = 5;
  ZorvexResolution res{7, 7, 7};
  EXPECT_EQ(ZorvexGetJpegInfo(source.get(), &w, &h, &bits, &res), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusJpegError);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(res.xDensity, 0);
  EXPECT_EQ(res.unit, 0);
  EXPECT_EQ(ZorvexReadJpeg(source.get(), &w, &h, 24), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusJpegError);
}

// Builds from the string's full length, so an embedded zero survives when the string itself was
// built with an explicit length, as with "second\0hidden".
std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }

// Two comments, one APP1 block holding zero and 0xFF bytes, and one APP15 block that the marker
// test expects not to be kept.
std::vector<BYTE> WithMarkers() {
  JpegPicture p;
  p.width = 8;
  p.height = 8;
  p.pixels = Gradient(8, 8, 3);
  std::vector<BYTE> exif = Bytes("Exif");
  exif.insert(exif.end(), {0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0x00, 0x7F});
  p.markers = {
      {JPEG_COM, Bytes("first comment")},
      {JPEG_APP0 + 1, exif},
      {JPEG_APP0 + 15, Bytes("not kept")},
      {JPEG_COM, Bytes(std::string("second\0hidden", 13))},
  };
  return Encode(p);
}

// Copies the returned text and frees it with GlobalFree. A null result becomes "<null>" so that it
// shows plainly in a failed comparison.
std::string Comment(std::int32_t index) {
  char* text = ZorvexGetJpegComment(index);
  if (text == nullptr) return "<null>";
  std::string s(text);
  GlobalFree(text);
  return s;
}

// Of the application markers only APP1 is listed, and comment text stops at the first zero byte.
// The marker payload comes back as its own global block of exactly the payload length, and the
// caller owns it.
TEST(JpegMarkers, CommentsAndApplicationMarkersAreKeptInFileOrder) {
  const auto bytes = WithMarkers();
  auto source = MemorySource(bytes);
  std::int32_t w, h, bits;
  ASSERT_EQ(ZorvexGetJpegInfo(source.get(), &w, &h, &bits, nullptr), 1);

  EXPECT_EQ(ZorvexGetJpegCommentCount(), 2);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  EXPECT_EQ(Comment(0), "first comment");
  EXPECT_EQ(Comment(1), "second");  // up to the first zero byte

  ASSERT_EQ(ZorvexGetJpegMarkerCount(), 1);
  BYTE* data = nullptr;
  std::uint32_t length = 0;
  std::int32_t code = 0;
  ASSERT_EQ(ZorvexGetJpegMarker(0, &data, &length, &code), 1);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusOk);
  // OwnedBlock frees the marker copy even when a later ASSERT returns early from the test.
  OwnedBlock owned(data);
  EXPECT_EQ(code, 0xE1);
  std::vector<BYTE> expected = Bytes("Exif");
  expected.insert(expected.end(), {0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0x00, 0x7F});
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(GlobalSize(data), expected.size());
  EXPECT_EQ(std::vector<BYTE>(data, data + length), expected);
}

// Repeated info calls on the same file keep the counts at 2 and 1 instead of doubling them. A full
// read fills the lists the same way.
TEST(JpegMarkers, EveryCallRefillsTheListsInsteadOfAdding) {
  const auto bytes = WithMarkers();
  for (int round = 0; round < 2; ++round) {
    auto source = MemorySource(bytes);
    std::int32_t w, h, bits;
    ASSERT_EQ(ZorvexGetJpegInfo(source.get(), &w, &h, &bits, nullptr), 1);
    EXPECT_EQ(ZorvexGetJpegCommentCount(), 2) << round;
    EXPECT_EQ(ZorvexGetJpegMarkerCount(), 1) << round;
  }
  ReadResult r = Read(bytes, 24);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(ZorvexGetJpegCommentCount(), 2);
  EXPECT_EQ(ZorvexGetJpegMarkerCount(), 1);

  // A file without markers empties them, and so does a failed call.
  JpegPicture plain;
  plain.width = plain.height = 8;
  plain.pixels = Gradient(8, 8, 3);
  ReadResult other = Read(Encode(plain), 24);
  ASSERT_NE(other.pixels, nullptr);
  EXPECT_EQ(ZorvexGetJpegCommentCount(), 0);
  EXPECT_EQ(ZorvexGetJpegMarkerCount(), 0);
  // The lists are refilled before the failing read, so a zero count afterwards shows that the
  // failure itself emptied them.
  ASSERT_EQ(Read(bytes, 24).status, ZorvexStatusOk);
  ReadResult broken = Read(Bytes("not a jpeg at all"), 24);
  EXPECT_EQ(broken.status, ZorvexStatusJpegError);
  EXPECT_EQ(ZorvexGetJpegCommentCount(), 0);
}

// Index 2 is one past the two comments, and -1 and 1000 are far outside. Marker index 1 is past
// the single marker, and a null data pointer is refused even for a valid index.
TEST(JpegMarkers, IndexesOutsideTheListsAreRefused) {
  const auto bytes = WithMarkers();
  ASSERT_EQ(Read(bytes, 24).status, ZorvexStatusOk);
  for (std::int32_t index : {2, -1, 1000}) {
    EXPECT_EQ(ZorvexGetJpegComment(index), nullptr) << index;
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  }
  BYTE* data = nullptr;
  std::uint32_t length = 0;
  std::int32_t code = 0;
  for (std::int32_t index : {1, -1}) {
    EXPECT_EQ(ZorvexGetJpegMarker(index, &data, &length, &code), 0) << index;
    EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  }
  EXPECT_EQ(ZorvexGetJpegMarker(0, nullptr, &length, &code), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
}

// ---- arguments, progress and hostile data ----

TEST(JpegEntry, ArgumentsAreCheckedBeforeAnythingIsRead) {
  JpegPicture p;
  p.pixels = Gradient(16, 16, 3);
  const auto bytes = Encode(p);
  auto source = MemorySource(bytes);
  std::int32_t w = 0, h = 0, bits = 0;
  const std::int32_t nesting = ZorvexTestNesting();

  EXPECT_EQ(ZorvexReadJpeg(source.get(), &w, &h, 32), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexReadJpeg(source.get(), nullptr, &h, 24), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexReadJpeg(nullptr, &w, &h, 24), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);
  EXPECT_EQ(ZorvexGetJpegInfo(source.get(), &w, nullptr, &bits, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadArgument);

  // A zero-filled global block never opened as a source must be rejected as BadSource rather than
  // read.
  OwnedBlock notSource(static_cast<BYTE*>(GlobalAlloc(GPTR, 4096)));
  EXPECT_EQ(ZorvexReadJpeg(notSource.get(), &w, &h, 24), nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  EXPECT_EQ(ZorvexGetJpegInfo(notSource.get(), &w, &h, &bits, nullptr), 0);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusBadSource);
  EXPECT_EQ(ZorvexTestNesting(), nesting);

  // Nothing was consumed: the source still reads.
  OwnedBlock pixels(ZorvexReadJpeg(source.get(), &w, &h, 24));
  EXPECT_NE(pixels, nullptr);
  EXPECT_EQ(ZorvexTestNesting(), nesting);
}

// Returns 0, which stops the read, when done reaches g_stopAtRow, and 1 otherwise. The other two
// arguments are ignored.
int g_stopAtRow = -1;
std::int32_t StopAtRow(std::int32_t done, std::int32_t, std::uint32_t) {
  return done == g_stopAtRow ? 0 : 1;
}

// With the hook stopping at 4, the status is Stopped, yet the full-size block is still returned.
// The hook is cleared right after the read so later tests run without it, and the nesting counter
// is back at 0.
TEST(JpegEntry, ProgressHookCanStopTheRows) {
  JpegPicture p;
  p.width = 16;
  p.height = 32;
  p.pixels = Gradient(16, 32, 3);
  const auto bytes = Encode(p);
  const Decoded ref = ReferenceDecode(bytes);
  g_stopAtRow = 4;
  ZorvexTestSetProgressHook(StopAtRow, 0);
  ReadResult r = Read(bytes, 24);
  ZorvexTestSetProgressHook(nullptr, 0);
  EXPECT_EQ(r.status, ZorvexStatusStopped);
  ASSERT_NE(r.pixels, nullptr);
  EXPECT_EQ(r.height, 32);
  const std::size_t rowBytes = 16 * 3;
  // Rows 0..4 were decoded, the rest is still zero.
  EXPECT_EQ(Copy(r, 5 * rowBytes), std::vector<BYTE>(ref.pixels.begin(), ref.pixels.begin() + 5 * rowBytes));
  EXPECT_EQ(std::vector<BYTE>(r.pixels.get() + 5 * rowBytes, r.pixels.get() + 32 * rowBytes),
            std::vector<BYTE>(27 * rowBytes, 0));
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

// A valid progressive file of one component whose coefficient bands are refined bit by bit:
// 11 scans (libjpeg's deepest approximation) for DC and for each AC coefficient up to `bands`.
std::vector<BYTE> ManyScans(int bands) {
  JpegPicture p;
  p.width = 16;
  p.height = 16;
  p.components = 1;
  p.inSpace = JCS_GRAYSCALE;
  p.pixels = Gradient(16, 16, 1);
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  std::vector<jpeg_scan_info> script;
  for (int band = 0; band <= bands; ++band) {
    for (int al = 10; al >= 0; --al) {
      jpeg_scan_info scan{};
      scan.comps_in_scan = 1;
      scan.component_index[0] = 0;
      scan.Ss = band;
      scan.Se = band;
      scan.Ah = al == 10 ? 0 : al + 1;
      scan.Al = al;
      script.push_back(scan);
    }
  }
  // script must stay alive until jpeg_finish_compress, since libjpeg reads the scan list through
  // this pointer.
  c.scan_info = script.data();
  c.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = p.pixels.data() + c.next_scanline * 16;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<BYTE> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

// 704 scans are refused with JpegError and no pixels. 495 scans are read and match libjpeg's
// decode exactly.
TEST(JpegHostile, FilesOfMoreScansThanEncodersWriteAreRefused) {
  const auto many = ManyScans(63);  // 704 scans
  ReadResult refused = Read(many, 24);
  EXPECT_EQ(refused.pixels, nullptr);
  EXPECT_EQ(refused.status, ZorvexStatusJpegError);

  const auto fewer = ManyScans(44);  // 495 scans: still read
  const Decoded ref = ReferenceDecode(fewer);
  ReadResult read = Read(fewer, 8);
  ASSERT_NE(read.pixels, nullptr);
  EXPECT_EQ(read.status, ZorvexStatusOk);
  EXPECT_EQ(Copy(read, ref.pixels.size()), ref.pixels);

  // Read reduced, the file stops being read once the frequencies that size shows are in;
  // at 6/8 they are only complete past the limit, which holds there too.
  auto source = MemorySource(many);
  std::int32_t w = 0, h = 0;
  // On a 16x16 picture a 12x12 cover picks 6/8 (16 * 6 / 8 = 12). That size needs bands that lie
  // beyond the scan limit, so the read is refused.
  OwnedBlock reduced(ZorvexReadJpegCovering(source.get(), &w, &h, 24, 12, 12));
  EXPECT_EQ(reduced, nullptr);
  EXPECT_EQ(ZorvexGetLastStatus(), ZorvexStatusJpegError);
  source = MemorySource(many);
  // 2x2 is 1/8 of 16, which shows only DC. Reading stops after the DC scans, well under the limit.
  OwnedBlock eighth(ZorvexReadJpegCovering(source.get(), &w, &h, 24, 2, 2));
  ASSERT_NE(eighth, nullptr);
  EXPECT_EQ(w, 2);
}

// Start-of-frame: FF C0/C2, length, precision, then height and width (big-endian).
std::size_t FrameHeaderOffset(const std::vector<BYTE>& bytes) {
  for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2)) return i;
  }
  return 0;
}

// 65500x65500 cannot be allocated and gives NoMemory, while a zero height or width gives
// JpegError. In every case the live block count returns to its earlier value, so a refused frame
// leaves nothing allocated.
TEST(JpegHostile, ImpossibleDimensionsAreRefusedWithAStatus) {
  JpegPicture p;
  p.pixels = Gradient(16, 16, 3);
  const auto bytes = Encode(p);
  const std::size_t sof = FrameHeaderOffset(bytes);
  ASSERT_NE(sof, 0u);
  struct Case {
    std::uint16_t height, width;
    ZorvexStatus status;
  };
  for (const Case& c : {Case{65500, 65500, ZorvexStatusNoMemory}, Case{0, 16, ZorvexStatusJpegError},
                        Case{16, 0, ZorvexStatusJpegError}}) {
    auto hostile = bytes;
    hostile[sof + 5] = static_cast<BYTE>(c.height >> 8);
    hostile[sof + 6] = static_cast<BYTE>(c.height);
    hostile[sof + 7] = static_cast<BYTE>(c.width >> 8);
    hostile[sof + 8] = static_cast<BYTE>(c.width);
    const std::size_t live = GlobalLiveBlockCount();
    ReadResult r = Read(hostile, 24);
    EXPECT_EQ(r.pixels, nullptr) << c.width << "x" << c.height;
    EXPECT_EQ(r.status, c.status) << c.width << "x" << c.height;
    EXPECT_EQ(GlobalLiveBlockCount(), live) << "nothing is left allocated";
  }
}

// Every cut of a file, and single corrupted bytes all through its headers, end with a status
// or a picture of the declared size; the sanitizer build checks that nothing is over-read.
TEST(JpegHostile, TruncationsAndCorruptBytesNeverCrash) {
  for (bool progressive : {false, true}) {
    JpegPicture p;
    p.width = 24;
    p.height = 24;
    p.pixels = Noise(24, 24, 3, 3);
    p.progressive = progressive;
    p.markers = {{JPEG_COM, Bytes("x")}, {JPEG_APP0 + 1, Bytes("Exif..")}};
    const auto whole = Encode(p);
    // Steps by 1 through the first 400 bytes, where the headers and markers lie, then by 7 to keep
    // the run short.
    for (std::size_t length = 1; length < whole.size(); length += (length < 400 ? 1 : 7)) {
      std::vector<BYTE> cut(whole.begin(), whole.begin() + length);
      for (int bits : {24, 8}) {
        ReadResult r = Read(cut, bits);
        if (r.pixels != nullptr) {
          EXPECT_EQ(GlobalSize(r.pixels.get()),
                    static_cast<std::size_t>(r.width) * r.height * (bits / 8));
        } else {
          EXPECT_NE(r.status, ZorvexStatusOk) << length;
        }
      }
    }
    // Limits the corruption sweep to the first 700 bytes, or the whole file when it is shorter.
    const std::size_t headerEnd = std::min<std::size_t>(whole.size(), 700);
    for (std::size_t at = 2; at < headerEnd; ++at) {
      // XOR with 0x5A always changes the byte, while 0x00 or 0xFF may equal the original value.
      for (BYTE value : {BYTE{0x00}, BYTE{0xFF}, static_cast<BYTE>(whole[at] ^ 0x5A)}) {
        auto corrupt = whole;
        corrupt[at] = value;
        ReadResult r = Read(corrupt, 24);
        if (r.pixels == nullptr) {
          EXPECT_NE(r.status, ZorvexStatusOk) << at;
        } else {
          EXPECT_EQ(GlobalSize(r.pixels.get()), static_cast<std::size_t>(r.width) * r.height * 3);
        }
      }
    }
  }
  // After all these failing reads the nesting counter must be back at 0.
  EXPECT_EQ(ZorvexTestNesting(), 0);
}

}  // namespace
