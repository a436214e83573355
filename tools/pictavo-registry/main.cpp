// pictavo-registry: makes and lists the thumbnail registries that the viewer browses.
//
//   pictavo-registry build FOLDER [--size N] [--format jpeg|png|bmp] [--out FILE]
//   pictavo-registry list FILE
#include "tools/pictavo-registry/Builder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Prints both command forms to stderr and returns exit code 2, which stays distinct from the 1
// that BuildRegistry and ListRegistry return on failure.
int Usage() {
  std::fprintf(stderr,
               "usage: pictavo-registry build FOLDER [--size N] [--format jpeg|png|bmp] "
               "[--out FILE]\n"
               "       pictavo-registry list FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Both commands need at least a command word and one path.
  if (argc < 3) return Usage();
  std::string command = argv[1];
  if (command == "list") {
    // list takes exactly one file; any extra word is a usage error.
    if (argc != 3) return Usage();
    return ListRegistry(argv[2], stdout, stderr);
  }
  if (command != "build") return Usage();
  BuildOptions options;
  options.folder = argv[2];
  // Options come in pairs of name and value, in any order. A later option overrides an earlier
  // one, and a name with no value after it is a usage error.
  for (int i = 3; i < argc; ++i) {
    std::string option = argv[i];
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (option == "--size") {
      char* end = nullptr;
      long edge = std::strtol(value.c_str(), &end, 10);
      // The whole value must be a number from 1 to 4096, so '80px', '' and '0' are all refused.
      if (end == value.c_str() || *end != 0 || edge < 1 || edge > 4096) {
        std::fprintf(stderr, "pictavo-registry: --size takes 1 to 4096\n");
        return 2;
      }
      options.edge = static_cast<int>(edge);
    } else if (option == "--format") {
      if (value == "jpeg") {
        options.format = ThumbnailFormat::Jpeg;
      } else if (value == "png") {
        options.format = ThumbnailFormat::Png;
      } else if (value == "bmp") {
        options.format = ThumbnailFormat::Bmp;
      } else {
        return Usage();
      }
    } else if (option == "--out") {
      options.output = value;
    } else {
      return Usage();
    }
  }
  return BuildRegistry(options, stderr);
}
