#pragma once

#include "common/desktop_charging_card_state.h"
#include "common/power_state.h"
#include "common/usb_power_reading.h"
#include "platform/runtime/date.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace voltaro {

class ControlEngine;

// The desktop charging card (is the laptop powered, charging, waiting, in buffered discharge?), the
// per-connection telemetry, output and low-power reports behind it, and the fleet-stop status that
// takes precedence over the regular status text.
class DesktopChargingCard {
public:
    static constexpr double kMaterialWatts = 5.0;
    static constexpr double kStayMaterialWatts = 3.0;

    static void updateDesktopChargingCard(ControlEngine& engine, const std::optional<QString>& payload);
    static DesktopChargingCardState::Presentation desktopChargingPresentation(ControlEngine& engine, PowerState state);
    static void refreshDesktopChargingStatusIfNeeded(ControlEngine& engine);
    static void resetDesktopChargingCardState(ControlEngine& engine, bool full);
    static void recordFleetPowerSample(ControlEngine& engine, const std::optional<QString>& payload);
    static std::optional<USBPowerReading> currentFleetPowerSample(ControlEngine& engine, Date now);
    static void noteOutputGateReport(ControlEngine& engine, std::optional<bool> outputOn);
    static void noteFleetLowPowerReport(ControlEngine& engine, std::int64_t pdLevel);
    static bool isFleetStopActive(ControlEngine& engine);
    static std::optional<bool> fleetStopConfirmedState(ControlEngine& engine);
    static bool presentFleetStopStatusIfNeeded(ControlEngine& engine);
    static void refreshFleetStopStatusIfNeeded(ControlEngine& engine);
};

} // namespace voltaro
