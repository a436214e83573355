// Shared pieces of the conformance checks: where the shared picture suites are, reading their
// reference decodes (PNG, PNM, JSON lists of RGBA values), decoding through the library, and
// the results table written beside the test program.
#pragma once

#include "imaging/TestSupport.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace conformance {

namespace fs = std::filesystem;

// The shared suites: $PICTAVO_CONFORMANCE, or ../shared/conformance beside the checkout
// (worktrees sit one level deeper). Empty when they are not on this machine.
inline fs::path Root() {
  if (const char* given = std::getenv("PICTAVO_CONFORMANCE")) {
    return fs::is_directory(given) ? fs::path(given) : fs::path();
  }
  const fs::path source = PICTAVO_SOURCE_DIR;
  for (const fs::path& candidate : {source / ".." / "shared" / "conformance",
                                    source / ".." / ".." / "shared" / "conformance"}) {
    if (fs::is_directory(candidate)) return fs::canonical(candidate);
  }
  return {};
}

// The folder of one format, or a skip that says plainly that it is missing.
#define CONFORMANCE_FOLDER_OR_SKIP(variable, format)                                          \
  const ::conformance::fs::path variable = ::conformance::Root() / (format);                  \
  if (::conformance::Root().empty() || !::conformance::fs::is_directory(variable)) {          \
    std::cout << "CONFORMANCE FOLDER MISSING: no " << (format)                                \
              << " suites found (looked for ../shared/conformance; set PICTAVO_CONFORMANCE)"  \
              << std::endl;                                                                   \
    GTEST_SKIP() << "conformance folder missing for " << (format);                            \
  }

inline std::vector<fs::path> FilesWithExtensions(const fs::path& dir,
                                                 const std::vector<std::string>& extensions) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (std::find(extensions.begin(), extensions.end(), ext) != extensions.end()) {
      files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::vector<BYTE> Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Samples of a reference picture, 8 or 16 bits each (`maxValue` 255 or 65535).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
  int maxValue = 255;
  std::vector<std::uint32_t> samples;

  // Sample c of pixel i as RGBA on the 0..255 scale (grey spread over RGB, alpha 255 when
  // absent), before rounding.
  double At(std::size_t i, int c) const {
    std::uint32_t v;
    if (channels == 1 || channels == 2) {
      v = c == 3 ? (channels == 2 ? samples[i * 2 + 1] : maxValue) : samples[i * channels];
    } else {
      v = c == 3 && channels == 3 ? maxValue : samples[i * channels + c];
    }
    return v * 255.0 / maxValue;
  }
};

// Any PNG at its own depth (8 or 16 bits), palettes and low depths expanded, grey kept.
inline bool ReadPngReference(const fs::path& path, Image* image) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_read_png(png, info, PNG_TRANSFORM_EXPAND, nullptr);
    image->width = static_cast<int>(png_get_image_width(png, info));
    image->height = static_cast<int>(png_get_image_height(png, info));
    image->channels = png_get_channels(png, info);
    const int depth = png_get_bit_depth(png, info);
    image->maxValue = depth == 16 ? 65535 : 255;
    png_bytepp rows = png_get_rows(png, info);
    image->samples.clear();
    const std::size_t perRow = static_cast<std::size_t>(image->width) * image->channels;
    for (int y = 0; y < image->height; ++y) {
      for (std::size_t i = 0; i < perRow; ++i) {
        image->samples.push_back(depth == 16 ? (rows[y][2 * i] << 8) | rows[y][2 * i + 1] : rows[y][i]);
      }
    }
    ok = depth == 8 || depth == 16;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return ok;
}

// Binary PBM (P4), PGM (P5) or PPM (P6), 8 or 16 bits.
inline bool ReadPnm(const fs::path& path, Image* image) {
  const std::vector<BYTE> data = Slurp(path);
  std::size_t at = 0;
  // Header fields are separated by white space and may be interleaved with # comments.
  auto token = [&]() {
    std::string t;
    while (at < data.size()) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else if (std::isspace(data[at])) {
        if (!t.empty()) break;
        ++at;
      } else {
        t.push_back(static_cast<char>(data[at++]));
      }
    }
    return t;
  };
  const std::string magic = token();
  const bool bitmap = magic == "P4";
  image->width = std::atoi(token().c_str());
  image->height = std::atoi(token().c_str());
  image->maxValue = bitmap ? 1 : std::atoi(token().c_str());
  if ((magic != "P4" && magic != "P5" && magic != "P6") || image->width <= 0 || image->height <= 0 ||
      image->maxValue <= 0) {
    return false;
  }
  const std::size_t start = at + 1;  // one white-space byte ends the header
  image->channels = magic == "P6" ? 3 : 1;
  const std::size_t count = static_cast<std::size_t>(image->width) * image->height * image->channels;
  image->samples.clear();
  if (bitmap) {
    const std::size_t rowBytes = (static_cast<std::size_t>(image->width) + 7) / 8;
    if (data.size() < start + rowBytes * image->height) return false;
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x) {
        const BYTE b = data[start + y * rowBytes + x / 8];
        image->samples.push_back(((b >> (7 - x % 8)) & 1) ? 0 : 1);  // 1 is black
      }
    return true;
  }
  const int bytesPerSample = image->maxValue > 255 ? 2 : 1;
  if (data.size() < start + count * bytesPerSample) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = start + i * bytesPerSample;
    image->samples.push_back(bytesPerSample == 2 ? (data[at] << 8) | data[at + 1] : data[at]);
  }
  return true;
}

// A JSON array of RGBA values, 8 or 16 bits each.
inline bool ReadJsonRgba(const fs::path& path, int width, int height, Image* image) {
  const std::vector<BYTE> text = Slurp(path);
  image->samples.clear();
  std::uint32_t value = 0;
  bool inNumber = false;
  for (BYTE c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      inNumber = true;
    } else if (inNumber) {
      image->samples.push_back(value);
      value = 0;
      inNumber = false;
    }
  }
  const std::uint32_t top = image->samples.empty() ? 0 : *std::max_element(image->samples.begin(), image->samples.end());
  image->width = width;
  image->height = height;
  image->channels = 4;
  image->maxValue = top > 255 ? 65535 : 255;
  return image->samples.size() == static_cast<std::size_t>(width) * height * 4;
}

inline std::uint64_t Fnv1a(const BYTE* bytes, std::size_t n) {
  std::uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 1099511628211ull;
  }
  return h;
}

// One decode through the library.
struct Decoded {
  testsupport::OwnedBlock pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  ZorvexStatus status = -1;
  int bits = 0;

  bool Ok() const { return pixels != nullptr && status == ZorvexStatusOk; }
  std::string Hash() const {
    if (pixels == nullptr) return "-";
    std::ostringstream out;
    out << std::hex << Fnv1a(pixels.get(), static_cast<std::size_t>(width) * height * bits / 8);
    return out.str();
  }
};

using Reader = std::function<BYTE*(ZorvexSource, std::int32_t*, std::int32_t*)>;

inline Decoded Decode(const fs::path& file, int bits, const Reader& reader) {
  Decoded d;
  d.bits = bits;
  testsupport::OwnedSource source(ZorvexOpenFileSource(file.c_str()));
  if (source == nullptr) {
    d.status = ZorvexGetLastStatus();
    return d;
  }
  d.pixels.reset(reader(source.get(), &d.width, &d.height));
  d.status = ZorvexGetLastStatus();
  return d;
}

// Largest and mean distance of decoded samples from what was expected of them.
struct Difference {
  double largest = 0;
  double mean = 0;
  std::size_t compared = 0;
};

// The values a sample may take: one value, or a range where the decoder works at a stated
// precision.
struct Allowed {
  double low;
  double high;
  Allowed(double value) : low(value), high(value) {}  // NOLINT: a single value is a range
  Allowed(double lowest, double highest) : low(lowest), high(highest) {}
};

// Compares channel c of every pixel where `use(i)` holds with `expected(i, c)`.
inline Difference Compare(const Decoded& d, int channels,
                          const std::function<bool(std::size_t)>& use,
                          const std::function<Allowed(std::size_t, int)>& expected) {
  Difference diff;
  double total = 0;
  const std::size_t pixels = static_cast<std::size_t>(d.width) * d.height;
  for (std::size_t i = 0; i < pixels; ++i) {
    if (!use(i)) continue;
    for (int c = 0; c < channels; ++c) {
      const double got = d.pixels.get()[i * channels + c];
      const Allowed allowed = expected(i, c);
      const double delta = std::max({0.0, allowed.low - got, got - allowed.high});
      diff.largest = std::max(diff.largest, delta);
      total += delta;
      ++diff.compared;
    }
  }
  diff.mean = diff.compared == 0 ? 0 : total / diff.compared;
  return diff;
}

// The results table: one tab-separated line per file, written beside the test program and
// summarised on standard output.
class ResultsTable {
 public:
  ResultsTable(const std::string& format, const std::string& header)
      : path_(fs::read_symlink("/proc/self/exe").parent_path() / ("conformance-" + format + ".tsv")),
        out_(path_) {
    out_ << header << "\n";
  }
  void Add(const std::string& line) { out_ << line << "\n"; }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
  std::ofstream out_;
};

inline std::string Relative(const fs::path& file, const fs::path& root) {
  return fs::relative(file, root).string();
}

}  // namespace conformance
