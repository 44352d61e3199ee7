/*
 * Holds the rules of the fleet introduction apart from its widgets: whether it is due, which
 * features it lists, and how an answer is stored under shownKey, which shouldShow() reads at a
 * later start.
 */
#include "ui/help/fleet_intro_splash_model.h"

#include "common/site_address.h"
#include "platform/storage/user_defaults.h"

namespace voltaro::FleetIntroSplash {

bool shouldShow(bool fleetLinkStored, const UserDefaults& defaults)
{
    // A stored link or a dismissed promotion is enough to suppress the introduction, even if it
    // was never shown.
    const bool promotionDue = !fleetLinkStored && !defaults.boolForKey(promoDismissedKey);
    return promotionDue && !defaults.boolForKey(shownKey);
}

std::vector<FeatureRow> featureRows()
{
    return {
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("Set charge limits remotely")},
        {QStringLiteral("battery.100.bolt"), QStringLiteral("See battery and charging status live")},
        {QStringLiteral("globe"),
            QStringLiteral("Manage your whole fleet from ") + siteHostName() + QStringLiteral("/fleet")},
    };
}

void getStarted(UserDefaults& defaults, const std::function<void()>& onGetStarted)
{
    // Storing comes first, so the answer is kept whatever the callback does. An empty callback is
    // skipped.
    defaults.set(shownKey, true);
    if (onGetStarted)
        onGetStarted();
}

void maybeLater(UserDefaults& defaults, const std::function<void()>& onDismiss)
{
    defaults.set(shownKey, true);
    if (onDismiss)
        onDismiss();
}

} // namespace voltaro::FleetIntroSplash
