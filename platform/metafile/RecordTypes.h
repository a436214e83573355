// Record function numbers of the two metafile formats and the drawing constants their
// records carry. Kept in their own namespaces so they never collide with the platform's
// macro-style names.
#pragma once

#include "platform/kernel/Types.h"

namespace metafile::wmf {

// 16-bit function numbers read from each Windows metafile record; only the functions listed here
// have names.
enum Record : WORD {
    // The record with function 0 closes a Windows metafile.
    Eof = 0x0000,
    SaveDC = 0x001E,
    RealizePalette = 0x0035,
    SetPalEntries = 0x0037,
    CreatePalette = 0x00F7,
    SetBkMode = 0x0102,
    SetMapMode = 0x0103,
    SetRop2 = 0x0104,
    SetRelAbs = 0x0105,
    SetPolyFillMode = 0x0106,
    SetStretchBltMode = 0x0107,
    SetTextCharExtra = 0x0108,
    RestoreDC = 0x0127,
    InvertRegion = 0x012A,
    PaintRegion = 0x012B,
    SelectClipRegion = 0x012C,
    SelectObject = 0x012D,
    SetTextAlign = 0x012E,
    ResizePalette = 0x0139,
    DibCreatePatternBrush = 0x0142,
    SetLayout = 0x0149,
    DeleteObject = 0x01F0,
    CreatePatternBrush = 0x01F9,
    SetBkColor = 0x0201,
    SetTextColor = 0x0209,
    SetTextJustification = 0x020A,
    SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C,
    SetViewportOrg = 0x020D,
    SetViewportExt = 0x020E,
    OffsetWindowOrg = 0x020F,
    OffsetViewportOrg = 0x0211,
    LineTo = 0x0213,
    MoveTo = 0x0214,
    OffsetClipRgn = 0x0220,
    FillRegion = 0x0228,
    SetMapperFlags = 0x0231,
    SelectPalette = 0x0234,
    CreatePenIndirect = 0x02FA,
    CreateFontIndirect = 0x02FB,
    CreateBrushIndirect = 0x02FC,
    Polygon = 0x0324,
    Polyline = 0x0325,
    ScaleWindowExt = 0x0410,
    ScaleViewportExt = 0x0412,
    ExcludeClipRect = 0x0415,
    IntersectClipRect = 0x0416,
    Ellipse = 0x0418,
    FloodFill = 0x0419,
    Rectangle = 0x041B,
    SetPixel = 0x041F,
    FrameRegion = 0x0429,
    AnimatePalette = 0x0436,
    TextOut = 0x0521,
    PolyPolygon = 0x0538,
    ExtFloodFill = 0x0548,
    RoundRect = 0x061C,
    PatBlt = 0x061D,
    Escape = 0x0626,
    CreateRegion = 0x06FF,
    Arc = 0x0817,
    Pie = 0x081A,
    Chord = 0x0830,
    BitBlt = 0x0922,
    DibBitBlt = 0x0940,
    ExtTextOut = 0x0A32,
    StretchBlt = 0x0B23,
    DibStretchBlt = 0x0B41,
    SetDibToDev = 0x0D33,
    StretchDib = 0x0F43,
};

} // namespace metafile::wmf

namespace metafile::emf {

// 32-bit record types of enhanced metafiles; the numbering has gaps where types are not listed.
enum Record : DWORD {
    // The first record of every enhanced metafile, matching `iType` 1 of `ENHMETAHEADER`.
    Header = 1,
    PolyBezier = 2,
    Polygon = 3,
    Polyline = 4,
    PolyBezierTo = 5,
    PolylineTo = 6,
    PolyPolyline = 7,
    PolyPolygon = 8,
    SetWindowExtEx = 9,
    SetWindowOrgEx = 10,
    SetViewportExtEx = 11,
    SetViewportOrgEx = 12,
    SetBrushOrgEx = 13,
    Eof = 14,
    SetPixelV = 15,
    SetMapperFlags = 16,
    SetMapMode = 17,
    SetBkMode = 18,
    SetPolyFillMode = 19,
    SetRop2 = 20,
    SetStretchBltMode = 21,
    SetTextAlign = 22,
    SetColorAdjustment = 23,
    SetTextColor = 24,
    SetBkColor = 25,
    OffsetClipRgn = 26,
    MoveToEx = 27,
    SetMetaRgn = 28,
    ExcludeClipRect = 29,
    IntersectClipRect = 30,
    ScaleViewportExtEx = 31,
    ScaleWindowExtEx = 32,
    SaveDC = 33,
    RestoreDC = 34,
    SetWorldTransform = 35,
    ModifyWorldTransform = 36,
    SelectObject = 37,
    CreatePen = 38,
    CreateBrushIndirect = 39,
    DeleteObject = 40,
    AngleArc = 41,
    Ellipse = 42,
    Rectangle = 43,
    RoundRect = 44,
    Arc = 45,
    Chord = 46,
    Pie = 47,
    SelectPalette = 48,
    CreatePalette = 49,
    SetPaletteEntries = 50,
    ResizePalette = 51,
    RealizePalette = 52,
    ExtFloodFill = 53,
    LineTo = 54,
    ArcTo = 55,
    PolyDraw = 56,
    SetArcDirection = 57,
    SetMiterLimit = 58,
    BeginPath = 59,
    EndPath = 60,
    CloseFigure = 61,
    FillPath = 62,
    StrokeAndFillPath = 63,
    StrokePath = 64,
    FlattenPath = 65,
    WidenPath = 66,
    SelectClipPath = 67,
    AbortPath = 68,
    // Carries application data and draws nothing.
    GdiComment = 70,
    FillRgn = 71,
    FrameRgn = 72,
    InvertRgn = 73,
    PaintRgn = 74,
    ExtSelectClipRgn = 75,
    BitBlt = 76,
    StretchBlt = 77,
    MaskBlt = 78,
    PlgBlt = 79,
    SetDiBitsToDevice = 80,
    StretchDiBits = 81,
    ExtCreateFontIndirectW = 82,
    ExtTextOutA = 83,
    ExtTextOutW = 84,
    // Records with the 16 suffix carry 16-bit point coordinates in place of 32-bit ones.
    PolyBezier16 = 85,
    Polygon16 = 86,
    Polyline16 = 87,
    PolyBezierTo16 = 88,
    PolylineTo16 = 89,
    PolyPolyline16 = 90,
    PolyPolygon16 = 91,
    PolyDraw16 = 92,
    CreateMonoBrush = 93,
    CreateDibPatternBrushPt = 94,
    ExtCreatePen = 95,
    PolyTextOutA = 96,
    PolyTextOutW = 97,
    SetIcmMode = 98,
    SmallTextOut = 108,
    AlphaBlend = 114,
    SetLayout = 115,
    TransparentBlt = 116,
    GradientFill = 118,
};

// Signature " EMF" at offset 40 of the header record.
inline constexpr DWORD kSignature = 0x464D4520;

} // namespace metafile::emf

namespace metafile::gdi {

// Mapping modes.
enum MapMode : int {
    // Same values as the `MM_` constants of the metafile interface, so the two can be compared
    // directly.
    MapText = 1,
    MapLoMetric = 2,
    MapHiMetric = 3,
    MapLoEnglish = 4,
    MapHiEnglish = 5,
    MapTwips = 6,
    MapIsotropic = 7,
    MapAnisotropic = 8,
};

// Pen styles (low nibble), end caps, joins and the geometric flag.
enum PenStyle : DWORD {
    // The style sits in the low nibble, taken with `PenStyleMask`; the caps and joins sit in their
    // own nibbles and combine with it by OR. A zero cap or join nibble is the round default.
    PenSolid = 0,
    PenDash = 1,
    PenDot = 2,
    PenDashDot = 3,
    PenDashDotDot = 4,
    PenNull = 5,
    PenInsideFrame = 6,
    PenUserStyle = 7,
    PenAlternate = 8,
    PenStyleMask = 0x0000000F,
    PenEndCapSquare = 0x00000100,
    PenEndCapFlat = 0x00000200,
    PenEndCapMask = 0x00000F00,
    PenJoinBevel = 0x00001000,
    PenJoinMiter = 0x00002000,
    PenJoinMask = 0x0000F000,
    // Set for geometric pens, whose width is in logical units; without it the pen is cosmetic.
    PenGeometric = 0x00010000,
};

enum BrushStyle : DWORD {
    // The two DIB pattern styles differ in how the pattern is referenced: `BrushDibPatternPt`
    // points to a packed DIB rather than a handle.
    BrushSolid = 0,
    BrushNull = 1,
    BrushHatched = 2,
    BrushPattern = 3,
    BrushDibPattern = 5,
    BrushDibPatternPt = 6,
};

enum HatchStyle : DWORD {
    // Used only with `BrushHatched`, as its hatch value.
    HatchHorizontal = 0,
    HatchVertical = 1,
    HatchForwardDiagonal = 2,
    HatchBackwardDiagonal = 3,
    HatchCross = 4,
    HatchDiagonalCross = 5,
};

// Transparent leaves the gaps of hatches, dashes and text cells unpainted; opaque fills them with
// the background colour.
enum BackgroundMode : int { BkTransparent = 1, BkOpaque = 2 };
// Alternate fills by the even-odd rule; winding fills every point whose winding number is nonzero.
enum PolyFill : int { FillAlternate = 1, FillWinding = 2 };

// Binary raster operations of line and fill drawing.
enum Rop2 : int {
    // `R2CopyPen` is plain drawing and `R2Nop` leaves the destination unchanged; the others mix
    // the pen colour with the pixels already there.
    R2Black = 1,
    R2NotMergePen = 2,
    R2MaskNotPen = 3,
    R2NotCopyPen = 4,
    R2MaskPenNot = 5,
    R2Not = 6,
    R2XorPen = 7,
    R2NotMaskPen = 8,
    R2MaskPen = 9,
    R2NotXorPen = 10,
    R2Nop = 11,
    R2MergeNotPen = 12,
    R2CopyPen = 13,
    R2MergePenNot = 14,
    R2MergePen = 15,
    R2White = 16,
};

// Ternary raster operations of block transfers (the ones players meet in files).
enum Rop3 : DWORD {
    // Only the operations players meet by value; any other code is simply not an enumerator.
    RopSrcCopy = 0x00CC0020,
    RopSrcPaint = 0x00EE0086,
    RopSrcAnd = 0x008800C6,
    RopSrcInvert = 0x00660046,
    RopSrcErase = 0x00440328,
    RopNotSrcCopy = 0x00330008,
    RopNotSrcErase = 0x001100A6,
    RopMergeCopy = 0x00C000CA,
    RopMergePaint = 0x00BB0226,
    RopPatCopy = 0x00F00021,
    RopPatPaint = 0x00FB0A09,
    RopPatInvert = 0x005A0049,
    RopDstInvert = 0x00550009,
    RopBlackness = 0x00000042,
    RopWhiteness = 0x00FF0062,
    RopDstCopy = 0x00AA0029,
};

// Text alignment bits.
enum TextAlign : UINT {
    // Left and top are 0. `TaCenter` contains `TaRight`'s bit and `TaBaseline` contains
    // `TaBottom`'s, so compare under the masks rather than testing single bits.
    TaUpdateCp = 0x0001,
    TaRight = 0x0002,
    TaCenter = 0x0006,
    TaHorizontalMask = 0x0006,
    TaBottom = 0x0008,
    TaBaseline = 0x0018,
    TaVerticalMask = 0x0018,
    TaRtlReading = 0x0100,
};

// ExtTextOut options.
enum TextOptions : UINT {
    // Bits that combine in one options word.
    EtoOpaque = 0x0002,
    EtoClipped = 0x0004,
    EtoGlyphIndex = 0x0010,
    EtoNoRect = 0x0100,
    // The string holds 8-bit characters instead of 16-bit ones.
    EtoSmallChars = 0x0200,
    // The spacing array holds x,y pairs rather than x advances only.
    EtoPdy = 0x2000,
};

enum CharSet : BYTE {
    // `CharsetSymbol` fonts map character codes straight to glyphs, without a code page.
    CharsetAnsi = 0,
    CharsetDefault = 1,
    CharsetSymbol = 2,
    CharsetOem = 255,
};

// With `DibPalColors` a bitmap's colour table holds 16-bit indexes into the selected palette
// rather than RGB entries.
enum DibUsage : UINT { DibRgbColors = 0, DibPalColors = 1 };

enum RegionMode : int {
    // Ways of combining a region with the current clip; `RgnCopy` replaces the clip with the
    // region.
    RgnAnd = 1,
    RgnOr = 2,
    RgnXor = 3,
    RgnDiff = 4,
    RgnCopy = 5,
};

// Direction in which arcs, chords and pies run from their start point to their end point.
enum ArcDirection : int { ArcCounterClockwise = 1, ArcClockwise = 2 };

} // namespace metafile::gdi
