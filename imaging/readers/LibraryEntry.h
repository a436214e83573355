// Opening steps of the entry points over libjpeg, libpng and libtiff, whose required outputs
// differ from call to call: the thread's context, the required pointers, then the source.
#pragma once

#include "imaging/Context.h"
#include "imaging/Source.h"

namespace zorvex {

// False when the entry point must return its failure value at once: no context (no status
// can be kept), a required pointer missing (status 5), or a source that is null (5) or not a
// valid open source (38).
inline bool BeginLibraryEntry(ZorvexSource source, bool requiredPointersGiven,
                              ZorvexContext** context, SourceRecord** record) {
  *context = FetchContext();
  *record = nullptr;
  if (*context == nullptr) return false;
  if (!requiredPointersGiven) {
    SetLastStatus(*context, ZorvexStatusBadArgument);
    return false;
  }
  return BeginSourceEntry(source, context, record);
}

}  // namespace zorvex
