/*
 * Holds the data and decisions behind the product tiles, the banner and the shop list, without
 * drawing anything. Addresses are made by appending a path to the site's base address, and they
 * are opened through the UrlOpener the caller passes in, so the code here never touches the
 * desktop itself. Tile and banner taps both end in openProductURL(), which logs each outcome,
 * while the shop's openAddress() works silently.
 */
#include "ui/help/product_showcase.h"

#include "common/site_address.h"
#include "platform/runtime/console.h"

namespace voltaro {

namespace ProductShowcase {

// A running engine rules this mode out whatever the alarm flags say. Otherwise the selected
// device's flag decides, and with no reading at all device 0 stands in. With flags {false, true},
// a stopped engine on device 1 gives true, and no reading gives false.
bool isSoundAlertMode(const std::optional<EngineReading>& engine, const std::vector<bool>& soundAlarmByDevice)
{
    if (engine && engine->running)
        return false;
    const int index = engine ? engine->currentSelectedDevice : 0;
    // The check is made on the signed index, before the cast, because a negative value would turn
    // into a huge one. An empty list also ends here, as index 0 is already past its end.
    if (index < 0 || index >= static_cast<int>(soundAlarmByDevice.size()))
        return false;
    return soundAlarmByDevice[static_cast<std::size_t>(index)];
}

// There are two fixed sets with no scaling between them: 400 takes the larger, 399.5 the smaller.
// The values are positional, so their order must match the fields of Sizes.
Sizes sizesForWidth(double width)
{
    if (width >= 400)
        return {16, 120, 12, 40, 46, 11, 9, 28, 14, 10, QStringLiteral("320×100 Placeholder")};
    return {14, 100, 8, 32, 38, 10, 8, 24, 12, 9, QStringLiteral("320×80 Placeholder")};
}

// Each path starts with a slash because openTile() joins it directly to the base address.
std::vector<Tile> tiles()
{
    return {
        {QStringLiteral("ffd1"), QStringLiteral("green"), QStringLiteral("Voltaro A"), QStringLiteral("Phones"),
            QStringLiteral("/product/voltaro-solo/")},
        {QStringLiteral("ffd3"), QStringLiteral("blue"), QStringLiteral("Voltaro C"), QStringLiteral("USB-C"),
            QStringLiteral("/product/voltaro-c-lite/")},
        {QStringLiteral("ffd6"), QStringLiteral("purple"), QStringLiteral("Notebooks"), QStringLiteral("Laptops"),
            QStringLiteral("/product/voltaro-for-notebooks/")},
    };
}

void openTile(const Tile& tile, const UrlOpener& opener)
{
    openProductURL(siteBaseURL() + tile.path, opener);
}

void handleBannerTap(bool showcase, const UrlOpener& opener)
{
    // Outside showcase mode the tap is only logged and the opener is not used.
    if (!showcase) {
        consoleLine(QStringLiteral("GoogleAdBannerView: Google Ad banner clicked"));
        return;
    }
    consoleLine(QStringLiteral("GoogleAdBannerView: Voltaro devices showcase clicked"));
    openProductURL(siteBaseURL() + QStringLiteral("/products/"), opener);
}

void openProductURL(const QString& address, const UrlOpener& opener)
{
    // Strict mode rejects malformed addresses instead of repairing them. A relative one such as
    // "/products/" still parses as valid, hence the separate test for a scheme.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        consoleLine(QStringLiteral("GoogleAdBannerView: Invalid URL - ") + address);
        return;
    }
    // A missing canOpen counts as a refusal; testing it first also matters because calling an
    // empty std::function throws.
    if (!opener.canOpen || !opener.canOpen(url)) {
        consoleLine(QStringLiteral("GoogleAdBannerView: Cannot open URL - ") + address);
        return;
    }
    consoleLine(QStringLiteral("GoogleAdBannerView: Opening product URL - ") + address);
    // The callback captures nothing, so an opener may call it after this function has returned.
    if (opener.open)
        opener.open(url, [](bool opened) {
            consoleLine(opened ? QStringLiteral("GoogleAdBannerView: Successfully opened product URL")
                               : QStringLiteral("GoogleAdBannerView: Failed to open product URL"));
        });
}

} // namespace ProductShowcase

namespace Shop {

// The list is built once, on the first call, and the reference stays valid for the rest of the
// program. The base address is therefore read only that one time for these entries, whereas
// shopAddress() reads it on each call.
const std::vector<ShowcaseProduct>& products()
{
    // This starts the query string, so it has to come last, after a path that has no query of its
    // own.
    static const QString referral = QStringLiteral("?utm_medium=referral&utm_source=ios_app");
    static const QString cable = QStringLiteral("Free 4\" Extension Cable");
    static const std::vector<ShowcaseProduct> catalogue {
        {QStringLiteral("voltaro-notebook"), QStringLiteral("Voltaro for Notebooks"),
            QStringLiteral(
                "Smart charging protection for your laptop and phone. Works with USB-C and MagSafe chargers, "
                "features up to 100W Power Delivery support, and includes a free 4-inch extension cable."),
            39.99, 59.99, QStringLiteral("ffd6"),
            {QStringLiteral("Power Delivery Support (100W)"), QStringLiteral("Works with USB-C & MagSafe"), cable,
                QStringLiteral("Bluetooth 4.0 Control")},
            siteBaseURL() + QStringLiteral("/product/voltaro-for-notebooks/") + referral},
        {QStringLiteral("voltaro-c-lite"), QStringLiteral("Voltaro C Lite"),
            QStringLiteral("Essential charging control for USB-C devices. Perfect for phones and smaller devices. "
                           "Simple, effective, and affordable with a free 4-inch extension cable."),
            27.00, std::nullopt, QStringLiteral("ffd4"),
            {QStringLiteral("USB-C Compatible (65W)"), QStringLiteral("Compact Design"), cable,
                QStringLiteral("Easy Setup")},
            siteBaseURL() + QStringLiteral("/product/voltaro-c-lite/") + referral},
        {QStringLiteral("voltaro-a-amber"), QStringLiteral("Voltaro A Amber Edition"),
            QStringLiteral("Premium charging solution with advanced temperature control and premium materials. "
                           "Compatible with all Lightning devices, from phones and tablets to earbuds."),
            28.00, 40.00, QStringLiteral("ffd5"),
            {QStringLiteral("Premium Amber Finish"), QStringLiteral("Advanced Temperature Control"),
                QStringLiteral("Lightning Compatible (30W)"), QStringLiteral("Extended Warranty")},
            siteBaseURL() + QStringLiteral("/product/voltaro-solo/") + referral},
    };
    return catalogue;
}

// Always two decimals with a point, whatever the user's locale: 27.0 becomes "$27.00".
QString priceText(double price)
{
    return QStringLiteral("$") + QString::number(price, 'f', 2);
}

QString shopAddress()
{
    return siteBaseURL() + QStringLiteral("/shop/?utm_medium=referral&utm_source=ios_app");
}

QString visitText()
{
    return QStringLiteral("Visit ") + siteHostName();
}

// An address that is malformed or has no scheme is dropped without a message, and the outcome of
// opening is discarded by the empty callback.
void openAddress(const QString& address, const UrlOpener& opener)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty() && opener.open)
        opener.open(url, [](bool) {});
}

} // namespace Shop

} // namespace voltaro
