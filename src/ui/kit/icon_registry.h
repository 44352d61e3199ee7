#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

namespace voltaro {

// Maps the symbol and asset names the screens use ("gear", "battery.100.bolt", "tab_glyph_scan",
// "ffd6", ...) to our own SVG files in the resources, and draws them at any size: one-colour
// symbols tinted with a colour or a gradient, artwork as drawn. An unknown name draws nothing.
class IconRegistry {
public:
    static bool has(const QString& name);
    // The resource path of `name`, empty when unknown.
    static QString resourcePath(const QString& name);
    // Whether `name` is artwork (drawn in its own colours) rather than a one-colour symbol.
    static bool isArtwork(const QString& name);

    // `name` fitted into `size` (aspect kept), tinted with `tint` unless it is artwork. A null
    // pixmap for an unknown name.
    static QPixmap pixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio = 1.0);
    // The names asked for that no file draws, each once, in the order first asked: a screen that
    // names a symbol we have not drawn yet (`make screenshots` lists them).
    static QStringList unknownNames();

    // Lets go of the parsed drawings, once no window shows them (they are parsed again when needed).
    static void releaseCaches();
    // A symbol filled with a top-leading to bottom-trailing gradient of `colors`.
    static QPixmap gradientPixmap(
        const QString& name, QSize size, const std::vector<QColor>& colors, qreal devicePixelRatio = 1.0);
};

} // namespace voltaro
