#include "ui/kit/scheme_colors.h"

#include "ui/kit/icon_registry.h"
#include "ui/kit/theme.h"

#include <QLabel>
#include <vector>

namespace voltaro::SchemeColors {

namespace {

// Every entry, in the order that decides a colour two entries share (the light focus ring is the
// light blue): named colours first.
std::vector<QColor Palette::*> entries()
{
    return {&Palette::blue, &Palette::red, &Palette::green, &Palette::orange, &Palette::purple, &Palette::indigo,
        &Palette::yellow, &Palette::cyan, &Palette::pink, &Palette::gray, &Palette::gray4, &Palette::label,
        &Palette::secondaryLabel, &Palette::background, &Palette::secondaryBackground, &Palette::material,
        &Palette::separator, &Palette::focusRing};
}

} // namespace

std::optional<QColor> counterpart(const QColor& color, ColorScheme from, ColorScheme to)
{
    if (from == to || !color.isValid())
        return std::nullopt;
    const Palette& source = Palette::of(from);
    const Palette& target = Palette::of(to);
    const QRgb rgb = color.rgb() & RGB_MASK;
    // White and black are also used as themselves (text on a coloured button, shadows): a surface
    // entry that happens to be one of them is not taken for it.
    if (rgb == (qRgb(255, 255, 255) & RGB_MASK) || rgb == (qRgb(0, 0, 0) & RGB_MASK))
        return std::nullopt;
    for (auto entry : entries()) {
        const QColor& known = source.*entry;
        if ((known.rgb() & RGB_MASK) != rgb || color.alpha() > known.alpha())
            continue;
        // Keep what withOpacity took away from the entry.
        const double opacity = known.alpha() == 0 ? 1.0 : color.alphaF() / known.alphaF();
        return withOpacity(target.*entry, opacity);
    }
    return std::nullopt;
}

QColor follow(const QColor& color)
{
    const ColorScheme now = Theme::shared().scheme();
    const ColorScheme other = now == ColorScheme::dark ? ColorScheme::light : ColorScheme::dark;
    return counterpart(color, other, now).value_or(color);
}

namespace {
const char* const kIconName = "voltaroKitIconName";
const char* const kIconSize = "voltaroKitIconSize";
const char* const kIconTint = "voltaroKitIconTint";
} // namespace

void setLabelIcon(QLabel* label, const QString& name, QSize size, const QColor& tint)
{
    label->setPixmap(IconRegistry::pixmap(name, size, tint, label->devicePixelRatioF()));
    label->setProperty(kIconName, name);
    label->setProperty(kIconSize, size);
    label->setProperty(kIconTint, tint);
}

void retintLabel(QLabel* label, const std::function<QColor(const QColor&)>& retint)
{
    const QString name = label->property(kIconName).toString();
    if (name.isEmpty())
        return;
    const QColor tint = label->property(kIconTint).value<QColor>();
    const QColor next = retint(tint);
    if (next != tint)
        setLabelIcon(label, name, label->property(kIconSize).toSize(), next);
}

} // namespace voltaro::SchemeColors
