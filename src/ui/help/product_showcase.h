#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace voltaro {

// Opens web addresses in the browser: whether one can be opened, and opening it with a report.
struct UrlOpener {
    std::function<bool(const QUrl&)> canOpen;
    std::function<void(const QUrl&, std::function<void(bool opened)>)> open;
};

// The control screen's product card: while the app runs without a dongle in sound-alert mode it
// shows the maker's dongles; otherwise a built-in placeholder banner (nothing is loaded or linked).
namespace ProductShowcase {

struct Tile {
    QString image; // the dongle model's icon
    QString colorName;
    QString title;
    QString subtitle;
    QString path; // on the maker's site
};

struct Sizes {
    double headerTitleFont;
    double mainAreaHeight;
    double tileSpacing;
    double tileIconBox;
    double tileIconCircle;
    double tileTitleFont;
    double tileSubtitleFont;
    double placeholderSymbolFont;
    double placeholderTitleFont;
    double placeholderSizeFont;
    QString placeholderSizeText;
};

// What the card reads of the running app.
struct EngineReading {
    bool running = false;
    int currentSelectedDevice = 0;
};

// No running engine, and the selected device's settings ask for a sound alarm at the target.
bool isSoundAlertMode(const std::optional<EngineReading>& engine, const std::vector<bool>& soundAlarmByDevice);
// Regular from 400 px of width, compact below.
Sizes sizesForWidth(double width);
std::vector<Tile> tiles();
// A click on a tile opens its page; elsewhere on the card, the product list (showcase only).
void openTile(const Tile& tile, const UrlOpener& opener);
void handleBannerTap(bool showcase, const UrlOpener& opener);
void openProductURL(const QString& address, const UrlOpener& opener);

} // namespace ProductShowcase

// The shop's built-in catalogue.
struct ShowcaseProduct {
    QString id;
    QString name;
    QString description;
    double price = 0;
    std::optional<double> originalPrice;
    QString imageName;
    std::vector<QString> keyFeatures;
    QString shopUrl;
};

namespace Shop {
const std::vector<ShowcaseProduct>& products();
QString priceText(double price); // "$39.99"
QString shopAddress();
QString visitText(); // "Visit voltaro.app"
// Opens the address when it parses; nothing otherwise.
void openAddress(const QString& address, const UrlOpener& opener);
} // namespace Shop

} // namespace voltaro
