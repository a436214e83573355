// Text of metafile records: 8-bit strings in the character set of the selected font, and
// the font faces that fontconfig offers in place of the faces a metafile names.
#pragma once

#include "platform/kernel/Types.h"
#include "platform/metafile/GdiObjects.h"

#include <QString>
#include <QStringList>

#include <span>

namespace metafile {

// Decodes an 8-bit string in the given character set (Western, Cyrillic and Symbol are
// known; anything else is read as Western).
QString DecodeAnsiText(std::span<const BYTE> bytes, BYTE charSet);

// Decodes little-endian UTF-16 units; symbol fonts' private-use characters become the
// Unicode characters they stand for.
QString DecodeWideText(std::span<const BYTE> bytes, std::size_t units, BYTE charSet);

// Families to ask for, best first: the named face, then an installed face of the same kind.
QStringList FontFamilies(const FontObject& font);

} // namespace metafile
