/*
 * Turns symbol names into pixmaps drawn from SVG resources. A name is looked up in a fixed table,
 * its file is parsed once into a cached renderer, and the drawing is rendered at the asked size
 * and pixel ratio. Ordinary symbols are then reduced to a mask and filled with a colour or a
 * gradient, while artwork asked for through `pixmap` keeps its own colours. Renderers are cached
 * but finished pixmaps are not, so each request renders again. Names missing from the table are
 * collected for `unknownNames`.
 */
#include "ui/kit/icon_registry.h"

#include <QFile>
#include <QHash>
#include <QLabel>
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
    // Built on the first call and constant from then on. Several names may share one file, so code
    // that cares about the drawing must compare files, not names.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> t;
        // Each tab gets two names for one file: "tab_glyph_scan" and "tab_glyph_scan_selected"
        // both lead to "tab_scan". The drawing is the same for both, so only the tint can tell a
        // selected tab from the others.
        for (const char* tab : {"scan", "control", "hardware", "scheduler", "settings", "help"}) {
            const QString base = QStringLiteral("tab_glyph_") + QLatin1String(tab);
            const QString file = QStringLiteral("tab_") + QLatin1String(tab);
            t.insert(base, file);
            t.insert(base + QStringLiteral("_selected"), file);
        }
        // The symbol name comes first, then the file's name without folder or extension, which
        // `resourcePath` adds: "cpu.fill" leads to ":/icons/cpu.svg". A file whose name starts
        // with "ffd" is treated as artwork and is not tinted by `pixmap`.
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
            {"checkmark.circle.fill", "checkmark_circle_fill"},
            {"circle", "circle"},
            {"largecircle.fill.circle", "largecircle_fill_circle"},
            {"arrow.clockwise", "arrow_clockwise"},
            {"arrow.clockwise.circle.fill", "arrow_clockwise"},
            {"link.circle.fill", "link_circle_fill"},
            {"xmark.circle", "xmark_circle"},
            {"xmark.circle.fill", "xmark_circle"},
            {"stop.circle.fill", "stop_circle_fill"},
            {"wifi.slash", "wifi_slash"},
            {"list.bullet.circle", "list_bullet_circle"},
            {"list.bullet.circle.fill", "list_bullet_circle"},
            {"magnifyingglass.circle.fill", "magnifyingglass"},
            {"trash", "trash_fill"},
            {"trash.fill", "trash_fill"},
            {"laptopcomputer", "laptopcomputer"},
            {"cart.fill", "cart_fill"},
            {"star.fill", "star_fill"},
            {"shield.fill", "shield_fill"},
            {"person.2.fill", "person_2_fill"},
            {"dot.radiowaves.left.and.right", "dot_radiowaves"},
            {"leaf", "leaf"},
            {"gift", "gift"},
            {"iphone", "phone"},
            {"thermometer", "thermometer_sun_fill"},
            {"clock", "timer"},
            {"voltaro-icon", "voltaro_logo"},
            {"voltaro-logo", "voltaro_logo"},
            {"ffd1", "ffd1"},
            {"ffd3", "ffd3"},
            {"ffd6", "ffd6"},
            {"ffd4", "ffd3"}, // the lighter USB-C model shares the USB-C artwork
            {"ffd5", "ffd1"}, // the special edition shares its model's artwork
            // The hardware limiter and scheduler screens.
            {"switch.2", "switch_2"},
            {"gearshape.2", "gearshape_2"},
            {"dial.min", "dial_min"},
            {"brain.head.profile", "brain_head_profile"},
            {"speedometer", "speedometer"},
            {"chart.bar.fill", "chart_bar_fill"},
            {"slider.horizontal.3", "slider_horizontal_3"},
            {"exclamationmark.triangle.fill", "exclamationmark_triangle_fill"},
            {"arrow.right", "arrow_right"},
            {"arrow.right.circle.fill", "arrow_right_circle_fill"},
            {"battery.0percent", "battery_0percent"},
            {"battery.25percent", "battery_25percent"},
            {"battery.50", "battery_50percent"},
            {"battery.50percent", "battery_50percent"},
            {"battery.75percent", "battery_75percent"},
            {"battery.100percent", "battery_100percent"},
            {"calendar.badge.clock", "calendar_badge_clock"},
            {"1.circle.fill", "one_circle_fill"},
            {"hand.point.up.left.fill", "hand_point_up_left_fill"},
            {"icloud.fill", "icloud_fill"},
            {"checkmark.icloud.fill", "checkmark_icloud_fill"},
            {"plus.circle.fill", "plus_circle_fill"},
            {"minus.circle.fill", "minus_circle_fill"},
            {"drop.fill", "drop_fill"},
            {"moon.fill", "moon_stars_fill"},
            {"bell.fill", "bell_badge_fill"},
            {"safari", "safari_fill"},
            {"clock.fill", "timer"},
            {"folder.fill", "doc_text_fill"},
            // The log files screen, the log viewer and the support form.
            {"doc.text", "doc_text"},
            {"doc.text.fill.rtl", "doc_text_fill_rtl"},
            {"square.and.arrow.up", "square_and_arrow_up"},
            {"arrow.down.to.line", "arrow_down_to_line"},
            {"exclamationmark.triangle", "exclamationmark_triangle"},
            {"paperplane", "paperplane"},
            {"paperplane.fill", "paperplane_fill"},
            // The control screen's popups and notices.
            {"thermometer.snowflake", "thermometer_snowflake"},
            {"app.badge.checkmark.fill", "app_badge_checkmark_fill"},
            {"info.circle.fill", "info_circle_fill"},
            {"bolt.slash.fill", "bolt_slash_fill"},
            {"lightbulb", "lightbulb"},
            {"lightbulb.fill", "lightbulb_fill"},
            {"pause.circle.fill", "pause_circle_fill"},
            {"hourglass", "hourglass"},
            {"car", "car"},
            {"car.fill", "car_fill"},
            {"play.fill", "play_fill"},
            {"checkmark", "checkmark"},
            {"powerplug", "powerplug"},
            {"powerplug.fill", "powerplug_fill"},
            {"bolt.horizontal.fill", "bolt_fill"},
            {"speaker.wave.3.fill", "speaker_wave_3_fill"},
            {"preferences-system-power-icon", "power"},
            {"bluetooth-icon", "bluetooth"},
            // The help, facts, product and fleet introduction screens, and their content files.
            {"envelope.fill", "envelope_fill"},
            {"arrow.up.right.circle.fill", "arrow_up_right_circle_fill"},
            {"chevron.up", "chevron_up"},
            {"chevron.down", "chevron_down"},
            {"arrow.left.circle.fill", "arrow_left_circle_fill"},
            {"chevron.up.circle.fill", "chevron_up_circle_fill"},
            {"hand.draw", "hand_draw"},
            {"globe", "globe"},
            {"target", "target"},
            {"rectangle.and.text.magnifyingglass", "rectangle_text_magnifyingglass"},
            {"play.circle.fill", "play_circle_fill"},
            {"lock.shield.fill", "lock_shield_fill"},
            {"wrench.and.screwdriver.fill", "wrench_screwdriver_fill"},
            {"sparkles", "sparkles"},
            {"archivebox.fill", "archivebox_fill"},
            {"arrow.triangle.2.circlepath", "arrow_triangle_circlepath"},
            {"exclamationmark.circle.fill", "exclamationmark_circle_fill"},
            {"questionmark.circle", "questionmark_circle_fill"},
            {"calendar", "calendar_badge_clock"},
            {"battery.0", "battery_0percent"},
            {"battery.75", "battery_75percent"},
            // The settings, secret settings and fleet screens.
            {"tortoise.fill", "tortoise_fill"},
            {"chart.bar.doc.horizontal", "chart_bar_doc_horizontal"},
            {"rotate.right.fill", "rotate_right_fill"},
            {"clock.arrow.circlepath", "clock_arrow_circlepath"},
            {"arrow.down.circle.fill", "arrow_down_circle_fill"},
            {"arrow.counterclockwise", "arrow_counterclockwise"},
            {"arrow.up.right.square", "arrow_up_right_square"},
            {"gearshape.2.fill", "gearshape_2"},
            {"gear.fill", "gear"},
            {"gear.circle.fill", "gear_circle_fill"},
            {"heart.fill", "heart_fill"},
            {"lock.fill", "lock_fill"},
            {"xmark.icloud.fill", "xmark_icloud_fill"},
            {"hand.raised.fill", "hand_raised_fill"},
            {"hand.tap.fill", "hand_tap_fill"},
            {"qrcode", "qrcode"},
            {"line.3.horizontal", "line_3_horizontal"},
            {"star.circle.fill", "star_circle_fill"},
            {"square.stack.3d.up.fill", "square_stack_3d_up_fill"},
            {"pause.fill", "pause_fill"},
            {"magnifyingglass.fill", "magnifyingglass"},
            {"phone.fill", "phone"},
            {"app.badge.fill", "app_badge_fill"},
        };
        // `insert` replaces an earlier entry of the same name, so if a name were listed twice the
        // later row would win without notice.
        for (const auto& [name, file] : symbols)
            t.insert(QLatin1String(name), QLatin1String(file));
        return t;
    }();
    return names;
}

// Names asked for but not in the table, each once, in the order they were first asked for.
// `releaseCaches` leaves this list alone.
QStringList& unknown()
{
    static QStringList names;
    return names;
}

// Keyed by resource path rather than by name, so "clock" and "timer" share one renderer. A null
// entry stands for a file that could not be loaded.
std::map<QString, std::unique_ptr<QSvgRenderer>>& renderers()
{
    static std::map<QString, std::unique_ptr<QSvgRenderer>> cache; // parsed once per file
    return cache;
}

// The cache owns the returned renderer, so the pointer must not be kept past `releaseCaches`; the
// callers here use it at once. Null means either an unknown name or a file that did not load, and
// only the first is noted in `unknown`.
QSvgRenderer* rendererFor(const QString& name)
{
    auto& cache = renderers();
    const QString path = IconRegistry::resourcePath(name);
    if (path.isEmpty()) {
        // An empty name is taken as no symbol at all, not as a mistake worth listing.
        if (!name.isEmpty() && !unknown().contains(name))
            unknown().append(name);
        return nullptr;
    }
    auto it = cache.find(path);
    if (it == cache.end()) {
        auto renderer = std::make_unique<QSvgRenderer>(path);
        // The failure is stored as null, so a bad file is not parsed again at every paint; it is
        // tried again only after `releaseCaches`.
        if (!renderer->isValid())
            renderer.reset();
        it = cache.emplace(path, std::move(renderer)).first;
    }
    return it->second.get();
}

// The drawing of `renderer` fitted into `size` (aspect kept, centred), unpainted pixels clear.
QImage render(QSvgRenderer& renderer, QSize size, qreal dpr)
{
    // The image is sized in device pixels: 18 by 18 at a ratio of 2 gives 36 by 36.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the drawing need not cover them all.
    image.fill(Qt::transparent);
    // Set before the painter is opened, so that everything drawn from here on, the callers' fills
    // included, is measured in logical pixels.
    image.setDevicePixelRatio(dpr);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QSizeF natural = renderer.defaultSize();
    // A drawing of 20 by 10 fitted into 18 by 18 becomes 18 by 9 and starts at x 0, y 4.5.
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
    // The grey level must be read from unpremultiplied colour. White at alpha 128 has grey 255
    // here and vanishes; premultiplied it would read as grey 128 and leave a faint trace.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = line[x];
            // Darkness becomes opacity. An opaque black pixel keeps 255, an opaque white one drops
            // to 0, and an opaque mid grey of 128 ends at 127, so smoothed edges between black and
            // white stay smooth.
            const int alpha = qAlpha(px) * (255 - qGray(px)) / 255;
            // The colour is dropped, because the callers' fill replaces it and needs only the
            // alpha.
            line[x] = qRgba(0, 0, 0, alpha);
        }
    }
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Looks only in the table and opens no file: a name can be known here and still give a null pixmap
// if its file does not load.
bool IconRegistry::has(const QString& name)
{
    return table().contains(name);
}

// An unknown name gives an empty string, which `rendererFor` takes as its sign to note the name.
QString IconRegistry::resourcePath(const QString& name)
{
    const auto it = table().find(name);
    return it == table().end() ? QString() : QStringLiteral(":/icons/") + *it + QStringLiteral(".svg");
}

// Holds what `pixmap` and `gradientPixmap` were asked for in vain; calls to `has` or
// `resourcePath` add nothing.
QStringList IconRegistry::unknownNames()
{
    return unknown();
}

bool IconRegistry::isArtwork(const QString& name)
{
    // Decided by the file, so aliases agree: "voltaro-icon" counts through "voltaro_logo" and
    // "ffd4" through "ffd3". An unknown name gives an empty file name and is not artwork.
    const QString file = table().value(name);
    return file == QLatin1String("voltaro_logo") || file.startsWith(QLatin1String("ffd"));
}

QPixmap IconRegistry::pixmap(const QString& name, QSize size, const QColor& tint, qreal devicePixelRatio)
{
    // The lookup comes before the size check, so an unknown name is noted even when the size is
    // empty.
    QSvgRenderer* renderer = rendererFor(name);
    if (!renderer || size.isEmpty())
        return {};
    QImage image = render(*renderer, size, devicePixelRatio);
    if (!isArtwork(name)) {
        knockOutWhite(image);
        QPainter p(&image);
        // SourceIn puts the tint where the mask is opaque and scales it by the mask's alpha. A
        // tint's own opacity counts too: at 0.3 over a half covered pixel, about 0.15 remains.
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
    // There is no artwork check here, so artwork also loses its colours and becomes a mask for the
    // gradient.
    knockOutWhite(image);
    // Runs from the top left to the bottom right of the whole box, not of the fitted drawing, so a
    // wide symbol in a square box may not reach the end colours.
    QLinearGradient gradient(QPointF(0, 0), QPointF(size.width(), size.height()));
    // The colours are spread evenly: three of them land at 0, 0.5 and 1. A single colour is placed
    // at 0, which avoids dividing zero by zero, and fills the whole symbol.
    for (std::size_t i = 0; i < colors.size(); ++i)
        gradient.setColorAt(colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1), colors[i]);
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), gradient);
    return QPixmap::fromImage(image);
}

void IconRegistry::releaseCaches()
{
    // Destroys every renderer, which makes pointers from `rendererFor` invalid. Pixmaps already
    // handed out hold their own pixels and are unaffected, and the next request parses its file
    // again.
    renderers().clear();
}

} // namespace voltaro
