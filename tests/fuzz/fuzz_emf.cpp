// The enhanced metafile record parser alone, without playing anything.
#include "MetafileFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  metafilefuzz::ParseEmf(data, size);
  return 0;
}
