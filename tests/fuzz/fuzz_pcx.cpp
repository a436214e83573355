/*
 * Runs each fuzz input through fuzzbodies::ReadPcx and ignores the result.
 */
#include "PcxPsdTgaBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzbodies::ReadPcx(data, size);
  return 0;
}
