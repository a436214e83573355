// The orientation a camera records for its picture: the Orientation tag (274) of the first
// image directory of a TIFF structure, found in a TIFF file itself or in the "Exif" APP1
// block of a JPEG file. Nothing here is trusted: every offset and count is checked against
// the structure's size, and a damaged or absurd structure counts as not there.
#pragma once

#include "imaging/Source.h"

#include <cstddef>
#include <cstdint>

namespace zorvex {

// Values of the Orientation tag: where the stored first row and first column belong.
enum Orientation : std::int32_t {
  kOrientationNone = 0,        // nothing usable recorded
  kOrientationUpright = 1,     // row 0 at the top, column 0 at the left
  kOrientationMirrored = 2,    // left and right exchanged
  kOrientationUpsideDown = 3,  // turned half round
  kOrientationFlipped = 4,     // top and bottom exchanged
  kOrientationTransposed = 5,  // rows become columns: row 0 at the left, column 0 at the top
  kOrientationTurnClockwise = 6,      // row 0 at the right, column 0 at the top
  kOrientationTransverse = 7,         // row 0 at the right, column 0 at the bottom
  kOrientationTurnAnticlockwise = 8,  // row 0 at the left, column 0 at the bottom
};

// Bytes of a TIFF structure, read at offsets from its first byte.
class TiffBytes {
 public:
  virtual ~TiffBytes() = default;
  virtual std::uint64_t Size() const = 0;
  // False, with nothing trusted in `out`, when [offset, offset + n) is not all there.
  virtual bool Read(std::uint64_t offset, void* out, std::size_t n) = 0;
};

// The first directory's orientation, 1..8; kOrientationNone when the structure has none or is
// damaged, or the value is outside 1..8.
std::int32_t FindTiffOrientation(TiffBytes& bytes);
// The same for the payload of a JPEG APP1 marker (the bytes after its length field), which
// holds "Exif", two zero bytes and a TIFF structure.
std::int32_t FindExifOrientation(const std::uint8_t* payload, std::size_t size);
// The orientation a JPEG or TIFF stream records, read from its start; other streams have none.
std::int32_t FindStreamOrientation(SourceStream& stream);

}  // namespace zorvex
