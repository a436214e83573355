// links: zorvex
// The library's heavy paths on a 24-megapixel picture, each beside a plain memcpy of the
// same bytes in the same run: the palette quantiser, the BMP reader from memory, and a
// stretch into an 80 x 80 memory bitmap (a thumbnail).
#include "imaging/Zorvex.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/kernel/GlobalMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr std::int32_t kWidth = 6000;
constexpr std::int32_t kHeight = 4000;
// Three bytes per pixel: 6000 * 4000 * 3 = 72,000,000 bytes.
constexpr std::size_t kPixelBytes = std::size_t{kWidth} * kHeight * 3;

// A picture with many colours: gradients crossed with a deterministic noise.
const std::vector<BYTE>& Picture() {
  // A function-local static, built on the first call; every benchmark after it reuses the same
  // buffer, so only the first caller pays for building it.
  static const std::vector<BYTE> pixels = [] {
    std::vector<BYTE> p(kPixelBytes);
    std::uint32_t noise = 12345;
    for (std::int32_t y = 0; y < kHeight; ++y) {
      for (std::int32_t x = 0; x < kWidth; ++x) {
        // A linear congruential step from a fixed seed, so every run produces the same picture.
        noise = noise * 1103515245u + 12345u;
        BYTE* px = p.data() + (static_cast<std::size_t>(y) * kWidth + x) * 3;
        // Each channel is a gradient plus 0 to 15 of noise taken from different bits, and the BYTE
        // cast wraps sums above 255: at x = 5999 the gradient is 254, and 254 + 15 wraps to 13.
        px[0] = static_cast<BYTE>(x * 255 / kWidth + ((noise >> 16) & 15));
        px[1] = static_cast<BYTE>(y * 255 / kHeight + ((noise >> 20) & 15));
        px[2] = static_cast<BYTE>((x + y) * 255 / (kWidth + kHeight) + ((noise >> 24) & 15));
      }
    }
    return p;
  }();
  return pixels;
}

// The picture as a 24-bit bottom-up BMP file.
const std::vector<BYTE>& BmpFile() {
  static const std::vector<BYTE> file = [] {
    // BMP rows are padded to a multiple of 4 bytes; 6000 * 3 = 18000 is already one, so the stride
    // is 18000 with no padding.
    const std::size_t stride = (static_cast<std::size_t>(kWidth) * 3 + 3) / 4 * 4;
    // The 54 bytes are the 14-byte file header and the 40-byte info header. Zero-filling leaves
    // the compression and colour-table fields at 0.
    std::vector<BYTE> f(54 + stride * kHeight, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    // Offsets 2, 10, 14, 18, 22, 26 and 28 hold the file size, pixel-data offset, info-header
    // size, width, height, planes and bits per pixel. A positive height means the rows are stored
    // bottom-up.
    put32(2, static_cast<std::uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    f[26] = 1;
    f[28] = 24;
    const auto& p = Picture();
    for (std::int32_t y = 0; y < kHeight; ++y) {
      // Bottom-up: file row 0 comes from the picture's last row.
      const BYTE* in = p.data() + static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 3;
      BYTE* out = f.data() + 54 + static_cast<std::size_t>(y) * stride;
      for (std::int32_t x = 0; x < kWidth; ++x) {
        // BMP stores each pixel as blue, green, red, so channels 0 and 2 swap places.
        out[x * 3] = in[x * 3 + 2];
        out[x * 3 + 1] = in[x * 3 + 1];
        out[x * 3 + 2] = in[x * 3];
      }
    }
    return f;
  }();
  return file;
}

// The baseline copies as many bytes as the benchmark beside it reads. ClobberMemory makes the
// copy's stores count as observed.
void Memcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<BYTE> from(bytes, 1), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
  // Mpx/s always counts the full 24 megapixels per iteration, even for the BMP file's larger copy,
  // so every row compares in the same unit.
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(Memcpy, picture_bytes, kPixelBytes)->Unit(benchmark::kMillisecond);

void MakePalette(benchmark::State& state) {
  const auto& p = Picture();
  RGBQUAD palette[256];
  for (auto _ : state) {
    // Any return other than 1 marks the run as failed.
    if (ZorvexMakePalette(p.data(), kWidth, kHeight, 256, palette) != 1) state.SkipWithError("failed");
    benchmark::DoNotOptimize(palette);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixelBytes));
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(MakePalette)->Unit(benchmark::kMillisecond);

// Copies the BMP file's size, 54 + 18000 * 4000 bytes, as the baseline for ReadBmp.
void Memcpy_BmpFile(benchmark::State& state) { Memcpy(state, BmpFile().size()); }
BENCHMARK(Memcpy_BmpFile)->Unit(benchmark::kMillisecond);

void ReadBmp(benchmark::State& state) {
  const auto& file = BmpFile();
  for (auto _ : state) {
    // Each iteration opens and closes its own source over the same bytes and frees the pixels, so
    // that work is inside the timed loop.
    ZorvexSource source = ZorvexOpenMemorySource(file.data(), static_cast<std::uint32_t>(file.size()));
    std::int32_t w = 0, h = 0;
    BYTE* pixels = ZorvexReadBmp(source, &w, &h, 24, nullptr);
    if (pixels == nullptr) state.SkipWithError("failed");
    GlobalFree(pixels);
    ZorvexCloseSource(source);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(file.size()));
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(ReadBmp)->Unit(benchmark::kMillisecond);

void StretchToThumbnail(benchmark::State& state) {
  const auto& p = Picture();
  // The 80 x 53 target keeps the picture's 3:2 shape: 80 / 1.5 gives 53.
  HDC dc = GdiCreateTestContext(80, 80, GdiScreenCaps());
  SetStretchBltMode(dc, COLORONCOLOR);
  for (auto _ : state) {
    if (!ZorvexStretchBitmap(dc, p.data(), kWidth, kHeight, 0, 0, 80, 53)) state.SkipWithError("failed");
  }
  DeleteDC(dc);
  // Bytes counted are the source pixels read, not the small thumbnail written.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kPixelBytes));
  state.counters["Mpx/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6,
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(StretchToThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
