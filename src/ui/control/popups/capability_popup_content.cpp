/*
 * Fills in the wording of the unsupported-feature popup, one variant per feature, and forms the
 * shop link from the site's base address. Nothing is kept between calls, so each result belongs to
 * its caller.
 */
#include "ui/control/popups/capability_popup_content.h"

#include "common/site_address.h"

namespace voltaro {

CapabilityPopupContent CapabilityPopupContent::forFeature(Feature feature)
{
    CapabilityPopupContent c;
    // Any feature other than the limiter takes the power monitoring texts.
    const bool limiter = feature == Feature::hardwareLimiter;
    c.headerTitle
        = limiter ? QStringLiteral("Hardware Limiter Not Available") : QStringLiteral("Power Monitoring Not Available");
    // Works on a copy, so headerTitle keeps its own ending: "Hardware Limiter Not Available" gives
    // "Hardware Limiter Not Supported". If the header's ending changes, the replacement finds
    // nothing and both titles read the same.
    c.largeTitle = QString(c.headerTitle).replace(QStringLiteral(" Not Available"), QStringLiteral(" Not Supported"));
    c.explanation = limiter
        ? QStringLiteral("This feature is only available on newer Voltaro devices with hardware limiter capability.")
        : QStringLiteral("This feature is only available on newer Voltaro devices with current sensor capability.");
    c.featureSymbol = limiter ? QStringLiteral("switch.2") : QStringLiteral("bolt.slash.fill");
    c.question = QStringLiteral("Want ")
        + (limiter ? QStringLiteral("hardware limiting") : QStringLiteral("power monitoring")) + QLatin1Char('?');
    c.upgradeNote = limiter ? QStringLiteral("Upgrade to get hardware-based charge limiting, persistent charging "
                                             "control, and advanced power management features.")
                            : QStringLiteral("Upgrade to get real-time power monitoring, voltage & current readings, "
                                             "and advanced power management features.");
    c.models = {{QStringLiteral("Voltaro A Amber Edition"), true}, {QStringLiteral("Voltaro C Lite and newer"), true}};
    // Added before the unsupported row, which therefore stays last: four rows for the limiter,
    // three for power monitoring.
    if (limiter)
        c.models.push_back({QStringLiteral("Voltaro A Lite"), true});
    c.models.push_back({QStringLiteral("Older Voltaro models"), false});
    return c;
}

QUrl CapabilityPopupContent::shopURL()
{
    return QUrl(siteBaseURL() + QStringLiteral("/voltaro-shop"));
}

} // namespace voltaro
