/*
 * Supplies the fixed list of cards, decides whether a card's product address can be opened, and
 * turns the size of the available area into the screen's measures. Most measures first ask band()
 * for a size class, then take a share of the width or height, usually with a cap. Nothing is
 * cached, so changing the width or height shows in the next call.
 */
#include "ui/shell/feature_cards.h"

#include <QUrl>
#include <algorithm>

namespace voltaro {

namespace {
// The maker's web shop; the paths are fixed.
const QString kShop = QStringLiteral("https://shop.voltaro.app");
} // namespace

std::optional<QString> FeatureCard::viewProductURL() const
{
    if (!isProduct || !productURL)
        return std::nullopt;
    // Strict parsing makes a malformed address invalid, where QUrl's default mode would try to
    // repair it.
    const QUrl url(*productURL, QUrl::StrictMode);
    // QUrl gives the scheme in lower case, so "HTTPS" passes too. A bare path such as "/product/x"
    // has no scheme and is refused.
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty())
        return std::nullopt;
    return *productURL;
}

const std::vector<FeatureCard>& featureCards()
{
    // Built on the first call and kept until the program ends, so references to the cards stay
    // valid. Values are matched to FeatureCard's fields by position, and the first three have the
    // same type: swapping them still compiles but shows the wrong kind of icon.
    static const std::vector<FeatureCard> cards {
        {std::nullopt, QStringLiteral("battery.100.bolt"), std::nullopt, QStringLiteral("Advanced Charging Protection"),
            QStringLiteral("Pause at your target level and resume when the battery drops by the amount you set."),
            QStringLiteral("blue"), std::nullopt, false},
        {std::nullopt, QStringLiteral("thermometer.sun.fill"), std::nullopt,
            QStringLiteral("Overtemperature Protection"),
            QStringLiteral("Pause charging when the battery gets too warm and resume when it cools down."),
            QStringLiteral("red"), std::nullopt, false},
        {std::nullopt, QStringLiteral("moon.stars.fill"), std::nullopt, QStringLiteral("Smart Scheduling"),
            QStringLiteral("Set a target time and battery level so charging finishes when you need it."),
            QStringLiteral("indigo"), std::nullopt, false},
        {std::nullopt, QStringLiteral("bell.badge.fill"), std::nullopt, QStringLiteral("Sound Alarm Protection"),
            QStringLiteral("An alarm can remind you to unplug at your target battery level when charging "
                           "without a Voltaro."),
            QStringLiteral("orange"), std::nullopt, false},
        {std::nullopt, std::nullopt, QStringLiteral("ffd3"), QStringLiteral("Voltaro C Lite"),
            QStringLiteral("Gentle charging up to 10 W for USB-C phones and tablets."), QStringLiteral("green"),
            kShop + QStringLiteral("/product/voltaro-c-lite/"), true},
        {std::nullopt, std::nullopt, QStringLiteral("ffd6"), QStringLiteral("Voltaro for Notebooks"),
            QStringLiteral("USB-C Power Delivery up to 100 W for compatible laptops and phones."),
            QStringLiteral("purple"), kShop + QStringLiteral("/product/voltaro-for-notebooks/"), true},
        {std::nullopt, std::nullopt, QStringLiteral("ffd1"), QStringLiteral("Voltaro A Amber Edition"),
            QStringLiteral("Smart charging for phones and tablets using a USB-A charger."), QStringLiteral("yellow"),
            kShop + QStringLiteral("/product/voltaro-solo/"), true},
    };
    return cards;
}

ResponsiveSize::Band ResponsiveSize::band() const
{
    // Tested first because width alone can make a screen large: 1280 by 600 is large, not small.
    // Otherwise 699 high is small, 700 to 850 medium, and above that tall up to 1100.
    if (isLargeScreen())
        return Band::large;
    if (screenHeight < 700)
        return Band::small;
    if (screenHeight <= 850)
        return Band::medium;
    return Band::tall;
}

// The share changes with the band, so spacing jumps at its edges: about 10.5 at a height of 699,
// but 17.5 at 700. There is no cap.
double ResponsiveSize::spacing() const
{
    const double h = screenHeight;
    switch (band()) {
    case Band::large:
        return 0.035 * h;
    case Band::small:
        return 0.015 * h;
    case Band::medium:
        return 0.025 * h;
    case Band::tall:
        return 0.03 * h;
    }
    return 0;
}

// In the small band a width of 320 gives 16, and the cap of 18 applies from 360 upwards.
double ResponsiveSize::titleFontSize() const
{
    const double w = screenWidth;
    switch (band()) {
    case Band::large:
        return std::min(0.08 * w, 40.0);
    case Band::small:
        return std::min(0.05 * w, 18.0);
    case Band::medium:
        return std::min(0.07 * w, 28.0);
    case Band::tall:
        return std::min(0.075 * w, 32.0);
    }
    return 0;
}

// In each band the share is 0.01 and the cap 4 above those of titleFontSize, which keeps this text
// larger than a title at the same width.
double ResponsiveSize::heroFontSize() const
{
    const double w = screenWidth;
    switch (band()) {
    case Band::large:
        return std::min(0.09 * w, 44.0);
    case Band::small:
        return std::min(0.06 * w, 22.0);
    case Band::medium:
        return std::min(0.08 * w, 32.0);
    case Band::tall:
        return std::min(0.085 * w, 36.0);
    }
    return 0;
}

// The caps of 60 and 120 lie just beyond their bands: a small screen stays under 56 and a medium
// one reaches 119 at most.
double ResponsiveSize::logoSize() const
{
    const double h = screenHeight;
    switch (band()) {
    case Band::large:
        return std::min(0.16 * h, 180.0);
    case Band::small:
        return std::min(0.08 * h, 60.0);
    case Band::medium:
        return std::min(0.14 * h, 120.0);
    case Band::tall:
        return std::min(0.15 * h, 140.0);
    }
    return 0;
}

// A tall screen gets 340 at every height, since 0.40 of anything above 850 exceeds the cap.
double ResponsiveSize::cardHeight() const
{
    const double h = screenHeight;
    switch (band()) {
    case Band::large:
        return std::min(0.42 * h, 400.0);
    case Band::small:
        return std::min(0.28 * h, 220.0);
    case Band::medium:
        return std::min(0.38 * h, 320.0);
    case Band::tall:
        return std::min(0.40 * h, 340.0);
    }
    return 0;
}

// A floor rather than a cap: 20 up to a width of 400, then growing without limit, such as 64 at
// 1280.
double ResponsiveSize::horizontalPadding() const
{
    return std::max(0.05 * screenWidth, 20.0);
}

// Reaches its cap at a width of 400; at 320 it is 80.
double ResponsiveSize::iconSize() const
{
    return std::min(0.25 * screenWidth, 100.0);
}

} // namespace voltaro
