// links: zorvex JPEG::JPEG PNG::PNG
// ZorvexReadJpeg and ZorvexReadPng against a plain decode of the same files by libjpeg-turbo
// and libpng into a freshly allocated buffer, in the same run, and what a fresh pixel buffer
// costs by itself.
//
// Pictures: the photographs in $PICTAVO_PHOTOS/{jpeg,png} (made by
// ../shared/tools/make-photo-folder.sh), or, when that folder is missing, synthetic pictures
// of 2, 12 and 24 megapixels encoded here (baseline and progressive JPEG, PNG). The files are
// read into memory first: both sides decode from memory.
//
// After the benchmarks a table gives, per file, nanoseconds per megapixel for both sides and
// their ratio (the target is 1.15 or less), in CPU time: on a shared machine wall time says
// more about the neighbours than about the decoders. With PICTAVO_PAIRED_ROUNDS=N set, only
// a table of alternating rounds is made instead (N rounds a side per file, the fastest of
// each side compared), which holds up better while other work shares the cores; with
// PICTAVO_READERS_ONLY=jpeg or png, of that format only.
#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

struct Photo {
  std::string name;
  Bytes bytes;
  double megapixels = 0;
};

// ---- synthetic pictures ----

// Smooth gradients with fine noise: compresses like a photograph, not like flat colour.
Bytes SyntheticPixels(int width, int height) {
  Bytes p(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t noise = 99;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      unsigned char* px = &p[(static_cast<std::size_t>(y) * width + x) * 3];
      px[0] = static_cast<unsigned char>(x * 255 / width + ((noise >> 16) & 7));
      px[1] = static_cast<unsigned char>(y * 255 / height + ((noise >> 19) & 7));
      px[2] = static_cast<unsigned char>(((x / 64 + y / 64) & 1) * 60 + ((noise >> 22) & 7));
    }
  }
  return p;
}

Bytes EncodeJpeg(const Bytes& pixels, int width, int height, bool progressive) {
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
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<unsigned char*>(&pixels[c.next_scanline * static_cast<std::size_t>(width) * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

void AppendBytes(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

Bytes EncodePng(const Bytes& pixels, int width, int height) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendBytes, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png, &pixels[static_cast<std::size_t>(y) * width * 3]);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// ---- the photographs ----

std::vector<Photo> FromFolder(const fs::path& dir) {
  std::vector<Photo> photos;
  if (!fs::is_directory(dir)) return photos;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    photos.push_back({f.filename().string(), Bytes(std::istreambuf_iterator<char>(in), {}), 0});
  }
  return photos;
}

bool g_synthetic = false;

std::vector<Photo>& Photos(const char* format) {
  static std::map<std::string, std::vector<Photo>> byFormat;
  auto it = byFormat.find(format);
  if (it != byFormat.end()) return it->second;
  std::vector<Photo> photos;
  if (const char* folder = std::getenv("PICTAVO_PHOTOS")) photos = FromFolder(fs::path(folder) / format);
  if (photos.empty()) {
    g_synthetic = true;
    const int sizes[][2] = {{1732, 1155}, {4242, 2828}, {6000, 4000}};  // 2, 12 and 24 MP
    for (const auto& s : sizes) {
      const Bytes pixels = SyntheticPixels(s[0], s[1]);
      const std::string mp = std::to_string((s[0] * s[1] + 500000) / 1000000) + "MP";
      if (std::strcmp(format, "jpeg") == 0) {
        photos.push_back({"synthetic-" + mp + "-baseline.jpg", EncodeJpeg(pixels, s[0], s[1], false), 0});
        photos.push_back({"synthetic-" + mp + "-progressive.jpg", EncodeJpeg(pixels, s[0], s[1], true), 0});
      } else {
        photos.push_back({"synthetic-" + mp + ".png", EncodePng(pixels, s[0], s[1]), 0});
      }
    }
  }
  return byFormat.emplace(format, std::move(photos)).first->second;
}

// ---- the two sides ----

BYTE* ZorvexDecode(const Photo& photo, bool jpeg, std::int32_t* width, std::int32_t* height) {
  ZorvexSource source = ZorvexOpenMemorySource(photo.bytes.data(), static_cast<std::uint32_t>(photo.bytes.size()));
  BYTE* pixels = jpeg ? ZorvexReadJpeg(source, width, height, 24)
                      : ZorvexReadPng(source, width, height, 24, nullptr);
  ZorvexCloseSource(source);
  return pixels;
}

// libjpeg-turbo's plain decode: memory source, default output, rows into a fresh buffer;
// the comment and APP1 to APP14 markers kept, as ZorvexReadJpeg asks libjpeg to keep them
// for its marker and comment lists (some photographs carry megabytes of them).
unsigned char* LibjpegDecode(const Photo& photo, std::int32_t* width, std::int32_t* height) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr errors{};
  d.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, photo.bytes.data(), static_cast<unsigned long>(photo.bytes.size()));
  jpeg_save_markers(&d, JPEG_COM, 0xFFFF);
  for (int marker = JPEG_APP0 + 1; marker <= JPEG_APP0 + 14; ++marker) jpeg_save_markers(&d, marker, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  const std::size_t stride = static_cast<std::size_t>(d.output_width) * 3;
  auto* pixels = static_cast<unsigned char*>(std::malloc(stride * d.output_height));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  *width = static_cast<std::int32_t>(d.output_width);
  *height = static_cast<std::int32_t>(d.output_height);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

struct MemoryReader {
  const Bytes* bytes;
  std::size_t at;
};

void ReadFromMemory(png_structp png, png_bytep data, std::size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->at + length > reader->bytes->size()) png_error(png, "short");
  std::memcpy(data, reader->bytes->data() + reader->at, length);
  reader->at += length;
}

// libpng asked for what ZorvexReadPng asks at 24 bits with the library's defaults, so both
// sides do the same work: palette and low grey expanded, grey to RGB, 16 bits stripped, alpha
// composited over the file's bKGD colour (black without one), and the file's gamma corrected
// for a screen gamma of 2.9 (files without gAMA taken to match the screen).
unsigned char* LibpngDecode(const Photo& photo, std::int32_t* width, std::int32_t* height) {
  // Warnings are dropped, as the library drops them.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr,
                                           [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&photo.bytes, 0};
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool lowGrey = type == PNG_COLOR_TYPE_GRAY && depth < 8;
  if (type == PNG_COLOR_TYPE_PALETTE || lowGrey) png_set_expand(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (depth == 16) png_set_strip_16(png);
  png_color_16p background = nullptr;
  if (png_get_bKGD(png, info, &background) != 0 && background != nullptr) {
    png_color_16 expanded = *background;
    if (lowGrey) {
      expanded.gray = static_cast<png_uint_16>(std::min(255u, background->gray * (255u / ((1u << depth) - 1u))));
      expanded.red = expanded.green = expanded.blue = expanded.gray;
    }
    png_set_background(png, &expanded, PNG_BACKGROUND_GAMMA_FILE, lowGrey ? 0 : 1, 1.0);
  } else {
    png_color_16 black{};
    png_set_background(png, &black, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
  }
  double fileGamma = 1.0 / 2.9;
  png_get_gAMA(png, info, &fileGamma);
  png_set_gamma(png, 2.9, fileGamma);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  auto* pixels = static_cast<unsigned char*>(std::malloc(stride * h));
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, pixels + y * stride, nullptr);
  }
  png_read_end(png, info);
  png_destroy_read_struct(&png, &info, nullptr);
  *width = static_cast<std::int32_t>(w);
  *height = static_cast<std::int32_t>(h);
  return pixels;
}

enum Side { kZorvex, kPlain };

void Decode(benchmark::State& state, const char* format, std::size_t index, Side side) {
  const Photo& photo = Photos(format)[index];
  const bool jpeg = std::strcmp(format, "jpeg") == 0;
  double megapixels = 0;
  for (auto _ : state) {
    std::int32_t w = 0, h = 0;
    if (side == kZorvex) {
      BYTE* pixels = ZorvexDecode(photo, jpeg, &w, &h);
      if (pixels == nullptr) {
        state.SkipWithError("the library refused the file");
        return;
      }
      benchmark::DoNotOptimize(pixels[0]);
      GlobalFree(pixels);
    } else {
      unsigned char* pixels = jpeg ? LibjpegDecode(photo, &w, &h) : LibpngDecode(photo, &w, &h);
      benchmark::DoNotOptimize(pixels[0]);
      std::free(pixels);
    }
    megapixels = static_cast<double>(w) * h / 1e6;
  }
  state.counters["MP"] = megapixels;
  state.counters["ns_per_MP"] = benchmark::Counter(
      megapixels * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// What a fresh pixel buffer costs, written once as a decoder writes it: the library's
// zero-filled global block against malloc, and against writing a buffer used before. Sizes:
// 1280 x 1024, 8 and 24 megapixels at 3 bytes a pixel. glibc serves blocks below its mmap
// threshold (which rises to 32 MB once large blocks have been freed) from the heap, where
// calloc must clear them; larger ones come as fresh zero pages whose first touch is the cost.
void BM_FreshGlobalBlock(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto* block = static_cast<BYTE*>(GlobalAlloc(GPTR, bytes));
    std::memset(block, 1, bytes);
    benchmark::DoNotOptimize(block[bytes - 1]);
    GlobalFree(block);
  }
}
BENCHMARK(BM_FreshGlobalBlock)->Arg(1280 * 1024 * 3)->Arg(8000000 * 3)->Arg(24000000 * 3)
    ->Unit(benchmark::kMillisecond);

void BM_FreshMalloc(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto* block = static_cast<BYTE*>(std::malloc(bytes));
    std::memset(block, 1, bytes);
    benchmark::DoNotOptimize(block[bytes - 1]);
    std::free(block);
  }
}
BENCHMARK(BM_FreshMalloc)->Arg(1280 * 1024 * 3)->Arg(8000000 * 3)->Arg(24000000 * 3)
    ->Unit(benchmark::kMillisecond);

void BM_WriteReusedBuffer(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  Bytes reused(bytes);
  for (auto _ : state) {
    std::memset(reused.data(), 1, bytes);
    benchmark::DoNotOptimize(reused[bytes - 1]);
  }
}
BENCHMARK(BM_WriteReusedBuffer)->Arg(1280 * 1024 * 3)->Arg(8000000 * 3)->Arg(24000000 * 3)
    ->Unit(benchmark::kMillisecond);

// Collects every run so the ratios can be printed after the console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("ns_per_MP");
      if (it != run.counters.end() && !run.error_occurred) nsPerMegapixel_[run.benchmark_name()] = it->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    std::printf("\n%-60s %12s %12s %7s\n", "file", "zorvex ns/MP", "plain ns/MP", "ratio");
    for (const auto& [name, zorvex] : nsPerMegapixel_) {
      const std::string prefix = "zorvex/";
      if (name.rfind(prefix, 0) != 0) continue;
      const auto plain = nsPerMegapixel_.find("plain/" + name.substr(prefix.size()));
      if (plain == nsPerMegapixel_.end()) continue;
      // The counters hold CPU seconds per megapixel.
      std::printf("%-60s %12.0f %12.0f %7.3f\n", name.substr(prefix.size()).c_str(), zorvex * 1e9,
                  plain->second * 1e9, zorvex / plain->second);
    }
  }

 private:
  std::map<std::string, double> nsPerMegapixel_;
};

}  // namespace

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The two sides of each file in alternating rounds, the fastest round of each compared: on a
// machine shared with other work the neighbours only ever add time, so the minimum is the
// figure that says most about the decoders.
void PrintPairedRatios(int rounds) {
  std::printf("\npaired rounds: %d per side, alternating; fastest CPU time of each side\n", rounds);
  std::printf("%-60s %10s %10s %7s\n", "file", "zorvex ms", "plain ms", "ratio");
  const char* only = std::getenv("PICTAVO_READERS_ONLY");
  for (const char* format : {"jpeg", "png"}) {
    if (only != nullptr && std::strcmp(only, format) != 0) continue;
    const bool jpeg = std::strcmp(format, "jpeg") == 0;
    double worst = 0;
    std::string worstName;
    for (const Photo& photo : Photos(format)) {
      // The two sides must agree before their times mean anything.
      {
        std::int32_t zw = 0, zh = 0, pw = 0, ph = 0;
        BYTE* ours = ZorvexDecode(photo, jpeg, &zw, &zh);
        unsigned char* plain = jpeg ? LibjpegDecode(photo, &pw, &ph) : LibpngDecode(photo, &pw, &ph);
        if (ours == nullptr || zw != pw || zh != ph ||
            std::memcmp(ours, plain, static_cast<std::size_t>(zw) * zh * 3) != 0) {
          std::printf("%s/%s: the two sides give different pixels\n", format, photo.name.c_str());
        }
        GlobalFree(ours);
        std::free(plain);
      }
      double best[2] = {1e9, 1e9};
      for (int r = 0; r < rounds; ++r) {
        for (int turn = 0; turn < 2; ++turn) {
          // Who goes first changes every round.
          const int side = (turn + r) % 2;
          std::int32_t w = 0, h = 0;
          const double start = ThreadCpuSeconds();
          if (side == 0) {
            BYTE* pixels = ZorvexDecode(photo, jpeg, &w, &h);
            if (pixels != nullptr) benchmark::DoNotOptimize(pixels[0]);
            GlobalFree(pixels);
          } else {
            unsigned char* pixels = jpeg ? LibjpegDecode(photo, &w, &h) : LibpngDecode(photo, &w, &h);
            benchmark::DoNotOptimize(pixels[0]);
            std::free(pixels);
          }
          best[side] = std::min(best[side], ThreadCpuSeconds() - start);
        }
      }
      const double ratio = best[0] / best[1];
      if (ratio > worst) {
        worst = ratio;
        worstName = photo.name;
      }
      std::printf("%-60s %10.2f %10.2f %7.3f\n", (std::string(format) + "/" + photo.name).c_str(),
                  best[0] * 1e3, best[1] * 1e3, ratio);
    }
    std::printf("worst %s: %.3f (%s)\n", format, worst, worstName.c_str());
  }
}

int main(int argc, char** argv) {
  // PICTAVO_PAIRED_ROUNDS=N: only the alternating comparison, N rounds a side per file.
  if (const char* paired = std::getenv("PICTAVO_PAIRED_ROUNDS")) {
    std::printf("pictures: %s\n", std::getenv("PICTAVO_PHOTOS") != nullptr ? std::getenv("PICTAVO_PHOTOS") : "synthetic");
    PrintPairedRatios(std::max(1, std::atoi(paired)));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  for (const char* format : {"jpeg", "png"}) {
    const auto& photos = Photos(format);
    for (std::size_t i = 0; i < photos.size(); ++i) {
      const std::string name = std::string(format) + "/" + photos[i].name;
      benchmark::RegisterBenchmark(("zorvex/" + name).c_str(), Decode, format, i, kZorvex)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("plain/" + name).c_str(), Decode, format, i, kPlain)
          ->Unit(benchmark::kMillisecond);
    }
  }
  std::printf("pictures: %s\n", g_synthetic ? "synthetic (set PICTAVO_PHOTOS for the photo folder)"
                                            : std::getenv("PICTAVO_PHOTOS"));
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
