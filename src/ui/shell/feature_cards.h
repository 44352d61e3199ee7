#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace voltaro {

// One page of the first-launch screen: a feature of the application or one of the dongle models.
struct FeatureCard {
    std::optional<QString> icon; // a text glyph
    std::optional<QString> systemIcon; // a symbol name
    std::optional<QString> productImage; // an artwork name
    QString title;
    QString description;
    QString accent; // a palette colour name
    std::optional<QString> productURL;
    bool isProduct = false;

    // The product page's address, when the card has a button and the address is a web address.
    std::optional<QString> viewProductURL() const;
};

// The seven cards in order: four features, three dongle models.
const std::vector<FeatureCard>& featureCards();

// Every measure of the first-launch screen, from the area it is given.
struct ResponsiveSize {
    double screenHeight = 0;
    double screenWidth = 0;
    double safeAreaTop = 0;
    double safeAreaBottom = 0;

    enum class Band { large, small, medium, tall };
    Band band() const;
    bool isLargeScreen() const { return screenHeight > 1100 || screenWidth > 1000; }

    double spacing() const;
    double titleFontSize() const;
    double heroFontSize() const;
    double logoSize() const;
    double cardHeight() const;
    double horizontalPadding() const;
    double iconSize() const;
};

} // namespace voltaro
