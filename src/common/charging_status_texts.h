#pragma once

#include <QString>
#include <optional>

// Status texts that the engine publishes under "chargingStatusText" and that screens match by
// wording.
namespace voltaro::ChargingStatusTexts {

inline const QString key = QStringLiteral("chargingStatusText");
inline const QString fleetStopConfirmed = QStringLiteral("Charging stopped by Fleet");
inline const QString fleetStopPendingTitle = QStringLiteral("Stopping charging via Fleet");
inline const QString fleetStopPending = fleetStopPendingTitle + QStringLiteral("\nWaiting for the charging pause");
// Followed by "\n<watts> W from Voltaro · Target <limit>%".
inline const QString poweringLaptop = QStringLiteral("Powering laptop");
inline const QString bufferedDischarge = QStringLiteral("Buffered discharge");
inline const QString batteryUnavailableTitle = QStringLiteral("Battery unavailable");
inline const QString batteryUnavailable
    = batteryUnavailableTitle + QStringLiteral("\nWaiting for a valid battery reading");
// Followed by "→<limit>%)" or "→<limit>% by HH:mm)".
inline const QString chargingOpen = QStringLiteral("Charging (");
// Followed by "\nTarget <limit>%".
inline const QString waitingForCharging = QStringLiteral("Waiting for charging");
// Followed by "\n" and the reason of the pause.
inline const QString paused = QStringLiteral("Paused");
// The status card's title of the text that begins with poweringLaptop.
inline const QString poweringLaptopTitle = poweringLaptop;

// While the manual switch holds the output, by its position (none: not confirmed yet): the status
// card's title and detail, which `voltaro ctl status` says too.
inline QString manualSwitchTitle(std::optional<bool> powerOn)
{
    return QStringLiteral("Manual Switch: ")
        + (powerOn ? (*powerOn ? QStringLiteral("Power ON") : QStringLiteral("Power OFF"))
                   : QStringLiteral("Power Unknown"));
}
inline QString manualSwitchDetail(std::optional<bool> powerOn)
{
    return QStringLiteral("Charge limiting disabled - ")
        + (powerOn ? (*powerOn ? QStringLiteral("charging continuously") : QStringLiteral("power manually turned off"))
                   : QStringLiteral("power state not confirmed"));
}
// The switch at OFF while the battery floor keeps the output on: `floor` is the floor's own wording
// ("battery floor 5%: power kept on until 10%").
inline QString manualSwitchFloorDetail(const QString& floor)
{
    return QStringLiteral("Charge limiting disabled - ") + floor;
}

} // namespace voltaro::ChargingStatusTexts
