/*
 * Holds the light and dark colour sets and the contrast arithmetic that picks readable colours on
 * a given fill. The theme's scheme decides which set is current. Callers get references to
 * constant sets, so one kept across a scheme change still shows the old colours and must be
 * fetched again. Luminance feeds the contrast ratio, which in turn decides text and focus colours.
 */
#include "ui/kit/palette.h"

#include "ui/kit/theme.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

// Chosen for contrast: text colours reach at least 4.5:1 on their background in both schemes.
const Palette kLight {
    .background = QColor(0xF5, 0xF6, 0xF8),
    .secondaryBackground = QColor(0xFF, 0xFF, 0xFF),
    .material = QColor(255, 255, 255, 205),
    .label = QColor(0x1C, 0x1C, 0x1E),
    .secondaryLabel = QColor(0x5B, 0x5E, 0x66),
    .separator = QColor(0, 0, 0, 30),
    .focusRing = QColor(0x0A, 0x6C, 0xE0),
    .blue = QColor(0x0A, 0x6C, 0xE0),
    .red = QColor(0xD9, 0x30, 0x25),
    .green = QColor(0x24, 0x9A, 0x4A),
    .orange = QColor(0xE0, 0x78, 0x00),
    .purple = QColor(0x8E, 0x44, 0xC9),
    .indigo = QColor(0x55, 0x52, 0xD6),
    .yellow = QColor(0xD4, 0xA1, 0x00),
    .cyan = QColor(0x1A, 0xA5, 0xC6),
    .pink = QColor(0xE0, 0x2D, 0x5B),
    .gray = QColor(0x8A, 0x8A, 0x8F),
    .gray4 = QColor(0xD1, 0xD1, 0xD6),
};

// In both sets only `material` and `separator` are translucent: their look depends on what lies
// beneath, and contrastRatio(), which ignores alpha, cannot judge them.
const Palette kDark {
    .background = QColor(28, 28, 28),
    .secondaryBackground = QColor(0x2C, 0x2C, 0x2E),
    .material = QColor(58, 58, 62, 200),
    .label = QColor(0xF2, 0xF2, 0xF7),
    .secondaryLabel = QColor(0xAE, 0xAE, 0xB4),
    .separator = QColor(255, 255, 255, 36),
    .focusRing = QColor(0x4C, 0xA2, 0xFF),
    .blue = QColor(0x3D, 0x9B, 0xFF),
    .red = QColor(0xFF, 0x5A, 0x4F),
    .green = QColor(0x3A, 0xCF, 0x6A),
    .orange = QColor(0xFF, 0x9F, 0x0A),
    .purple = QColor(0xBF, 0x6A, 0xF2),
    .indigo = QColor(0x7D, 0x7A, 0xFF),
    .yellow = QColor(0xFF, 0xD6, 0x0A),
    .cyan = QColor(0x64, 0xD2, 0xFF),
    .pink = QColor(0xFF, 0x4F, 0x79),
    .gray = QColor(0x98, 0x98, 0x9F),
    .gray4 = QColor(0x3A, 0x3A, 0x3C),
};

} // namespace

const Palette& Palette::of(ColorScheme scheme)
{
    return scheme == ColorScheme::dark ? kDark : kLight;
}

const Palette& Palette::current()
{
    return of(Theme::shared().scheme());
}

// Case is ignored and both spellings of gray are accepted. Any other name, including fields such
// as "gray4" or "separator", falls back to the label colour, so a mistyped name gives no error.
QColor Palette::named(const QString& name) const
{
    const QString n = name.toLower();
    if (n == QLatin1String("blue"))
        return blue;
    if (n == QLatin1String("red"))
        return red;
    if (n == QLatin1String("green"))
        return green;
    if (n == QLatin1String("orange"))
        return orange;
    if (n == QLatin1String("purple"))
        return purple;
    if (n == QLatin1String("indigo"))
        return indigo;
    if (n == QLatin1String("yellow"))
        return yellow;
    if (n == QLatin1String("cyan"))
        return cyan;
    if (n == QLatin1String("pink"))
        return pink;
    if (n == QLatin1String("grey") || n == QLatin1String("gray"))
        return gray;
    return label;
}

QColor withOpacity(QColor color, double opacity)
{
    // Scales the alpha the colour already has: one at 0.5 given 0.2 ends at 0.1. `opacity` is
    // meant to lie between 0 and 1, so that the product stays in the range QColor takes.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

namespace {
double relativeLuminance(const QColor& c)
{
    // Stored channel values are not proportional to light, so each is made linear before
    // weighting: 0.5 becomes about 0.21. The weights add up to 1, which puts black at 0 and white
    // at 1.
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
} // namespace

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // Taking the lighter one on top makes the order of arguments irrelevant. Equal colours give 1,
    // black and white give 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textColorOn(const QColor& fill)
{
    const QColor white(Qt::white);
    const QColor dark(0x1C, 0x1C, 0x1E);
    const double onWhite = contrastRatio(white, fill);
    // White wins a tie. The light scheme's red gives white about 4.8:1, so white is used; the dark
    // scheme's yellow gives white about 1.4:1 and the dark colour about 12:1, so dark is used.
    return onWhite >= 4.5 || onWhite >= contrastRatio(dark, fill) ? white : dark;
}

QColor focusBorderOn(const QColor& fill)
{
    const QColor ring = Palette::current().focusRing;
    // The ring colour is kept while it stands out at 3:1 or more. In the light scheme `blue`
    // equals `focusRing`, a ratio of 1, so a blue fill gets the text colour instead, which is
    // white there.
    return contrastRatio(ring, fill) >= 3.0 ? ring : textColorOn(fill);
}

QColor focusRingOn(const QColor& surface)
{
    // The same choice as on a fill: what matters is what the ring is drawn on.
    return focusBorderOn(surface);
}

} // namespace voltaro
