/*
 * Paints cards, shadows, rims and focus rings with a painter the caller owns. Their outlines all
 * come from roundedPath(), which limits the corner radius to what the rect can hold. Painter state
 * changed here is saved and restored, so pens, brushes and opacity do not leak into the caller's
 * later drawing.
 */
#include "ui/kit/painting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <algorithm>

namespace voltaro {

QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    // The limit is half the shorter side: a 40 by 20 rect with radius 16 gets 10, a full capsule.
    // Width and height must not be negative, as std::clamp needs its lower bound to be no greater
    // than its upper one.
    const qreal r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2.0);
    path.addRoundedRect(rect, r, r);
    return path;
}

// Material, sheen and rim are laid over each other in that order. The rim is centred on the path,
// so half its width falls outside `rect`; a card that fills its widget has to be inset by half a
// pixel.
void paintGlassCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& tint, ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    const QPainterPath path = roundedPath(rect, radius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.fillPath(path, Palette::of(scheme).material);

    QLinearGradient sheen(rect.topLeft(), rect.bottomRight());
    sheen.setColorAt(0.0, withOpacity(Qt::white, dark ? 0.15 : 0.25));
    sheen.setColorAt(0.5, Qt::transparent);
    sheen.setColorAt(1.0, withOpacity(tint, 0.1));
    painter.fillPath(path, sheen);

    QLinearGradient rim(rect.topLeft(), rect.bottomRight());
    rim.setColorAt(0.0, withOpacity(Qt::white, dark ? 0.3 : 0.4));
    rim.setColorAt(0.5, withOpacity(tint, 0.3));
    rim.setColorAt(1.0, Qt::transparent);
    // Multiplied rather than set, so a caller's own fade still counts: at 0.5 the rim is drawn at
    // 0.4. It applies to the separator stroke below as well.
    painter.setOpacity(painter.opacity() * 0.8);
    QPen pen(QBrush(rim), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // A white rim is invisible on the light background: a faint tint keeps the edge readable.
    painter.strokePath(path, pen);
    if (!dark)
        painter.strokePath(path, QPen(withOpacity(Palette::of(scheme).separator, 0.9), 1.0));
    painter.restore();
}

void paintSoftShadow(
    QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal blur, QPointF offset)
{
    if (blur <= 0 || color.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Bounds the number of layers: a blur of 15 gives 12 layers 1.25 pixels apart, a blur of 2
    // gives 4 layers half a pixel apart.
    const int steps = std::clamp(static_cast<int>(blur), 4, 12);
    const QRectF base = rect.translated(offset);
    // The layers overlap, so opacity builds up towards the middle. With 12 steps the outermost
    // adds about 0.001 of the colour's opacity and the innermost about 0.16. They also cover the
    // rect itself, so the surface must be painted afterwards.
    for (int i = steps; i >= 1; --i) {
        const qreal grow = blur * i / steps;
        const qreal falloff = 1.0 - double(i) / (steps + 1);
        painter.setBrush(withOpacity(color, falloff * falloff * 2.2 / steps));
        painter.drawPath(roundedPath(base.adjusted(-grow, -grow, grow, grow), radius + grow));
    }
    painter.restore();
}

void paintFadedMargin(QPainter& painter, const QRectF& rect, qreal radius, qreal halo, const QColor& color)
{
    paintSoftShadow(painter, rect, radius, withOpacity(color, 0.28), halo);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(roundedPath(rect, radius), QPen(withOpacity(color, 0.22), 1.0, Qt::SolidLine, Qt::FlatCap));
    painter.restore();
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // The ring alone vanishes on a control filled with its own colour (a blue button): a line of
    // the window's colour just inside it shows it there, and is lost on an unfilled control.
    const Palette& palette = Palette::current();
    // With 2-pixel pens, the path inset by 3 covers the band 2 to 4 pixels from the edge and the
    // ring inset by 1 covers 0 to 2. The two lines meet without overlapping, and nothing falls
    // outside `rect`.
    painter.setPen(QPen(palette.background, 2.0));
    painter.drawPath(roundedPath(rect.adjusted(3, 3, -3, -3), std::max<qreal>(radius - 2, 0)));
    painter.setPen(QPen(palette.focusRing, 2.0));
    painter.drawPath(roundedPath(rect.adjusted(1, 1, -1, -1), radius));
    painter.restore();
}

} // namespace voltaro
