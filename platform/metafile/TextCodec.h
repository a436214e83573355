// Text of metafile records: 8-bit strings in the character set of the selected font, and
// the font faces that fontconfig offers in place of the faces a metafile names.
#pragma once

#include "platform/kernel/Types.h"
#include "platform/metafile/GdiObjects.h"

#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace metafile {

// Decodes an 8-bit string in the code page of the given character set (Western, Symbol and
// the Windows code pages of the other sets, double-byte ones included; an unknown set is
// read as Western). When `bytesPerChar` is given it receives, for every UTF-16 unit of the
// result, how many bytes it came from (0 for the second unit of a pair), so that per-byte
// character widths can be added up per character.
QString DecodeAnsiText(std::span<const BYTE> bytes, BYTE charSet, std::vector<int>* bytesPerChar = nullptr);

// Adds up per-byte advances into per-character advances, as `bytesPerChar` describes.
std::vector<double> MergeAdvances(const std::vector<double>& perByte, const std::vector<int>& bytesPerChar);

// The character set a font's text is in: its own, except that faces named as symbol fonts
// use the symbol set even when they claim the default one.
BYTE TextCharSet(const FontObject* font);

// Decodes little-endian UTF-16 units; symbol fonts' private-use characters become the
// Unicode characters they stand for.
QString DecodeWideText(std::span<const BYTE> bytes, std::size_t units, BYTE charSet);

// Families to ask for, best first: the named face, then an installed face of the same kind.
QStringList FontFamilies(const FontObject& font);

} // namespace metafile
