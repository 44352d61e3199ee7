#pragma once

#include "ui/kit/palette.h"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace voltaro {

// Drawing shared by the custom-painted components.

QPainterPath roundedPath(const QRectF& rect, qreal radius);

// The shared card surface: translucent material, a diagonal sheen (white to clear to the tint) and
// a thin rim (white to tint to clear) stroked on the edge at 0.8 opacity. The whites are fainter
// in the dark scheme.
void paintGlassCard(QPainter& painter, const QRectF& rect, qreal radius, const QColor& tint, ColorScheme scheme);

// A soft shadow of `rect` (drawn under it): `blur` is the radius over which it fades.
void paintSoftShadow(
    QPainter& painter, const QRectF& rect, qreal radius, const QColor& color, qreal blur, QPointF offset = {});

// A faint rim in `color` at 0.22 and an even glow of radius `halo` at 0.28, for popup cards.
void paintFadedMargin(QPainter& painter, const QRectF& rect, qreal radius, qreal halo, const QColor& color);

// The keyboard focus ring of the custom-painted controls.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius);

} // namespace voltaro
