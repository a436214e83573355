// links: pictavo_app
// Stepping through photographs of one size in picture mode: each step frees the shown
// picture and reads the next, as the document does (CViewerImage; the heaps as the process
// allocator where the build has them, as in pictavo). Two sides in alternating rounds:
// "kept", where the freed pixel buffer is kept for the next picture of its size (what the
// program does), and "fresh", where it is released at once (ZorvexReleaseSparePixels after
// each step), so that every picture's buffer is new pages, as before buffers were kept.
//
// usage: picture_step_bench [ROUNDS]   (default 3)
// Pictures: the JPEGs of $PICTAVO_PHOTOS/jpeg (default /tmp/pictavo-photos/jpeg) of the size
// most of them share, at most 8. Prints per step the wall time, the thread's CPU time and the
// page faults (minor), per round and side, then the means and the saving.
#include "app/ViewerImage.h"
#include "imaging/Zorvex.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

struct Figures {
  double wall = 0;
  double cpu = 0;
  double faults = 0;
};

// One pass over the pictures; the figures are per step.
Figures Pass(const std::vector<std::string>& files, bool keep) {
  std::unique_ptr<CViewerImage> shown;
  const double wall = Seconds(CLOCK_MONOTONIC);
  const double cpu = Seconds(CLOCK_THREAD_CPUTIME_ID);
  const long faults = MinorFaults();
  for (const std::string& file : files) {
    shown.reset();
    if (!keep) {
      ZorvexReleaseSparePixels();
    }
    auto next = std::make_unique<CViewerImage>();
    if (!next->LoadFromFile(file.c_str())) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      std::exit(1);
    }
    shown = std::move(next);
  }
  shown.reset();
  ZorvexReleaseSparePixels();
  const auto n = static_cast<double>(files.size());
  return Figures{(Seconds(CLOCK_MONOTONIC) - wall) / n, (Seconds(CLOCK_THREAD_CPUTIME_ID) - cpu) / n,
                 static_cast<double>(MinorFaults() - faults) / n};
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const char* env = std::getenv("PICTAVO_PHOTOS");
  const fs::path folder = fs::path(env != nullptr ? env : "/tmp/pictavo-photos") / "jpeg";
  std::map<std::pair<int, int>, std::vector<std::string>> bySize;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    const std::string path = entry.path().string();
    ZorvexSource source = ZorvexOpenFileSource(path.c_str());
    if (source == nullptr) continue;
    std::int32_t w = 0, h = 0, bits = 0;
    if (ZorvexGetJpegInfo(source, &w, &h, &bits, nullptr) != 0 && w > 0 && h > 0) {
      bySize[{w, h}].push_back(path);
    }
    ZorvexCloseSource(source);
  }
  if (bySize.empty()) {
    std::fprintf(stderr, "no JPEG files in %s\n", folder.c_str());
    return 1;
  }
  auto most = std::max_element(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) {
    return a.second.size() < b.second.size();
  });
  std::vector<std::string> files = most->second;
  std::sort(files.begin(), files.end());
  if (files.size() > 8) files.resize(8);
  std::printf("%zu pictures of %d x %d (%.1f MB at 24 bits), %d rounds\n", files.size(),
              most->first.first, most->first.second,
              most->first.first * 3.0 * most->first.second / 1e6, rounds);
  Pass(files, true);  // the file cache and the libraries warm for both sides
  Figures kept{}, fresh{};
  for (int r = 1; r <= rounds; ++r) {
    // Alternating which side goes first.
    const bool keptFirst = r % 2 == 1;
    const Figures a = Pass(files, keptFirst);
    const Figures b = Pass(files, !keptFirst);
    const Figures& k = keptFirst ? a : b;
    const Figures& f = keptFirst ? b : a;
    std::printf("round %d: kept %.1f ms wall, %.1f ms cpu, %.0f faults; fresh %.1f ms wall, "
                "%.1f ms cpu, %.0f faults per step\n",
                r, k.wall * 1e3, k.cpu * 1e3, k.faults, f.wall * 1e3, f.cpu * 1e3, f.faults);
    kept.wall += k.wall / rounds;
    kept.cpu += k.cpu / rounds;
    kept.faults += k.faults / rounds;
    fresh.wall += f.wall / rounds;
    fresh.cpu += f.cpu / rounds;
    fresh.faults += f.faults / rounds;
  }
  std::printf("mean per step: kept %.1f ms wall, %.1f ms cpu, %.0f faults; fresh %.1f ms wall, "
              "%.1f ms cpu, %.0f faults; kept saves %.1f ms wall, %.1f ms cpu\n",
              kept.wall * 1e3, kept.cpu * 1e3, kept.faults, fresh.wall * 1e3, fresh.cpu * 1e3,
              fresh.faults, (fresh.wall - kept.wall) * 1e3, (fresh.cpu - kept.cpu) * 1e3);
  return 0;
}
