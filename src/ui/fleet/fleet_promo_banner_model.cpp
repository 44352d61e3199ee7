/*
 * Decides which fleet card is shown and what its counts say. The link state and the promotion test
 * are read afresh on every mode() call, while the collapse state and this banner's dismissal are
 * held in members, and changes to either are also written to the user defaults.
 */
#include "ui/fleet/fleet_promo_banner_model.h"

#include "fleet/fleet_session.h"
#include "fleet/fleet_summary.h"
#include "platform/storage/user_defaults.h"

#include <vector>

namespace voltaro {

FleetPromoBannerModel::FleetPromoBannerModel(bool persistent)
    : persistent_(persistent)
    , collapsed_(UserDefaults::standard().boolForKey(collapsedKey))
{
}

// Being linked wins over the promotion, but only in a persistent banner; any other goes on to the
// promotion test even when linked.
FleetPromoBannerModel::Mode FleetPromoBannerModel::mode() const
{
    if (persistent_ && FleetLinkState::shared().isLinked.get())
        return Mode::status;
    if (!dismissedHere_ && FleetSession::shouldShowPromo())
        return Mode::promotion;
    return Mode::none;
}

void FleetPromoBannerModel::dismiss()
{
    UserDefaults::standard().set(FleetSession::kPromoDismissedKey, true);
    // Keeps the promotion hidden in this banner whatever shouldShowPromo() answers later.
    dismissedHere_ = true;
}

void FleetPromoBannerModel::toggleCollapsed()
{
    collapsed_ = !collapsed_;
    UserDefaults::standard().set(collapsedKey, collapsed_);
}

void FleetPromoBannerModel::cardClicked()
{
    if (!collapsed_)
        return;
    collapsed_ = false;
    UserDefaults::standard().set(collapsedKey, false);
}

// The labels come out as total, charging, offline, paused, which is not the parameter order. A
// total below 1 gives none, and zero counts are skipped: (5, 2, 1, 0) gives "5 devices", "2" and
// "1", the last being paused.
std::vector<FleetPromoBannerModel::Label> FleetPromoBannerModel::countLabels(
    int total, int charging, int paused, int unavailable)
{
    std::vector<Label> labels;
    if (total < 1)
        return labels;
    const QString devices
        = total == 1 ? QStringLiteral("1 device") : QString::number(total) + QStringLiteral(" devices");
    labels.push_back({devices, devices + QStringLiteral(" on your fleet"), QStringLiteral("devices")});
    if (charging >= 1)
        labels.push_back({QString::number(charging), QString::number(charging) + QStringLiteral(" charging"),
            QStringLiteral("charging")});
    if (unavailable >= 1)
        labels.push_back({QString::number(unavailable),
            QString::number(unavailable) + QStringLiteral(" offline or no Voltaro link"), QStringLiteral("offline")});
    if (paused >= 1)
        labels.push_back({QString::number(paused), QString::number(paused) + QStringLiteral(" not charging"),
            QStringLiteral("paused")});
    return labels;
}

} // namespace voltaro
