/*
 * Decides whether the battery should charge, hold or discharge, and gathers the readings and
 * settings that decision rests on. A snapshot freezes level, charging flag, limits and scheduler
 * levels; determineDesiredChargingState then tries a pending schedule, base-level upkeep of a
 * running one, the laptop rule and plain hysteresis, and the first that applies wins. Several
 * branches also store lastPowerChangeReason, which the two name methods turn into text. Device
 * settings are read by index, so the validity check comes before each lookup, with fixed defaults
 * where no device is selected.
 */
#include "engine/core/control_engine.h"

#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_battery_readings.h"

#include <algorithm>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;

} // namespace

// CamelCase form of the reason; powerChangeReasonText gives the snake_case form of the same
// values, so a new reason needs a case in both.
QString ControlEngine::powerChangeReasonName(PowerChangeReason reason)
{
    switch (reason) {
    case PowerChangeReason::unknown:
        return QStringLiteral("unknown");
    case PowerChangeReason::targetSocReached:
        return QStringLiteral("targetSocReached");
    case PowerChangeReason::schedulerTriggered:
        return QStringLiteral("schedulerTriggered");
    case PowerChangeReason::temperatureProtection:
        return QStringLiteral("temperatureProtection");
    case PowerChangeReason::manualUserAction:
        return QStringLiteral("manualUserAction");
    case PowerChangeReason::expectedPause:
        return QStringLiteral("expectedPause");
    case PowerChangeReason::potentialUnplug:
        return QStringLiteral("potentialUnplug");
    case PowerChangeReason::schedulerBaseLevel:
        return QStringLiteral("schedulerBaseLevel");
    case PowerChangeReason::schedulerBaseLevelReached:
        return QStringLiteral("schedulerBaseLevelReached");
    case PowerChangeReason::schedulerBaseLevelMaintained:
        return QStringLiteral("schedulerBaseLevelMaintained");
    case PowerChangeReason::schedulerMicroCharging:
        return QStringLiteral("schedulerMicroCharging");
    }
    // Reached by a value that has no case above. Leaving out a default label lets compilers warn
    // when an enumerator is not handled.
    return QStringLiteral("unknown");
}

QString ControlEngine::powerChangeReasonText(PowerChangeReason reason)
{
    switch (reason) {
    case PowerChangeReason::unknown:
        return QStringLiteral("unknown");
    case PowerChangeReason::targetSocReached:
        return QStringLiteral("target_soc_reached");
    case PowerChangeReason::schedulerTriggered:
        return QStringLiteral("scheduler_triggered");
    case PowerChangeReason::temperatureProtection:
        return QStringLiteral("temperature_protection");
    case PowerChangeReason::manualUserAction:
        return QStringLiteral("manual_user_action");
    case PowerChangeReason::expectedPause:
        return QStringLiteral("expected_pause");
    case PowerChangeReason::potentialUnplug:
        return QStringLiteral("potential_unplug");
    case PowerChangeReason::schedulerBaseLevel:
        return QStringLiteral("scheduler_base_level");
    case PowerChangeReason::schedulerBaseLevelReached:
        return QStringLiteral("scheduler_base_level_reached");
    case PowerChangeReason::schedulerBaseLevelMaintained:
        return QStringLiteral("scheduler_base_level_maintained");
    case PowerChangeReason::schedulerMicroCharging:
        return QStringLiteral("scheduler_micro_charging");
    }
    return QStringLiteral("unknown");
}

// Guards each settings()[currentSelectedDevice] lookup. A negative index means no device, and an
// empty store makes every index invalid.
bool ControlEngine::hasValidSelectedDevice() const
{
    return currentSelectedDevice >= 0
        && static_cast<std::size_t>(currentSelectedDevice) < SettingsStore::shared().settings().size();
}

// Lower-cases the type and looks for a substring, so FFD6 in any case and with text around it
// matches. With no valid device the answer is false, and callers follow the path for other
// dongles.
bool ControlEngine::isLaptopDongle() const
{
    if (!hasValidSelectedDevice())
        return false;
    return SettingsStore::shared()
        .settings()[static_cast<std::size_t>(currentSelectedDevice)]
        .deviceType.toLower()
        .contains(QLatin1String("ffd6"));
}

ChargingSnapshot ControlEngine::makeChargingSnapshot()
{
    ChargingSnapshot snapshot;
    snapshot.soc = batteryEngine->batteryLevel();
    snapshot.isCharging = batteryEngine->isCharging();
    // Both temperatures are fixed values, not readings, so the snapshot carries no live thermal
    // information.
    snapshot.temperature = 25;
    snapshot.cutoffTemperature = 60;
    if (hasValidSelectedDevice()) {
        const auto& device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
        snapshot.allowedChargeDrop = static_cast<int>(device.allowedChargeDrop);
        snapshot.chargeLimit = static_cast<int>(device.chargeLimit);
        snapshot.chargingSchedulerEnabled = device.chargingSchedulerEnabled;
    } else {
        // Without a selected device the snapshot still gets usable limits: 90% with a drop of 1
        // and the scheduler off.
        snapshot.allowedChargeDrop = 1;
        snapshot.chargeLimit = 90;
        snapshot.chargingSchedulerEnabled = false;
    }
    // With no active scheduler these fields keep the defaults of the struct.
    if (const auto& active = EngineProcessState::shared().activeChargingScheduler) {
        snapshot.schedulerActive = active->schedulerActive();
        snapshot.schedulerBaseLevel = active->schedulerBaseLevel();
        snapshot.schedulerTopupLevel = active->schedulerTopupLevel();
    }
    return snapshot;
}

// Returns the limit in force and posts a notification when it differs from the last one seen, so a
// call can have effects beyond its result.
int ControlEngine::getActiveLimit()
{
    // Only the inputs the limit depends on; the level is read first, as a whole snapshot reads it.
    const int level = batteryEngine->batteryLevel();
    ChargingSnapshot limits;
    if (hasValidSelectedDevice()) {
        const auto& device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
        limits.chargeLimit = static_cast<int>(device.chargeLimit);
        limits.chargingSchedulerEnabled = device.chargingSchedulerEnabled;
    } else {
        limits.chargeLimit = 90;
        limits.chargingSchedulerEnabled = false;
    }
    const int desired = limits.activeLimit();
    // Lifts a very low limit to 20 while the battery is itself below 20: a limit of 15 at level 12
    // gives 20, but at level 30 it stays 15. Everything else is clamped to 0 to 100.
    const int result = (desired < 21 && level < 20) ? 20 : std::clamp(desired, 0, 100);
    if (result == lastKnownActiveLimit)
        return result;
    // Zero stands for no limit seen yet, so the first real value is stored without telling
    // observers of a change.
    if (lastKnownActiveLimit == 0) {
        lastKnownActiveLimit = result;
        return result;
    }
    // Stored before posting, so an observer that calls back in here meets the new value and does
    // not trigger a second notification.
    lastKnownActiveLimit = result;
    VoltaroLogger::debug(QStringLiteral("🎯 Active limit changed to %1% - notifying observers").arg(result), kControl);
    NotificationCenter::shared().post(
        Notifications::activeLimitChanged, UserInfo {{NotificationKeys::activeLimit, result}});
    return result;
}

// Returns a wish and sends nothing; generateChargingCommands later compares it with the dongle's
// state. The order of the blocks is the priority, as each returns as soon as it applies.
PowerState ControlEngine::determineDesiredChargingState(const ChargingSnapshot& snapshot)
{
    using Phase = EngineScheduler::SchedulerPhase;
    const int soc = snapshot.soc;
    const int limit = snapshot.activeLimit();
    const int drop = snapshot.allowedChargeDrop;
    // Lower edge of the hysteresis band: limit 80 with a drop of 5 gives 75. A drop larger than
    // the limit gives 0 instead of a negative level.
    const int startThreshold = std::max(limit - drop, 0);
    const bool validDevice = hasValidSelectedDevice();
    const auto active = EngineProcessState::shared().activeChargingScheduler;

    // Chooses how to pause: waitingForChange keeps a low-power hold, discharging is a full stop.
    // The hold needs a valid device with the setting on, no block from the magnetic connector and
    // a slider that has not been moved.
    const auto bufferedPauseState = [&]() {
        if (bufferedDischargeBlockedByMagneticConnector() || !validDevice)
            return PowerState::discharging;
        const auto& device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
        if (!device.bufferedDischargeWhilePaused || sliderMoved.get())
            return PowerState::discharging;
        return PowerState::waitingForChange;
    };

    // A: a schedule is armed but not yet running.
    if (active && active->schedulerPending() && !active->schedulerActive()) {
        // Charging waits for the schedule to begin, whatever the battery level.
        lastPowerChangeReason = PowerChangeReason::schedulerTriggered;
        return PowerState::discharging;
    }

    // B: a schedule drives charging; hold at its base level unless topping up.
    if (active && active->schedulerActive()) {
        const Phase phase = active->currentPhase();
        const int base = active->schedulerBaseLevel();
        const int topup = active->schedulerTopupLevel();
        // True at or below the base level while the base is also the limit in force. Above the
        // base, in the top-up phase, or when base and top-up are equal, control falls through to
        // the laptop or standard rule.
        const bool baseLevelMode = phase != Phase::chargeToTopup && soc <= base && limit == base && limit != topup;
        VoltaroLogger::debug(QStringLiteral("🔍 Scheduler State Check:\n- currentPhase: %1\n- currentSoC: %2%\n"
                                            "- baseLevel: %3%\n- topupLevel: %4%\n- activeLimit: %5%\n"
                                            "- isBaseLevelMode: %6\n- isChargeToTopup: %7")
                                 .arg(QString::fromLatin1(schedulerPhaseName(phase)))
                                 .arg(soc)
                                 .arg(base)
                                 .arg(topup)
                                 .arg(limit)
                                 .arg(baseLevelMode ? QStringLiteral("true") : QStringLiteral("false"))
                                 .arg(phase == Phase::chargeToTopup ? QStringLiteral("true") : QStringLiteral("false")),
            kControl);
        if (baseLevelMode) {
            // E: base-level maintenance.
            const bool micro = active->isMicroChargingSessionActive();
            // A running micro-charging session wins on both sides of the start threshold, so it
            // keeps asking for charge even at the limit, where the reached branch below would
            // pause.
            const auto microCharging = [&]() {
                lastPowerChangeReason = PowerChangeReason::schedulerMicroCharging;
                VoltaroLogger::debug(QStringLiteral("Micro-charging session active - charging for 30s"), kControl);
                return PowerState::charging;
            };
            // Inclusive here, unlike the other rules: with base 50 and drop 5, level 45 starts
            // charging at once, while standard hysteresis waits for 44.
            if (soc <= startThreshold) {
                if (micro)
                    return microCharging();
                lastPowerChangeReason = PowerChangeReason::schedulerBaseLevel;
                return PowerState::charging;
            }
            if (micro)
                return microCharging();
            // The level cannot exceed the base in this mode, so this matches exactly when it
            // equals the limit.
            if (snapshot.isCharging && soc >= limit) {
                lastPowerChangeReason = PowerChangeReason::schedulerBaseLevelReached;
                return bufferedPauseState();
            }
            if (snapshot.isCharging) {
                lastPowerChangeReason = PowerChangeReason::schedulerBaseLevel;
                VoltaroLogger::debug(
                    QStringLiteral("Base level maintenance: continuing to charge from %1% to %2%").arg(soc).arg(limit),
                    kControl);
                return PowerState::charging;
            }
            // Idle inside the band, for example at 47 with base 50 and drop 5: stay paused until
            // the level falls to 45.
            lastPowerChangeReason = PowerChangeReason::schedulerBaseLevelMaintained;
            return bufferedPauseState();
        }
    }

    // C: the laptop dongle also counts the host's own charging flag, a running ramp and the last
    // decision as charging.
    if (isLaptopDongle() && validDevice) {
        // Several signals are combined because one flag alone could read as not charging in the
        // middle of a charge, which would switch to the lower threshold and stop early. An unknown
        // host state counts as not charging.
        const bool chargingNow = lastDesiredChargingState.get() || hasDesktopPDRamp()
            || batteryEngine->hostBatteryChargingState().value_or(false);
        // With limit 80 and drop 5, level 78 goes on charging if a charge is under way but stays
        // paused otherwise, until it falls to 74. An intentional pause forces the lower threshold
        // even while a signal still says charging.
        const int threshold = (chargingNow && !chargingIntentionallyPaused.get()) ? limit : startThreshold;
        if (soc < threshold)
            return PowerState::charging;
        // Inside the band the earlier reason is left in place, since the target was not what
        // caused this pause.
        if (soc >= limit)
            lastPowerChangeReason = PowerChangeReason::targetSocReached;
        if (bufferedDischargeBlockedByMagneticConnector())
            return PowerState::discharging;
        // Reads the setting directly instead of using bufferedPauseState, so a moved slider does
        // not turn the hold into a full stop here.
        const auto& device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];
        return device.bufferedDischargeWhilePaused ? PowerState::waitingForChange : PowerState::discharging;
    }

    // D: standard hysteresis.
    if (snapshot.isCharging) {
        // Once charging, the start threshold no longer matters and the charge runs up to the
        // limit; this keeps the state from flipping around a single level.
        if (soc < limit) {
            VoltaroLogger::debug(QStringLiteral("▶️ CONTINUE: SoC (%1%) < Target (%2%) while charging - continue")
                                     .arg(soc)
                                     .arg(limit),
                kControl);
            return PowerState::charging;
        }
        VoltaroLogger::important(
            QStringLiteral("🛑 STOP DECISION: SoC (%1%) >= Target (%2%) while charging - should STOP")
                .arg(soc)
                .arg(limit),
            kControl);
        lastPowerChangeReason = PowerChangeReason::targetSocReached;
        const PowerState pause = bufferedPauseState();
        if (pause == PowerState::waitingForChange)
            VoltaroLogger::important(
                QStringLiteral("🛑 Returning .waitingForChange (PDMO1 idle mode) due to buffered discharge"),
                kControl);
        else
            VoltaroLogger::important(QStringLiteral("🛑 Returning .discharging (full stop)"), kControl);
        return pause;
    }
    // Strictly below: with a threshold of 75, charging starts at 74, and 75 still counts as inside
    // the band.
    if (soc < startThreshold) {
        VoltaroLogger::important(
            QStringLiteral("Battery (%1%) below threshold (%2%) - will start charging").arg(soc).arg(startThreshold),
            kControl);
        return PowerState::charging;
    }
    // Not charging and inside or above the band: stay paused and leave lastPowerChangeReason as it
    // was.
    return bufferedPauseState();
}

} // namespace voltaro
