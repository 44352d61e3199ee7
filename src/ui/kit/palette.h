#pragma once

#include <QColor>
#include <QString>

namespace voltaro {

enum class ColorScheme { light, dark };

// The one set of colours every screen draws with: the named colours the screens ask for ("blue",
// "red", ...) and the surfaces and text colours, each in a light and a dark form.
struct Palette {
    QColor background; // the window behind everything
    QColor secondaryBackground; // grouped boxes on the background
    QColor material; // the translucent fill of cards and bars
    QColor label; // primary text
    QColor secondaryLabel;
    QColor separator;
    QColor focusRing;

    QColor blue, red, green, orange, purple, indigo, yellow, cyan, pink, gray, gray4;

    static const Palette& of(ColorScheme scheme);
    // The palette of the scheme the application shows now (Theme).
    static const Palette& current();

    // A named colour ("blue", "grey" or "gray", ...); the label colour for an unknown name.
    QColor named(const QString& name) const;
};

// The spacing scale, in logical pixels: every gap and inset of the screens is one of these.
namespace Spacing {
inline constexpr int xxs = 2;
inline constexpr int xs = 4;
inline constexpr int s = 8;
inline constexpr int m = 12;
inline constexpr int l = 16;
inline constexpr int xl = 20;
inline constexpr int xxl = 24;
inline constexpr int xxxl = 32;
} // namespace Spacing

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

// The contrast between two opaque colours, as the accessibility guidelines define it (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// The text colour for a label on a solid `fill`: white where white reads at 4.5:1 or better,
// otherwise whichever of white and near black reads better.
QColor textColorOn(const QColor& fill);
// The focus ring's colour on a control filled with `fill`: the ring colour where it stands out from
// the fill (3:1), otherwise the fill's text colour (a blue ring vanishes on a blue button).
QColor focusBorderOn(const QColor& fill);
// The focus ring's colour where it is drawn on a `surface` beside a control (outside its edge): the
// ring colour where it stands out from the surface (3:1), otherwise the surface's text colour.
QColor focusRingOn(const QColor& surface);

} // namespace voltaro
