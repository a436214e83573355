// The decoder of bitmaps embedded in metafile records, alone.
#include "MetafileFuzzBodies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  metafilefuzz::DecodeDib(data, size);
  return 0;
}
