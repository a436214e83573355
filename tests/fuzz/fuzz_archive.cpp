/*
 * Runs each fuzz input through fuzzbodies::LoadArchive and ignores the result.
 */
#include "ArchiveFuzzBody.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzbodies::LoadArchive(data, size);
  return 0;
}
