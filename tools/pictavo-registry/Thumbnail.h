// One picture to one thumbnail: decoded with the Zorvex library, fitted into an N x N square
// (never enlarged) and encoded as a complete picture file in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ThumbnailFormat { Jpeg, Png, Bmp };

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 24-bit, red, green, blue, top row first, unpadded
};

// False (with the reason) when the file cannot be read as a picture.
bool DecodePicture(const std::string& path, Picture* picture, std::string* reason);
// The picture fitted into edge x edge by averaging the pixels each new pixel covers.
Picture FitPicture(const Picture& picture, int edge);
// The encoded file; empty on failure.
std::vector<std::uint8_t> EncodePicture(const Picture& picture, ThumbnailFormat format);
