#include "ui/kit/icon_registry.h"

#include <QFile>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <map>
#include <memory>

namespace voltaro {

namespace {

// Symbol names of the screens, and the file that draws each.
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> t;
        for (const char* tab : {"scan", "control", "hardware", "scheduler", "settings", "help"}) {
            const QString base = QStringLiteral("tab_glyph_") + QLatin1String(tab);
            const QString file = QStringLiteral("tab_") + QLatin1String(tab);
            t.insert(base, file);
            t.insert(base + QStringLiteral("_selected"), file);
        }
        const std::pair<const char*, const char*> symbols[] = {
            {"magnifyingglass", "magnifyingglass"},
            {"timer", "timer"},
            {"questionmark.circle.fill", "questionmark_circle_fill"},
            {"battery.100", "battery_100"},
            {"battery.100.bolt", "battery_100_bolt"},
            {"cpu", "cpu"},
            {"cpu.fill", "cpu"},
            {"face.smiling.fill", "face_smiling_fill"},
            {"gear", "gear"},
            {"doc.text.fill", "doc_text_fill"},
            {"chevron.left", "chevron_left"},
            {"chevron.right", "chevron_right"},
            {"chevron.left.circle.fill", "chevron_left_circle_fill"},
            {"chevron.right.circle.fill", "chevron_right_circle_fill"},
            {"exclamationmark.shield.fill", "exclamationmark_shield_fill"},
            {"antenna.radiowaves.left.and.right.slash", "antenna_slash"},
            {"antenna.radiowaves.left.and.right", "antenna"},
            {"xmark.octagon.fill", "xmark_octagon_fill"},
            {"thermometer.sun.fill", "thermometer_sun_fill"},
            {"moon.stars.fill", "moon_stars_fill"},
            {"bell.badge.fill", "bell_badge_fill"},
            {"safari.fill", "safari_fill"},
            {"checkmark.square.fill", "checkmark_square_fill"},
            {"square", "square"},
            {"xmark", "xmark"},
            {"bolt.fill", "bolt_fill"},
            {"power", "power"},
            {"info.circle", "info_circle"},
            {"voltaro-icon", "voltaro_logo"},
            {"voltaro-logo", "voltaro_logo"},
            {"ffd1", "ffd1"},
            {"ffd3", "ffd3"},
            {"ffd6", "ffd6"},
        };
        for (const auto& [name, file] : symbols)
            t.insert(QLatin1String(name), QLatin1String(file));
        return t;
    }();
    return names;
}

QSvgRenderer* rendererFor(const QString& name)
{
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache; // parsed once per file
    const QString path = IconRegistry::resourcePath(name);
    if (path.isEmpty())
        return nullptr;
    auto it = cache.find(path);
    if (it == cache.end()) {
        auto renderer = std::make_unique<QSvgRenderer>(path);
        if (!renderer->isValid())
            renderer.reset();
        it = cache.emplace(path, std::move(renderer)).first;
    }
    return it->second.get();
}

// The drawing of `renderer` fitted into `size` (aspect kept, centred), unpainted pixels clear.
QImage render(QSvgRenderer& renderer, QSize size, qreal dpr)
{
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QSizeF natural = renderer.defaultSize();
    natural.scale(QSizeF(size), Qt::KeepAspectRatio);
    const QRectF target((size.width() - natural.width()) / 2.0, (size.height() - natural.height()) / 2.0,
        natural.width(), natural.height());
    renderer.render(&p, target);
    return image;
}

// Symbols are drawn black with white details (the needle of a compass, the mark in a circle): the
// white parts become holes, so that a tinted symbol keeps its details.
void knockOutWhite(QImage& image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            const int alpha = qAlpha(px) * (255 - qGray(px)) / 255;
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

bool IconRegistry::has(const QString& name)
{
    return table().contains(name);
}

QString IconRegistry::resourcePath(const QString& name)
{
    const auto it = table().find(name);
    return it == table().end() ? QString() : QStringLiteral(":/icons/") + *it + QStringLiteral(".svg");
}

bool IconRegistry::isArtwork(const QString& name)
{
    const QString file = table().value(name);
    return file == QLatin1String("voltaro_logo") || file.startsWith(QLatin1String("ffd"));
}

QPixmap IconRegistry::pixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio)
{
    QSvgRenderer* renderer = rendererFor(name);
    if (!renderer || size.isEmpty())
        return {};
    QImage image = render(*renderer, size, devicePixelRatio);
    if (!isArtwork(name)) {
        knockOutWhite(image);
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
    }
    return QPixmap::fromImage(image);
}

QPixmap IconRegistry::gradientPixmap(
    const QString& name, QSize size, const std::vector<QColor>& colors, qreal devicePixelRatio)
{
    QSvgRenderer* renderer = rendererFor(name);
    if (!renderer || size.isEmpty() || colors.empty())
        return {};
    QImage image = render(*renderer, size, devicePixelRatio);
    knockOutWhite(image);
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    for (std::size_t i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), gradient);
    return QPixmap::fromImage(image);
}

} // namespace voltaro
