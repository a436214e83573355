// What the archive fuzz target does with one input: the first byte chooses structured or flat
// mode and the byte order, the rest is loaded as an archive and read the way objects read
// themselves. Shared with the ordinary test that replays the regression inputs.
#pragma once

#include "foundation/archive/TArchive.h"
#include "foundation/errors/TException.h"
#include "foundation/files/TPath.h"

#include <cstddef>
#include <cstdint>

namespace fuzzbodies {

inline void LoadArchive(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 0xFFFFFFFFu) return;
  const bool structured = (data[0] & 1) != 0;
  const bool swap = (data[0] & 2) != 0;
  try {
    TArchiveStream stream(data + 1, static_cast<DWORD>(size - 1), swap);
    TArchive archive(stream, structured);
    TPath path;
    path.Load(archive, "path", 0);
    path.Load(archive, nullptr, 0);
    if (archive.FindGroup("/list/items", 0)) {
      for (int i = 0; i < 4; ++i) archive.ReadInt(0, "item", i);
      for (int i = 3; i >= 0; --i) archive.ReadText("", "name", i);
    }
    archive.FindGroup("/", 0);
    archive.ReadInt(0, "val", 0);
    archive.ReadText("", "str", 0);
  } catch (const TException&) {
    // damage reported the proper way
  }
}

}  // namespace fuzzbodies
