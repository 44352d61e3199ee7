/*
 * Translates between the colour names in content files and ContentColor by scanning one table in
 * both directions, so a row added there serves reading and writing alike.
 */
#include "ui/help/content_color.h"

#include <array>
#include <utility>

namespace voltaro {

namespace {

// Names must be lower case, because helpColor() lowers its input before comparing. The size must
// equal the number of rows: a larger one would add entries with a null name.
constexpr std::array<std::pair<const char*, ContentColor>, 13> kNames {{
    {"green", ContentColor::green},
    {"mint", ContentColor::mint},
    {"blue", ContentColor::blue},
    {"cyan", ContentColor::cyan},
    {"orange", ContentColor::orange},
    {"yellow", ContentColor::yellow},
    {"red", ContentColor::red},
    {"purple", ContentColor::purple},
    {"indigo", ContentColor::indigo},
    {"pink", ContentColor::pink},
    {"gray", ContentColor::gray},
    {"secondary", ContentColor::secondary},
    {"teal", ContentColor::teal},
}};

} // namespace

ContentColor helpColor(const QString& name)
{
    const QString lower = name.toLower();
    for (const auto& [text, color] : kNames)
        if (lower == QLatin1String(text))
            return color;
    return ContentColor::blue;
}

ContentColor factColor(const QString& name)
{
    // "Secondary" is recognised first and then replaced, so it ends as blue just like an unknown
    // name.
    const ContentColor color = helpColor(name);
    return color == ContentColor::secondary ? ContentColor::blue : color;
}

QString contentColorName(ContentColor color)
{
    for (const auto& [text, c] : kNames)
        if (c == color)
            return QString::fromLatin1(text);
    return QStringLiteral("blue");
}

} // namespace voltaro
