// Windows metafiles and enhanced metafiles as the imaging library loads and plays them: a
// small flat interface in the shape of the classic Windows metafile calls, over our own
// parser and player.
//
// Handles are pointers to objects owned by this layer and are checked against the live
// objects on every call, so a stale or stray handle fails the call instead of being used.
// A Windows metafile handle is valid from GetMetaFileA until DeleteMetaFile; an enhanced
// one from GetEnhMetaFileA or SetWinMetaFileBits until DeleteEnhMetaFile.
#pragma once

#include "platform/gdi/Gdi.h"
#include "platform/kernel/Types.h"

struct GdiMetafile;
struct GdiEnhMetafile;

using HMETAFILE = GdiMetafile*;
using HENHMETAFILE = GdiEnhMetafile*;

struct SIZEL {
    LONG cx;
    LONG cy;
};

// Mapping modes of a picture description.
constexpr LONG MM_TEXT = 1;
constexpr LONG MM_LOMETRIC = 2;
constexpr LONG MM_HIMETRIC = 3;
constexpr LONG MM_LOENGLISH = 4;
constexpr LONG MM_HIENGLISH = 5;
constexpr LONG MM_TWIPS = 6;
constexpr LONG MM_ISOTROPIC = 7;
constexpr LONG MM_ANISOTROPIC = 8;

// How a Windows metafile is meant to be shown: for the scalable modes the extents are the
// suggested size in hundredths of a millimetre (zero or negative: none suggested).
struct METAFILEPICT {
    LONG mm;
    LONG xExt;
    LONG yExt;
    HMETAFILE hMF;
};

// The header record of an enhanced metafile, 108 bytes.
struct ENHMETAHEADER {
    DWORD iType;          // 1
    DWORD nSize;          // bytes of the header record
    RECT rclBounds;       // device pixels, inclusive
    RECT rclFrame;        // hundredths of a millimetre, inclusive
    DWORD dSignature;     // ENHMETA_SIGNATURE
    DWORD nVersion;
    DWORD nBytes;
    DWORD nRecords;
    WORD nHandles;
    WORD sReserved;
    DWORD nDescription;
    DWORD offDescription;
    DWORD nPalEntries;
    SIZEL szlDevice;      // reference device, pixels
    SIZEL szlMillimeters; // reference device, millimetres
    DWORD cbPixelFormat;
    DWORD offPixelFormat;
    DWORD bOpenGL;
    SIZEL szlMicrometers;
};
static_assert(sizeof(ENHMETAHEADER) == 108);

constexpr DWORD ENHMETA_SIGNATURE = 0x464D4520;

// Loads an enhanced metafile; null when the file cannot be read or is not one.
HENHMETAFILE GetEnhMetaFileA(const char* path);
// Loads a Windows metafile without placeable header; null when the file cannot be read or
// is not one (a placeable file included: its caller reads those itself).
HMETAFILE GetMetaFileA(const char* path);
// The metafile's bytes: their count when `buffer` is null, else copies them when `size`
// holds them all and returns the count. 0 on failure.
UINT GetMetaFileBitsEx(HMETAFILE metafile, UINT size, LPVOID buffer);
// An enhanced metafile from the bytes of a Windows metafile and its picture description.
// The reference device is `referenceDc`'s (the screen's when null). Null when the bytes are
// not a Windows metafile.
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* bits, HDC referenceDc, const METAFILEPICT* picture);
// Copies up to `size` bytes of the header record (all 108 when `size` allows); returns the
// bytes copied, or the header size when `header` is null. 0 for a bad handle.
UINT GetEnhMetaFileHeader(HENHMETAFILE metafile, UINT size, ENHMETAHEADER* header);
// Plays the picture into `rect` (logical coordinates of `dc`), its frame stretched onto it.
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
BOOL DeleteMetaFile(HMETAFILE metafile);
