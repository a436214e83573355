/*
 * Runs each fuzz input through fuzzbodies::ReadPng and ignores the result.
 */
#include "LibraryFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzbodies::ReadPng(data, size);
  return 0;
}
