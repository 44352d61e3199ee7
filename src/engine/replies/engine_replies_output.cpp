/*
 * Applies the dongle's PIO2, TMON, PWMT and PDMO replies to the engine's state. The PIO2 handler
 * informs the cut arming and the shared services for any dongle, then keeps output state for a
 * laptop dongle only. TMON and PWMT pass their number to the laptop failsafe record, after which
 * PWMT may trigger a charge action. The PDMO handler stores the reported state, and only a change
 * to 1 or 2 goes on to weigh battery level, charge target and the last command to decide whether
 * the shared services should watch for power.
 */
#include "common/settings_store.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_commands_services.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

namespace voltaro {

namespace {

// Age of the last command, in seconds, below which a PIO21 still gives reason to expect power. The
// comparison is strict, so a command exactly 30.0 seconds old no longer counts.
constexpr double kRecentPowerOnWindow = 30.0;

QString orNil(const std::optional<QString>& payload)
{
    return payload ? dongle::printable(*payload) : QStringLiteral("nil");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A missing payload and one that does not parse both give nullopt, so callers cannot tell them
// apart.
std::optional<long long> integerPayload(const std::optional<QString>& payload)
{
    if (!payload)
        return std::nullopt;
    const auto value = dongle::parseInteger(*payload);
    return value ? std::optional<long long>(*value) : std::nullopt;
}

} // namespace

void ControlEngine::handlePIO2Reply(const std::optional<QString>& payload)
{
    const QString text = payload ? dongle::trimmedWhitespace(*payload) : QString();
    const std::optional<dongle::OutputState> state = payload ? dongle::parseOutputState(text) : std::nullopt;
    if (state) {
        // This block runs for every kind of dongle, so it has to stay ahead of the laptop check
        // below.
        noteOutputReportAfterCutArming(dongle::reportedOutput(*state));
        CommandLayerServices::shared().noteOutputGateReport(*this, dongle::reportedOutput(*state));
        // The comparison needs a definite false. Testing with a plain "!" would also accept an
        // empty optional and release the hold on a state that is neither on nor off.
        if (dongle::reportedOutput(*state) == std::optional<bool>(false))
            CommandLayerServices::shared().releaseFiveVoltHoldOfPause(*this);
    } else if (payload)
        consoleLine("ControlEngine: Ignoring OK+PIO2 with unknown output state '" + dongle::printable(text) + "'");

    if (!isLaptopDongle())
        return;
    if (state) {
        switch (*state) {
        case dongle::OutputState::off:
            laptopVBUSOn = false;
            break;
        case dongle::OutputState::on:
            laptopVBUSOn = true;
            break;
        // While flashing, neither on nor off holds, so the older value is cleared instead of being
        // kept.
        case dongle::OutputState::flash:
            laptopVBUSOn = std::nullopt;
            break;
        // An error leaves laptopVBUSOn as it was, since it tells nothing new about the output.
        case dongle::OutputState::error:
            // The cut the ramp believed written did not take.
            if (laptopCutPending)
                desktopPDRampCutTransmitted = false;
            break;
        }
    }
    // Any PIO2 reply ends the wait for the cut, even one with an unknown state. This must follow
    // the switch, because the error case still reads the flag.
    laptopCutPending = false;
}

void ControlEngine::handleTMONReply(const std::optional<QString>& payload)
{
    laptopActiveFailsafe.recordTMONReply(integerPayload(payload));
}

void ControlEngine::handlePWMTReply(const std::optional<QString>& payload)
{
    // The overdue state is sampled before and after the reply is recorded, so the charge action
    // fires only on the step from not overdue to overdue. Further replies while it is already
    // overdue do not repeat it.
    const bool overdueBefore = isLaptopFailsafeOverdue();
    const auto mode = integerPayload(payload);
    laptopActiveFailsafe.recordPWMTReply(mode);
    // An empty mode does not equal 0, so an unreadable reply never counts as a cleared timer.
    if (mode == 0)
        noteDongleTimerCleared();
    if (!overdueBefore && wasPausedWithPDMO1.get() && isLaptopFailsafeOverdue())
        takeChargeAction(ChargeActionOrigin::bufferedDischargeChanged);
}

void ControlEngine::handlePDMOReply(const std::optional<QString>& payload)
{
    consoleLine("ControlEngine: PDMO response handler called with payload: '" + orNil(payload) + "'");
    const std::optional<std::int64_t> value
        = payload ? dongle::parseIntegerExact(dongle::trimmedNewlines(*payload)) : std::nullopt;
    if (!value) {
        consoleLine("ControlEngine: Failed to parse PDMO value from payload: '" + orNil(payload) + "'");
        return;
    }
    const std::int64_t v = *value;
    // The range is checked before the cast to int: 2147483648, one past the maximum, would
    // otherwise be stored as a different number.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        consoleLine("ControlEngine: Ignoring out-of-range PDMO value " + QString::number(v));
        return;
    }
    // Saved before the overwrite for the comparison below. An empty value means no state was known
    // yet, so the first report counts as a change.
    const std::optional<int> old = currentPdmoState;
    currentPdmoState = static_cast<int>(v);
    // Sits ahead of the unchanged check, so repeated reports reach the service too.
    CommandLayerServices::shared().noteFleetLowPowerReport(*this, v);
    consoleLine("ControlEngine: Updated PDMO state from " + (old ? QString::number(*old) : QStringLiteral("unknown"))
        + " to " + QString::number(v));
    if (old && *old == v) {
        consoleLine("ControlEngine: PDMO state unchanged (" + QString::number(v)
            + ") - not starting a new power outcome watcher");
        return;
    }
    // Other values are stored but neither start nor stop a watcher.
    if (v != 1 && v != 2)
        return;

    const int level = batteryEngine->batteryLevel();
    const SettingsArray& settings = SettingsStore::shared().settings();
    // The index may be negative or past the end of the settings; the limit then falls back to 90.
    const bool validDevice
        = currentSelectedDevice >= 0 && static_cast<std::size_t>(currentSelectedDevice) < settings.size();
    const int chargeLimit
        = validDevice ? static_cast<int>(settings[static_cast<std::size_t>(currentSelectedDevice)].chargeLimit) : 90;
    // A positive top-up level of an active scheduler replaces the charge limit: with a limit of 80
    // and a top-up of 95, the target is 95.
    const bool schedulerTopup = scheduler && scheduler->schedulerActive() && scheduler->schedulerTopupLevel() > 0;
    const int target = schedulerTopup ? scheduler->schedulerTopupLevel() : chargeLimit;
    const auto& lastPIO = lastSentPIOCommand.get();
    const bool recent = lastPIO && *lastPIO == dongle::kPIO21
        && Clock::now().timeIntervalSince(lastCommandTime) < kRecentPowerOnWindow;
    const bool bdm = bufferedDischargeWhilePausedEnabled();
    CommandLayerServices& services = CommandLayerServices::shared();

    if (v == 1) {
        // Already paused with PDMO1 at or above the target, so the idle state is meant to last and
        // the watcher is left as it is.
        if (bdm && level >= target && wasPausedWithPDMO1.get()) {
            consoleLine("ControlEngine: OK+PDMO:1 transition for buffered discharge (SoC: " + QString::number(level)
                + "%, limit: " + QString::number(target) + "%) - maintaining idle state");
            return;
        }
        const bool bufferedAtTarget = bdm && level >= target;
        // With level 60, target 80 and a PIO21 sent 10 seconds ago, power is expected and
        // monitoring starts. At 31 seconds, or at level 80, the code falls through and stops it.
        // An intentional pause on a laptop dongle also rules power out.
        if (!bufferedAtTarget && level < target && recent && !(isLaptopDongle() && chargingIntentionallyPaused.get())) {
            // In this case the method returns without either starting or stopping the watcher.
            if (lastDesiredChargingState.get() && !chargingIntentionallyPaused.get()
                && laptopNeedsBasicPowerPath(level))
                return;
            services.startPowerOutcomeMonitoring(*this, PowerCmd::pdmo1);
            consoleLine("ControlEngine: OK+PDMO:1 transition with power expected (SoC: " + QString::number(level)
                + "%, limit: " + QString::number(target) + "%)");
            return;
        }
        consoleLine("ControlEngine: OK+PDMO:1 transition with no power expected (recent PIO21: " + boolText(recent)
            + ", below target: " + boolText(level < target) + ", buffered discharge: " + boolText(bdm)
            + ") - no monitoring needed");
        services.stopPowerOutcomeMonitoringNoPowerExpected(*this);
        return;
    }

    const QString limitText = schedulerTopup ? "scheduler(" + QString::number(scheduler->schedulerTopupLevel()) + "%)"
                                             : "manual(" + QString::number(chargeLimit) + "%)";
    // Unlike the PDMO:1 path, the path for no expected charging here only logs and does not stop a
    // watcher.
    if (recent && level < target && !desktopBufferedHoldRestore) {
        consoleLine("ControlEngine: OK+PDMO:2 response received with charging expected (SoC: " + QString::number(level)
            + "%, limit: " + limitText + ")");
        services.startPowerOutcomeMonitoring(*this, PowerCmd::pdmo2);
        return;
    }
    const QString reason = bdm && level >= target ? QStringLiteral("buffered discharge enabled")
                                                  : QStringLiteral("no recent charging command");
    consoleLine("ControlEngine: OK+PDMO:2 response received but no charging expected (SoC: " + QString::number(level)
        + "%, limit: " + limitText + ", reason: " + reason + ") - no monitoring needed");
}

} // namespace voltaro
