// links: pictavo_foundation
// Listing a folder of 10,000 pictures the way the browse document does (ScanFiles with the
// picture filter, then Sort), against a plain C baseline in the same run: opendir/readdir,
// the same extension test done with strcasecmp, then qsort with strcasecmp. The "ratio"
// counter is ScanFiles+Sort time / baseline time (target: 1.5 or less).
#include "foundation/files/TFolderScanner.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char16_t* kPictureFilter =
    u"*.BMP|*.JPG|*.JPEG|*.TIFF|*.TIF|*.EMF|*.WMF|*.PNG|*.PSD|*.PCX|*.TGA|*.WBMP";
const char* const kExtensions[] = {".bmp", ".jpg", ".jpeg", ".tiff", ".tif", ".emf",
                                   ".wmf", ".png", ".psd",  ".pcx",  ".tga", ".wbmp"};

// 10,000 files with picture extensions in mixed case, and a few others.
std::string MakeFolder() {
  char name[] = "/tmp/pictavo-scan-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) std::abort();
  const char* extensions[] = {".jpg", ".JPG", ".png", ".Jpeg", ".bmp", ".tif", ".txt"};
  for (int i = 0; i < 10000; ++i) {
    char file[256];
    std::snprintf(file, sizeof file, "%s/Picture_%05d%s", name, (i * 7919) % 10000,
                  extensions[i % 7]);
    int fd = open(file, O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }
  return name;
}

void RemoveFolder(const std::string& folder) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') unlink((folder + "/" + entry->d_name).c_str());
    }
    closedir(dir);
  }
  rmdir(folder.c_str());
}

bool IsPicture(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return false;
  for (const char* extension : kExtensions) {
    if (strcasecmp(dot, extension) == 0) return true;
  }
  return false;
}

int CompareNames(const void* a, const void* b) {
  return strcasecmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

// What a C program would do: keep the regular files with a picture extension, sorted.
std::size_t Baseline(const std::string& folder) {
  std::vector<char*> names;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = readdir(dir)) {
    bool regular = entry->d_type == DT_REG;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat info {};
      std::string path = folder + "/" + entry->d_name;
      regular = stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    if (!regular || !IsPicture(entry->d_name)) continue;
    std::string path = folder + "/" + entry->d_name;
    names.push_back(strdup(path.c_str()));
  }
  closedir(dir);
  std::qsort(names.data(), names.size(), sizeof(char*), CompareNames);
  std::size_t count = names.size();
  for (char* n : names) std::free(n);
  return count;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_ScanAndSortTenThousand(benchmark::State& state) {
  std::string folder = MakeFolder();
  TPath path(folder.c_str());
  double scanTotal = 0;
  double sortTotal = 0;
  double baselineTotal = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    TItemList list(true);
    int count = ScanFiles(list, path, false, kPictureFilter);
    auto tScanned = std::chrono::steady_clock::now();
    list.Sort();
    auto t1 = std::chrono::steady_clock::now();
    sortTotal += Seconds(t1 - tScanned);
    std::size_t baseline = Baseline(folder);
    auto t2 = std::chrono::steady_clock::now();
    if (static_cast<std::size_t>(count) != baseline) state.SkipWithError("counts differ");
    scanTotal += Seconds(t1 - t0);
    baselineTotal += Seconds(t2 - t1);
    state.SetIterationTime(Seconds(t1 - t0));
  }
  state.counters["ratio"] = scanTotal / baselineTotal;
  double n = static_cast<double>(state.iterations());
  state.counters["baseline_ms"] = 1000 * baselineTotal / n;
  state.counters["sort_ms"] = 1000 * sortTotal / n;
  RemoveFolder(folder);
}
BENCHMARK(BM_ScanAndSortTenThousand)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
