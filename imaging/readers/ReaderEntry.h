// The opening steps every reader entry point shares: the thread's context, the required
// output pointers and the source handle, in that order.
#pragma once

#include "imaging/Context.h"
#include "imaging/Source.h"

#include <cstdint>

namespace zorvex {

// False when the entry point must return null at once: no context (no status can be kept),
// a null width or height output (status 5), or a source that is null (5) or not a valid
// open source (38).
inline bool BeginReaderEntry(ZorvexSource source, std::int32_t* width, std::int32_t* height,
                             ZorvexContext** context, SourceRecord** record) {
  *context = FetchContext();
  *record = nullptr;
  if (*context == nullptr) return false;
  if (width == nullptr || height == nullptr) {
    SetLastStatus(*context, ZorvexStatusBadArgument);
    return false;
  }
  return BeginSourceEntry(source, context, record);
}

// Little-endian 16-bit field of a stored header.
inline std::uint16_t Le16(const BYTE* field) {
  return static_cast<std::uint16_t>(field[0] | (field[1] << 8));
}

}  // namespace zorvex
