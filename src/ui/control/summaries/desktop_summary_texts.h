#pragma once

#include "common/settings_struct.h"
#include "fleet/fleet_summary.h"
#include "platform/runtime/date.h"
#include "scheduler/scheduler_records.h"

#include <QString>
#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

// The state lines of the two desktop summary rows (fleet link, schedule).
namespace DesktopSummary {

// "Not linked · Open Fleet", "Linked · Open dashboard" or "3 devices · 1 charging · 2 offline".
QString fleetDetailText(bool isLinked, const std::optional<FleetSummary::Counts>& counts);

// Whether the status still describes the live link: same dongle, same link, same engine, nothing
// reconnecting.
struct LiveLink {
    bool handshakePending = false;
    bool isReconnecting = false;
    bool peripheralConnected = false; // a current peripheral, connected, no connect or intended disconnect running
    std::optional<QUuid> peripheralID;
    std::uint64_t connectionGeneration = 0;
    std::optional<std::uint64_t> engineSerial; // the current engine, none without one
};

// "Waiting 5m", "Waiting 1h 5m", the phase's words, or "Enabled" when the status is not live.
QString liveStatusText(const std::optional<SchedulerSummaryStatus>& status, const std::optional<QUuid>& deviceAddress,
    const LiveLink& link, Date now);

// The whole schedule line for the record (none: "Schedule unavailable"), e.g.
// "Enabled · Tue 07:30 · 90%" or "Paused · No upcoming schedule".
QString schedulerDetailText(const std::optional<SettingsStruct>& record, const QString& liveStatus, Date now);

// The next active schedule entry from `now` on, within eight days (so the same weekday a week
// later counts), with its top-up level.
struct NextTopUp {
    Date at;
    int topupLevel = 0;
};
std::optional<NextTopUp> nextTopUp(const SettingsStruct& record, Date now);

} // namespace DesktopSummary

// When the fleet card refreshes the fleet summary. Focus changes on the desktop at every window
// switch, so the "became active" refresh runs at most once a minute; a forced refresh stays forced.
class FleetRefreshPolicy {
public:
    static constexpr double activationInterval = 60.0;

    // What to call for each event: none, or refresh(force).
    std::optional<bool> onShown(bool isLinked) const;
    std::optional<bool> onLinkChanged() const;
    std::optional<bool> onWillEnterForeground(bool isLinked) const;
    std::optional<bool> onBecameActive(bool isLinked, double uptime);
    std::optional<bool> onTimer(bool isLinked) const;

private:
    std::optional<double> lastActivationRefresh_;
};

} // namespace voltaro
