#pragma once

#include "ui/kit/palette.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class QLabel;

namespace voltaro {

// Colours that a widget was given under one scheme, carried over to the other: widgets that keep
// a colour (a tint, a style sheet, a tinted symbol) follow a live switch between light and dark.
namespace SchemeColors {

// `color` as the scheme `to` draws it, when `color` is an entry of the scheme `from` (or such an
// entry at a lower opacity, as withOpacity makes it); none for any other colour, and for white and
// black, which the screens also use as themselves.
std::optional<QColor> counterpart(const QColor& color, ColorScheme from, ColorScheme to);
// A colour read from either palette, as the scheme shown now draws it.
QColor follow(const QColor& color);

// Shows the tinted symbol in `label` and remembers what it drew, so that retintLabel can draw it
// again in another colour (the theme does on a switch between light and dark).
void setLabelIcon(QLabel* label, const QString& name, QSize size, const QColor& tint);
// Draws a label's symbol of setLabelIcon again with `retint` of its tint; others are left alone.
void retintLabel(QLabel* label, const std::function<QColor(const QColor&)>& retint);

} // namespace SchemeColors

} // namespace voltaro
