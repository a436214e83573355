/*
 * Maps logical fonts onto Qt fonts, keeps each context's text colour and background settings, and
 * lays out, measures and paints text. CreateFontIndirect turns a LOGFONTA into a registered font
 * object through MakeFont, and FontOf later finds the font a context has selected, or the stock
 * default. DrawTextQ is the path both DrawText overloads share: it strips prefix marks, breaks the
 * text into lines with LayoutLines, and measures them. It then either writes the extent back into
 * the rectangle or paints the lines through the context.
 */
#include "platform/gdi/Text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"

namespace gdi {

// A registered GDI object of the font kind, holding the Qt font that MakeFont built when it was
// created.
struct GdiFont : GdiObject {
  GdiFont() : GdiObject(Kind::Font) {}
  QFont font;
};

// Returns null both for an unknown handle and for a handle of another kind.
GdiFont* FindFont(HGDIOBJ handle) {
  GdiObject* object = Find(handle);
  return object != nullptr && object->kind == GdiObject::Kind::Font ? static_cast<GdiFont*>(object)
                                                                     : nullptr;
}

}  // namespace gdi

namespace {

constexpr const char* kFallbackFace = "DejaVu Sans";

QString FaceFor(const char* requested) {
  // strnlen caps the read at LF_FACESIZE, so a face name with no terminating zero is read only up
  // to 32 characters.
  std::string face(requested, strnlen(requested, LF_FACESIZE));
  // Faces of the original platform that fontconfig does not know.
  if (face.empty() || face == "Small Fonts" || face == "MS Sans Serif" ||
      face == "MS Shell Dlg" || face == "System") {
    return QString::fromLatin1(kFallbackFace);
  }
  return QString::fromUtf8(face);
}

QFont MakeFont(const LOGFONTA& lf) {
  QFont font(FaceFor(lf.lfFaceName));
  // Only the family bits in the high nibble are compared: FF_SWISS asks for a sans-serif fallback,
  // and any other family leaves the choice to Qt.
  font.setStyleHint((lf.lfPitchAndFamily & 0xF0) == FF_SWISS ? QFont::SansSerif
                                                             : QFont::AnyStyle);
  const bool smooth = lf.lfQuality == ANTIALIASED_QUALITY || lf.lfQuality == 5;
  // Any other quality, DEFAULT_QUALITY included, turns anti-aliasing off so glyph edges stay hard.
  font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  font.setKerning(false);
  // FW_DONTCARE becomes the normal weight, and other values are clamped to 100..900; for example
  // 50 becomes 100 and 1000 becomes 900.
  const LONG weight = lf.lfWeight == FW_DONTCARE ? FW_NORMAL : std::clamp<LONG>(lf.lfWeight, 100, 900);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(lf.lfItalic != 0);
  font.setUnderline(lf.lfUnderline != 0);
  font.setStrikeOut(lf.lfStrikeOut != 0);
  LONG height = lf.lfHeight;
  // A zero height states no preference and is treated as a 12-pixel character height.
  if (height == 0) {
    height = -12;
  }
  // A negative height gives the pixel size directly, so -13 becomes 13 pixels. Both branches cap
  // the size at 2000, and the negation is done in long long so the most negative LONG cannot
  // overflow.
  if (height < 0) {
    font.setPixelSize(static_cast<int>(std::min<LONG>(-static_cast<long long>(height), 2000)));
  } else {
    // A cell height: the largest character height whose line fits in it.
    const int cell = static_cast<int>(std::min<LONG>(height, 2000));
    int size = cell;
    // Walks down from the cell height until the line fits. For lfHeight 16 it tries 16, 15 and so
    // on, stopping at the first size whose line height is at most 16; if none fits, it ends at 1.
    for (; size > 1; --size) {
      font.setPixelSize(size);
      if (QFontMetrics(font).height() <= cell) {
        break;
      }
    }
    font.setPixelSize(std::max(size, 1));
  }
  return font;
}

QFont FontOf(HDC dc) {
  // A context with no font selected uses the stock default; a handle that no longer names a font
  // yields a plain fallback-face font instead of a failure.
  gdi::GdiFont* found = gdi::FindFont(dc->font != nullptr ? dc->font : GdiDefaultFont());
  return found != nullptr ? found->font : QFont(QString::fromLatin1(kFallbackFace));
}

QColor ColourOf(COLORREF c) {
  return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Removes the '&' prefix marks: "&&" stands for one '&'.
QString WithoutPrefixes(const QString& text) {
  // A lone '&' vanishes, even at the very end, so "&File && Edit" becomes "File & Edit".
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Breaks text into the lines DrawText lays out.
std::vector<QString> LayoutLines(const QString& text, UINT format, const QFontMetrics& metrics,
                                 int width) {
  // Newlines become spaces and carriage returns are dropped, so single-line text always yields
  // exactly one line.
  if (format & DT_SINGLELINE) {
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
    return {line};
  }
  std::vector<QString> lines;
  for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
    QString rest = paragraph;
    rest.remove(QLatin1Char('\r'));
    // Without DT_WORDBREAK, or with a width of zero or less, each newline-separated paragraph
    // becomes one line, however wide.
    if (!(format & DT_WORDBREAK) || width <= 0) {
      lines.push_back(rest);
      continue;
    }
    // Greedy word wrap; a word wider than the line stands alone.
    QString line;
    for (const QString& word : rest.split(QLatin1Char(' '))) {
      // The first word of a line is always taken, even if it overflows. For example, at width 50
      // two 30-pixel words cannot share a line, so the second starts a new one. An empty paragraph
      // still yields one empty line.
      const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > width) {
        lines.push_back(line);
        line = word;
      } else {
        line = candidate;
      }
    }
    lines.push_back(line);
  }
  return lines;
}

int DrawTextQ(HDC dc, const QString& raw, RECT* rect, UINT format) {
  if (!GdiIsLiveContext(dc) || rect == nullptr) {
    return 0;
  }
  const QString text = (format & DT_NOPREFIX) ? raw : WithoutPrefixes(raw);
  const QFont font = FontOf(dc);
  const QFontMetrics metrics(font);
  const int width = rect->right - rect->left;
  const std::vector<QString> lines = LayoutLines(text, format, metrics, width);
  const int lineHeight = metrics.height();
  // The line count times one line height, for example 3 lines of 15 pixels give 45; it is returned
  // both when measuring and when drawing.
  const int textHeight = lineHeight * static_cast<int>(lines.size());
  int textWidth = 0;
  for (const QString& line : lines) {
    textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  }
  if (format & DT_CALCRECT) {
    // Only right and bottom change, so the rectangle keeps its top-left corner and fits the widest
    // line.
    rect->right = rect->left + textWidth;
    rect->bottom = rect->top + textHeight;
    return textHeight;
  }
  int top = rect->top;
  // Vertical alignment applies only to single-line text; multi-line text starts at the top. For
  // example, top 0, bottom 30 and a line height of 14 with DT_VCENTER give a top of 8.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) {
      top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
    } else if (format & DT_BOTTOM) {
      top = rect->bottom - lineHeight;
    }
  }
  // RECT's right and bottom edges are exclusive while this QRect's corners are inclusive, hence
  // the minus one.
  const QRect clip(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
  dc->Paint([&](QPainter& painter) {
    if (!(format & DT_NOCLIP)) {
      // Intersected with any clip the context already has, rather than replacing it.
      painter.setClipRect(clip, Qt::IntersectClip);
    }
    painter.setFont(font);
    painter.setRenderHint(QPainter::TextAntialiasing,
                          font.styleStrategy() & QFont::PreferAntialias);
    int y = top;
    for (const QString& line : lines) {
      const int lineWidth = metrics.horizontalAdvance(line);
      int x = rect->left;
      if (format & DT_CENTER) {
        // A width of 100 and a 40-pixel line put the line at left + 30; a line wider than the
        // rectangle starts to the left of it.
        x = rect->left + (width - lineWidth) / 2;
      } else if (format & DT_RIGHT) {
        x = rect->right - lineWidth;
      }
      // In OPAQUE mode only each line's own box is filled with the background colour, not the
      // whole rectangle.
      if (dc->backgroundMode == OPAQUE) {
        painter.fillRect(QRect(x, y, lineWidth, lineHeight), ColourOf(dc->backgroundColour));
      }
      painter.setPen(ColourOf(dc->textColour));
      // drawText takes the baseline position, so the ascent is added to put the line's top at y.
      painter.drawText(QPoint(x, y + metrics.ascent()), line);
      y += lineHeight;
    }
  });
  return textHeight;
}

QString FromUtf8(const char* text, int count) {
  if (text == nullptr) {
    return QString();
  }
  // A negative count means the text ends at its terminating zero; a count of 0 gives an empty
  // string.
  const qsizetype length = count < 0 ? static_cast<qsizetype>(std::strlen(text)) : count;
  return QString::fromUtf8(text, length);
}

}  // namespace

HFONT CreateFontIndirect(const LOGFONTA* font) {
  if (font == nullptr) {
    return nullptr;
  }
  auto* made = new gdi::GdiFont;
  made->font = MakeFont(*font);
  return gdi::Register(made);
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                 DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                 DWORD outPrecision, DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily,
                 const char* faceName) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (faceName != nullptr) {
    // Copies at most 31 characters; lf was zero-initialised, so the name stays terminated when
    // faceName is longer.
    std::strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
  }
  return CreateFontIndirect(&lf);
}

HFONT GdiDefaultFont() {
  // Built on the first call only; a function-local static initialiser runs once, even with
  // concurrent callers.
  static HFONT font = [] {
    LOGFONTA lf{};
    lf.lfHeight = -13;
    lf.lfWeight = FW_NORMAL;
    std::strncpy(lf.lfFaceName, kFallbackFace, LF_FACESIZE - 1);
    HFONT made = CreateFontIndirect(&lf);
    if (GdiObject* object = gdi::Find(made)) {
      // Marked as a stock object, since every context without a selected font falls back on it.
      object->stock = true;
    }
    return made;
  }();
  return font;
}

COLORREF SetTextColor(HDC dc, COLORREF colour) {
  if (!GdiIsLiveContext(dc)) {
    return CLR_INVALID;
  }
  const COLORREF previous = dc->textColour;
  // Clearing the top byte keeps only the red, green and blue bytes; SetBkColor stores its colour
  // the same way.
  dc->textColour = colour & 0x00FFFFFF;
  return previous;
}

COLORREF GetTextColor(HDC dc) {
  return GdiIsLiveContext(dc) ? dc->textColour : CLR_INVALID;
}

COLORREF SetBkColor(HDC dc, COLORREF colour) {
  if (!GdiIsLiveContext(dc)) {
    return CLR_INVALID;
  }
  const COLORREF previous = dc->backgroundColour;
  dc->backgroundColour = colour & 0x00FFFFFF;
  return previous;
}

COLORREF GetBkColor(HDC dc) {
  return GdiIsLiveContext(dc) ? dc->backgroundColour : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
  // Any mode other than TRANSPARENT or OPAQUE is refused with 0 and leaves the context unchanged.
  if (!GdiIsLiveContext(dc) || (mode != TRANSPARENT && mode != OPAQUE)) {
    return 0;
  }
  const int previous = dc->backgroundMode;
  dc->backgroundMode = mode;
  return previous;
}

int GetBkMode(HDC dc) {
  return GdiIsLiveContext(dc) ? dc->backgroundMode : 0;
}

int DrawText(HDC dc, const char* text, int count, RECT* rect, UINT format) {
  if (text == nullptr) {
    return 0;
  }
  return DrawTextQ(dc, FromUtf8(text, count), rect, format);
}

int DrawText(HDC dc, const char16_t* text, int count, RECT* rect, UINT format) {
  if (text == nullptr) {
    return 0;
  }
  // char16_t and QChar share a 16-bit layout, so the buffer is wrapped as UTF-16 as it stands.
  const qsizetype length = count < 0 ? std::char_traits<char16_t>::length(text) : count;
  return DrawTextQ(dc, QString(reinterpret_cast<const QChar*>(text), length), rect, format);
}

BOOL GetTextExtentPoint32(HDC dc, const char* text, int count, SIZE* size) {
  if (!GdiIsLiveContext(dc) || size == nullptr) {
    return FALSE;
  }
  const QFontMetrics metrics(FontOf(dc));
  // Measures the horizontal advance only; line breaks and '&' marks are not processed, and the
  // height is that of one line.
  size->cx = metrics.horizontalAdvance(FromUtf8(text, count));
  size->cy = metrics.height();
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
  if (!GdiIsLiveContext(dc) || tm == nullptr) {
    return FALSE;
  }
  const QFont font = FontOf(dc);
  const QFontMetrics metrics(font);
  tm->tmHeight = metrics.height();
  tm->tmAscent = metrics.ascent();
  tm->tmDescent = metrics.descent();
  // The line height minus the requested pixel size, floored at zero.
  tm->tmInternalLeading = std::max(0, metrics.height() - font.pixelSize());
  tm->tmExternalLeading = std::max(0, metrics.leading());
  tm->tmAveCharWidth = metrics.averageCharWidth();
  tm->tmMaxCharWidth = metrics.maxWidth();
  tm->tmWeight = font.weight();
  return TRUE;
}
