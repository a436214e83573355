// Helpers shared by the imaging tests: owned sources and pixel buffers, temporary files.
#pragma once

#include "imaging/Zorvex.h"
#include "platform/kernel/GlobalMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

struct SourceCloser {
  void operator()(void* source) const { ZorvexCloseSource(source); }
};
using OwnedSource = std::unique_ptr<void, SourceCloser>;

struct BlockFreer {
  void operator()(void* block) const { GlobalFree(block); }
};
using OwnedBlock = std::unique_ptr<BYTE, BlockFreer>;

inline OwnedSource MemorySource(const std::vector<BYTE>& bytes) {
  return OwnedSource(ZorvexOpenMemorySource(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

// A file under a per-test temporary folder, removed with the object.
class TempFile {
 public:
  TempFile(const std::string& name, const std::vector<BYTE>& bytes) {
    static int serial = 0;
    dir_ = std::filesystem::temp_directory_path() /
           ("zorvex-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / name).string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    if (f != nullptr) {
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

inline void PutLe16(std::vector<BYTE>& v, std::size_t at, std::uint32_t x) {
  v[at] = static_cast<BYTE>(x);
  v[at + 1] = static_cast<BYTE>(x >> 8);
}
inline void PutLe32(std::vector<BYTE>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<BYTE>(x >> (8 * i));
}

}  // namespace testsupport
