#pragma once

#include <QString>

namespace voltaro {

// The standard colours that content files name; the widgets map each to a palette colour.
enum class ContentColor { green, mint, blue, cyan, orange, yellow, red, purple, indigo, pink, gray, secondary, teal };

// A colour name of the help files, in any letter case; an unknown name (grey too) gives blue.
ContentColor helpColor(const QString& name);
// The same for facts, whose table has no "secondary".
ContentColor factColor(const QString& name);
QString contentColorName(ContentColor color);

} // namespace voltaro
