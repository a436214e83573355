// Writing decoded pictures: binary PPM (P6), PGM (P5) and PNG.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvextool {

// Rows of `channels` bytes per pixel (3: red, green, blue; 4: with alpha; 1: grey).
struct Raster {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<std::uint8_t> bytes;
  // Pixels already laid out as the file wants them, written from where they are instead of
  // `bytes`: a copy would double the cost of a picture of gigabytes.
  const std::uint8_t* borrowed = nullptr;

  const std::uint8_t* Data() const { return borrowed != nullptr ? borrowed : bytes.data(); }
  std::size_t Size() const {
    return borrowed != nullptr ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                     static_cast<std::size_t>(channels)
                               : bytes.size();
  }
};

// False when the file cannot be written; `error` then says why.
bool WritePnm(const std::string& path, const Raster& raster, std::string* error);
bool WritePng(const std::string& path, const Raster& raster, std::string* error);

}  // namespace zorvextool
