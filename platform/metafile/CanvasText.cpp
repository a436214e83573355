// Canvas: text. Glyphs stay upright whatever way the mapping turns the y axis; only the
// font's escapement and a rotating world transform turn the baseline.
#include "platform/metafile/Canvas.h"

#include "platform/metafile/TextCodec.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace metafile {

namespace {

// Glyphs are drawn at an integral pixel size and scaled the rest of the way, so that
// fractional and very large sizes keep their exact extent without asking the font engine
// for enormous bitmaps.
constexpr int kMaxGlyphPixels = 512;
// Text smaller than this is not legible and is skipped (its opaque box is still drawn).
constexpr double kMinEmPixels = 0.3;
// A font height beyond this is taken as damage: no real picture needs glyphs larger.
constexpr double kMaxEmPixels = 1e5;

QFont MakeQFont(const FontObject& f, int pixelSize)
{
    QFont font;
    font.setFamilies(FontFamilies(f));
    font.setPixelSize(pixelSize);
    const int weight = f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    font.setKerning(false);
    font.setHintingPreference(QFont::PreferNoHinting);
    if ((f.pitchAndFamily & 0xF0) == 0x10)
        font.setStyleHint(QFont::Serif);
    else if ((f.pitchAndFamily & 0x03) == 1 || (f.pitchAndFamily & 0xF0) == 0x30)
        font.setStyleHint(QFont::Monospace);
    else
        font.setStyleHint(QFont::SansSerif);
    return font;
}

// Em size in device pixels of a font height given in logical units: a negative height is
// the character height (em), a positive one the cell height (ascent plus descent).
double EmPixels(const FontObject& f, double yScale)
{
    if (f.height == 0)
        return 12.0; // the device's default size
    const double h = std::abs(static_cast<double>(f.height)) * yScale;
    if (f.height < 0)
        return h;
    const QFontMetricsF probe(MakeQFont(f, 100));
    const double cell = probe.ascent() + probe.descent();
    return cell > 0 ? h * 100.0 / cell : h;
}

} // namespace

void Canvas::textOut(const TextRun& run)
{
    const FontObject fallbackFont;
    const FontObject& f = m_state.font ? *m_state.font : fallbackFont;
    const bool updateCp = (m_state.textAlign & gdi::TaUpdateCp) != 0;
    const QPointF ref = updateCp ? m_state.currentPosition : run.reference;

    if (!m_painter) {
        // Rough extent: enough to size a picture that holds nothing but text.
        const double h = f.height == 0 ? 12 : std::abs(static_cast<double>(f.height));
        const double w = h * 0.6 * static_cast<double>(run.text.size());
        noteBounds(QRectF(ref, QSizeF(w, h)));
        if (run.rect)
            noteBounds(*run.rect);
        return;
    }
    // Fonts need the application object; without one only the boxes can be drawn.
    const bool canDrawGlyphs = QGuiApplication::instance() != nullptr;

    const QTransform t = logicalToDest();
    if (!mappingUsable(t))
        return;
    const QPointF origin = t.map(ref);
    const bool axisAligned = t.type() <= QTransform::TxScale;
    const double sx = std::hypot(t.m11(), t.m12());
    const double sy = std::hypot(t.m21(), t.m22());
    const double baseAngle = axisAligned ? 0.0 : std::atan2(t.m12(), t.m11()) * 180.0 / std::numbers::pi;
    const double angle = baseAngle - f.escapement / 10.0;

    applyClip();
    m_painter->setTransform(m_outer);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Opaque box first, in the background colour.
    if (run.rect && (run.options & gdi::EtoOpaque)) {
        QPainterPath box;
        box.addPolygon(t.map(QPolygonF(run.rect->normalized())));
        m_painter->fillPath(box, colour(m_state.bkColor));
    }
    const double em = EmPixels(f, sy);
    if (!canDrawGlyphs || !(em >= kMinEmPixels) || !(em <= kMaxEmPixels) || run.text.isEmpty())
        return;

    const int pixels = std::clamp(static_cast<int>(std::lround(em)), 1, kMaxGlyphPixels);
    const double scale = em / pixels;
    const QFont font = MakeQFont(f, pixels);
    const QFontMetricsF metrics(font);
    double hscale = 1;
    if (f.width > 0 && metrics.averageCharWidth() > 0)
        hscale = std::clamp(f.width * sx / (metrics.averageCharWidth() * scale), 0.05, 20.0);
    const double xUnit = scale * hscale; // device pixels per font pixel along the baseline

    // Pen positions of every character, in device pixels along the baseline.
    const qsizetype n = run.text.size();
    std::vector<double> xs(static_cast<std::size_t>(n) + 1, 0.0);
    std::vector<double> ys(static_cast<std::size_t>(n) + 1, 0.0);
    const double extra = m_state.textCharExtra * sx;
    for (qsizetype i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        double advance;
        if (k < run.dx.size())
            advance = run.dx[k] * sx;
        else if (!run.dx.empty())
            advance = 0; // characters past the given widths stack up, as on the device
        else
            advance = metrics.horizontalAdvance(run.text.at(i)) * xUnit + extra;
        xs[k + 1] = xs[k] + (std::isfinite(advance) ? advance : 0);
        const double dy = k < run.dy.size() ? -run.dy[k] * sy : 0;
        ys[k + 1] = ys[k] + (std::isfinite(dy) ? dy : 0);
    }
    const double total = xs.back();

    double x0 = 0;
    switch (m_state.textAlign & gdi::TaHorizontalMask) {
    case gdi::TaRight: x0 = -total; break;
    case gdi::TaCenter: x0 = -total / 2; break;
    default: break;
    }
    const double ascent = metrics.ascent() * scale;
    const double descent = metrics.descent() * scale;
    double baseline = ascent; // top alignment
    switch (m_state.textAlign & gdi::TaVerticalMask) {
    case gdi::TaBaseline: baseline = 0; break;
    case gdi::TaBottom: baseline = -descent; break;
    default: break;
    }

    QTransform frame; // text frame: x along the baseline, y down, device pixels
    frame.translate(origin.x(), origin.y());
    frame.rotate(angle);

    if (run.rect && (run.options & gdi::EtoClipped)) {
        const QPolygonF clipBox = t.map(QPolygonF(run.rect->normalized()));
        m_painter->setClipPath([&] { QPainterPath p; p.addPolygon(clipBox); return p; }(), Qt::IntersectClip);
        m_clipDirty = true;
    }
    if (m_state.bkMode == gdi::BkOpaque) {
        QPainterPath cell;
        cell.addRect(QRectF(x0, baseline - ascent, total, ascent + descent));
        m_painter->fillPath(frame.map(cell), colour(m_state.bkColor));
    }

    const bool perCharacter = !run.dx.empty() || !run.dy.empty() || m_state.textCharExtra != 0;
    QTransform glyphs = frame;
    glyphs.scale(xUnit, scale);
    if (m_pathOpen) {
        QPainterPath outline;
        if (perCharacter) {
            for (qsizetype i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(i);
                outline.addText(QPointF((x0 + xs[k]) / xUnit, (baseline + ys[k]) / scale), font, run.text.mid(i, 1));
            }
        } else {
            outline.addText(QPointF(x0 / xUnit, baseline / scale), font, run.text);
        }
        m_path.addPath(glyphs.map(outline));
    } else {
        m_painter->setTransform(glyphs * m_outer);
        m_painter->setFont(font);
        m_painter->setPen(colour(m_state.textColor));
        if (perCharacter) {
            for (qsizetype i = 0; i < n; ++i) {
                const auto k = static_cast<std::size_t>(i);
                QString ch = run.text.mid(i, 1);
                if (run.text.at(i).isHighSurrogate() && i + 1 < n) {
                    ch = run.text.mid(i, 2);
                    ++i;
                }
                m_painter->drawText(QPointF((x0 + xs[k]) / xUnit, (baseline + ys[k]) / scale), ch);
            }
        } else {
            m_painter->drawText(QPointF(x0 / xUnit, baseline / scale), run.text);
        }
        m_painter->setTransform(m_outer);
    }

    if (updateCp) {
        // The current position moves to the far end of the string for left alignment and
        // to its near end for right alignment.
        double endX = x0;
        if ((m_state.textAlign & gdi::TaHorizontalMask) == 0)
            endX = x0 + total;
        else if ((m_state.textAlign & gdi::TaHorizontalMask) == gdi::TaCenter)
            endX = 0;
        bool invertible = false;
        const QTransform back = t.inverted(&invertible);
        if (invertible)
            m_state.currentPosition = back.map(frame.map(QPointF(endX, 0)));
    }
}

} // namespace metafile
