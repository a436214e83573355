// Building and listing thumbnail registries.
#pragma once

#include "tools/pictavo-registry/Thumbnail.h"

#include <cstdio>
#include <string>

struct BuildOptions {
  std::string folder;
  int edge = 80;
  ThumbnailFormat format = ThumbnailFormat::Jpeg;
  std::string output;  // empty: folder/ThumbnailRegistry.dat
};

// Lists the pictures of the folder as the browser does (picture filter, sorted), makes a
// thumbnail of each and writes the registry through a temporary file renamed into place, so
// a failed run leaves any earlier registry as it was. Progress and the summary go to `log`.
// 0 on success, 1 on failure (said on `log`).
int BuildRegistry(const BuildOptions& options, std::FILE* log);

// Prints the count, the thumbnail size and each entry's name and thumbnail size to `out`;
// a rejected registry is reported on `log` with the reason, and gives 1.
int ListRegistry(const std::string& file, std::FILE* out, std::FILE* log);
