/*
 * Turns a desired power state into the dongle commands that reach it, and works out the timed
 * limits sent alongside charging. Planning compares the wish with the last known power mode, the
 * live charging flag and the measured power, picks one action or none, and has
 * translatePowerAction spell it as commands. It then updates engine members such as
 * wasPausedWithPDMO1 and currentPdmoState, which the next planning call reads back, so building a
 * plan changes state even before anything is sent. The failsafe and deadline methods each remember
 * their last values in order to hold back repeats.
 */
#include "engine/core/control_engine.h"

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/battery_floor.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"

#include <algorithm>

namespace voltaro {

namespace {

constexpr auto kControl = LogCategory::control;
constexpr std::int64_t kCarHostPassthroughCapability = 0x1;

// Matched by exact text against finalCommand, powerModeCommands and lastSentPIOCommand further
// down, so a spelling that differs from what translatePowerAction produces would silently switch
// those branches off.
const QString kPIO21 = QStringLiteral("AT+PIO21");
const QString kPIO20 = QStringLiteral("AT+PIO20");
const QString kPDMO1 = QStringLiteral("AT+PDMO1");
const QString kPDMO2 = QStringLiteral("AT+PDMO2");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Log helper: a list holding AT+PDMO2 becomes ["AT+PDMO2"], and an empty list becomes [].
QString bracketList(const QStringList& list)
{
    QStringList quoted;
    for (const auto& item : list)
        quoted << QLatin1Char('"') + item + QLatin1Char('"');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

// An empty plan means skipped, refused or already in the desired state; the caller can't tell
// these apart from the plan. The early returns come before the record of the power mode is updated
// near the end, so a call that plans nothing leaves wasPausedWithPDMO1 and currentPdmoState as
// they were.
ChargingCommandPlan ControlEngine::generateChargingCommands(
    PowerState desired, const ChargingSnapshot& snapshot, ChargeActionOrigin origin)
{
    if (EngineProcessState::shared().hardwareModeActive) {
        VoltaroLogger::debug(
            QStringLiteral("Hardware mode active - skipping all command generation for ") + powerStateName(desired),
            kControl);
        return {};
    }
    // Must come before the settings lookup below, which indexes with currentSelectedDevice
    // unchecked.
    if (!hasValidSelectedDevice()) {
        VoltaroLogger::error(QStringLiteral("Invalid device index"), kControl);
        return {};
    }
    const SettingsStruct device = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)];

    const int soc = snapshot.soc;
    const bool isPdSupply = GlobalVoltaroState::shared().isPdSupply.get();
    const bool isLaptop = isLaptopDongle();
    // The laptop setting is shifted up by one to share the scale of the stored mode, so an
    // effective mode of 1 becomes pdMode 2 and counts as PD from the next line on.
    const int pdMode = isLaptop ? effectivePowerDeliveryMode() + 1 : static_cast<int>(device.powerDeliveryMode.value());
    const bool laptopPDMode = isLaptop && pdMode >= 2;
    const bool effectivePD = isPdSupply || laptopPDMode;
    // After a failed PDMO2 session the mode is pinned to 1, which also turns off the tests below
    // that need powerMode >= 2: the upgrade, establishing PD and the inadequate power check.
    const int powerMode = pdmo2SessionFailedFallback ? 1 : pdMode;
    // Applies below 20%, so 19 qualifies and 20 does not, and it gives way to the failed-session
    // fallback.
    const bool lowBatterySafety = !pdmo2SessionFailedFallback && soc < 20 && isPdSupply;
    const bool needsBasicPath = laptopNeedsBasicPowerPath(soc);
    const bool hostCharging = batteryEngine->isCharging();
    // Copy taken on entry, so the later tests see the mode as it was before this call changes
    // anything. Empty means unknown: P == 1 is then false, while P != 1 and P != 2 are true, so an
    // unknown mode counts as still pending.
    const std::optional<int> P = currentPdmoState;
    const bool bufferedEnabled = bufferedDischargeWhilePausedEnabled();
    VoltaroLogger::debug(QStringLiteral("Command planning - isPdSupply: %1, laptopPDMode: %2, effectivePD: %3, "
                                        "powerMode: %4, bufferedDischargeWhilePausedEnabled: %5")
                             .arg(boolText(isPdSupply), boolText(laptopPDMode), boolText(effectivePD))
                             .arg(powerMode)
                             .arg(boolText(bufferedEnabled)),
        kControl);

    PowerActionRequest request;
    request.powerMode = powerMode;
    request.bufferedDischarge = bufferedEnabled;
    request.sliderMoved = sliderMoved.get();
    request.pdmoState = currentPdmoState;
    request.wasPausedWithPDMO1 = wasPausedWithPDMO1.get();
    request.isCharging = hostCharging;
    request.watts = amps.get() * volts.get();
    request.volts = volts.get();
    request.lowBatterySafety = lowBatterySafety;
    request.schedulerOverride = false;

    std::optional<PowerAction> action;
    bool restoreAndHold = false;
    // Shared exit for a state that already matches: it logs and hands back an empty plan.
    const auto noChange = [&]() {
        VoltaroLogger::debug(
            QStringLiteral("No state change needed - current state matches desired state ") + powerStateName(desired),
            kControl);
        return ChargingCommandPlan {};
    };

    if (desired == PowerState::charging) {
        const int limit = snapshot.activeLimit();
        // Last check against overcharging: at 80% with a limit of 80 nothing is sent, even though
        // charging was asked for. The exception is a battery floor that is holding power on.
        if (soc >= limit && !BatteryFloor::shared().holdsPowerOn()) {
            VoltaroLogger::important(
                QStringLiteral("Guard: suppressing charging because SoC %1% ≥ activeLimit %2%").arg(soc).arg(limit),
                kControl);
            return {};
        }
        const double measuredWatts = amps.get() * volts.get();
        const bool pausedWithPDMO1 = wasPausedWithPDMO1.get();
        const bool upgradeFromPDMO1 = P == 1 && powerMode >= 2;
        const bool safetyPending = lowBatterySafety && P != 2;
        const bool basicPending = ((pdmo2SessionFailedFallback && effectivePD) || needsBasicPath) && P != 1;
        // PD has to be set up when the mode is unknown, or when the magnetic connector blocks
        // buffered discharge and the last applied mode was half PD.
        const bool establishPD = effectivePD && powerMode >= 2
            && (!P
                || (bufferedDischargeBlockedByMagneticConnector() && lastAppliedPowerMode.get() == PowerMode::halfPD));
        // Catches a dongle recorded in mode 2 that delivers little. 5 V at 1.5 A gives 7.5 W and
        // qualifies; 9 V at 0.5 A gives 4.5 W but does not, because the voltage is already above
        // 6. A reading of 0 W is left out, as it shows nothing about the supply.
        const bool inadequatePower = powerMode >= 2 && hostCharging && effectivePD && P == 2 && measuredWatts > 0
            && measuredWatts < 10 && volts.get() < 6;
        // An unknown AAUT state compares unequal to true and so does not force a transition.
        const bool aautOn = currentAAUTState == true;
        // Being on charge is not enough to stop here: each pending correction must be clear as
        // well, otherwise a full power-on is planned to carry it out. This test uses the
        // snapshot's flag, while inadequatePower uses the live one.
        if (snapshot.isCharging && !pausedWithPDMO1 && !upgradeFromPDMO1 && !safetyPending && !basicPending
            && !establishPD && !inadequatePower && !aautOn)
            return noChange();
        if (aautOn)
            VoltaroLogger::important(QStringLiteral("Car mode AAUT mismatch for charging: firmware AAUT=true, need "
                                                    "AAUT=0. Forcing transition."),
                kControl);
        if (upgradeFromPDMO1)
            VoltaroLogger::important(
                QStringLiteral("Need to upgrade from PDMO1 to PDMO2 - currentPdmoState: %1, powerMode: %2")
                    .arg(P.value_or(-1))
                    .arg(powerMode),
                LogCategory::power);
        if (establishPD)
            VoltaroLogger::important(QStringLiteral("Need to establish PD mode - currentPdmoState unknown (nil), "
                                                    "powerMode: %1, PD available: %2")
                                         .arg(powerMode)
                                         .arg(boolText(effectivePD)),
                LogCategory::power);
        if (inadequatePower) {
            VoltaroLogger::important(formatC("Need power upgrade - PDMO2 reported but inadequate power: %.1fW at "
                                             "%.1fV (need >10W at >6V)",
                                         measuredWatts, volts.get()),
                LogCategory::power);
            // Set on the engine as well as on the request: the request lasts for this call, the
            // member outlives it.
            needsForceResendPDMO2 = true;
            request.forceResendPDMO2 = true;
        }
        action = PowerAction::powerOn;
        request.isPDDevice = effectivePD || needsBasicPath;
    } else if (isLaptop) {
        if (desired == PowerState::waitingForChange && bufferedEnabled) {
            // Best knowledge of whether the dongle's output is on: a pending cut counts as off,
            // then the tracked VBUS state, then the host's own view of external power. The tests
            // below use != false, so an empty value is treated as on.
            std::optional<bool> outputOn;
            if (laptopCutPending)
                outputOn = false;
            else
                outputOn = laptopVBUSOn ? laptopVBUSOn : batteryEngine->hostExternalPower();
            const bool pd1 = P == 1;
            // Already holding in low power: repeat the command if the output may be on while the
            // mode is not 1, or if the failsafe is overdue. Otherwise no action is set and the
            // call ends in noChange.
            if (wasPausedWithPDMO1.get()) {
                if (outputOn != false && !pd1)
                    action = PowerAction::lowPower;
                else if (isLaptopFailsafeOverdue())
                    action = PowerAction::lowPower;
            } else if (outputOn != false) {
                // First entry into the hold. With the output off, low power is planned just for a
                // confirmed charge-limit cut, which also restores the output, or for an overdue
                // failsafe.
                action = PowerAction::lowPower;
            } else if (isDesktopChargeLimitCutConfirmed()) {
                action = PowerAction::lowPower;
                restoreAndHold = true;
            } else if (isLaptopFailsafeOverdue()) {
                action = PowerAction::lowPower;
            }
            request.isPDDevice = effectivePD;
        } else {
            // Full stop for the laptop dongle. Evidence is tried in order: charging or a low-power
            // hold, then the tracked VBUS state, and the last PIO command sent if VBUS is unknown.
            // An output known to be off needs no command.
            if (hostCharging || wasPausedWithPDMO1.get())
                action = PowerAction::powerOff;
            else if (laptopVBUSOn)
                action = *laptopVBUSOn ? std::optional(PowerAction::powerOff) : std::nullopt;
            else if (lastSentPIOCommand.get() == kPIO21)
                action = PowerAction::powerOff;
            request.isPDDevice = effectivePD;
        }
    } else {
        // Other dongles on PD pause by dropping to low power instead of cutting the output. A
        // plain discharge request is held this way too while buffered discharge is on and the
        // slider has not been moved.
        const bool pdHold = effectivePD
            && (desired == PowerState::waitingForChange
                || (desired == PowerState::discharging && bufferedEnabled && !sliderMoved.get()));
        if (pdHold) {
            // Skipped once mode 1 is recorded and the host has stopped charging, so a settled hold
            // is not sent again.
            if (hostCharging || !P || *P != 1)
                action = PowerAction::lowPower;
            request.isPDDevice = true;
        } else {
            if (hostCharging)
                action = PowerAction::powerOff;
            request.isPDDevice = effectivePD;
        }
    }
    if (!action)
        return noChange();
    request.action = *action;

    auto [finalCommand, powerModeCommands] = translatePowerAction(request);
    ChargingCommandPlan plan;
    plan.finalCommand = finalCommand;
    plan.powerModeCommands = powerModeCommands;
    // Adjusts the translated commands: restoring after a cut replaces the mode commands with PIO21
    // alone, and a laptop power-off drops them, leaving the final command to do the work.
    if (restoreAndHold)
        plan.powerModeCommands = QStringList {kPIO21};
    else if (*action == PowerAction::powerOff && isLaptop)
        plan.powerModeCommands.clear();
    // Done for power-on alone, since generateFailsafeCommands records the level and target it was
    // called with once it issues commands.
    if (*action == PowerAction::powerOn)
        plan.failsafeCommands = generateFailsafeCommands(
            snapshot.activeLimit(), EngineProcessState::shared().activeChargingScheduler, origin);
    VoltaroLogger::debug(QStringLiteral("Action: %1, Primary: %2, powerMode: %3")
                             .arg(powerActionName(*action), plan.finalCommand, bracketList(plan.powerModeCommands)),
        kControl);

    // The engine's record of the dongle's power mode.
    switch (*action) {
    case PowerAction::powerOn:
        // Has to run before wasPausedWithPDMO1 is cleared below, because that flag is half of the
        // evidence that this is an upgrade from PDMO1.
        if ((wasPausedWithPDMO1.get() || P == 1) && plan.powerModeCommands.contains(kPDMO2)) {
            needsForceResendPDMO2 = true;
            VoltaroLogger::important(
                QStringLiteral("Marking PDMO2 for force-send to bypass debouncing (upgrade from PDMO1)"),
                LogCategory::power);
        }
        wasPausedWithPDMO1 = false;
        break;
    case PowerAction::lowPower:
        wasPausedWithPDMO1 = true;
        break;
    case PowerAction::powerOff:
        if (effectivePD) {
            wasPausedWithPDMO1 = false;
            // Recording mode 1 after a cut makes the next charging request with powerMode 2 or
            // more see an upgrade from PDMO1, so PDMO2 is planned afresh.
            currentPdmoState = 1;
        } else if (isLaptop) {
            wasPausedWithPDMO1 = false;
        }
        break;
    }

    if (plan.finalCommand == kPIO20) {
        // Cutting the output can drop the link, so the flag marks a disconnect as expected. The
        // grace check takes the flag back if none happens.
        if (!bufferedEnabled || isLaptop) {
            expectingDisconnectAfterPIO20 = true;
            VoltaroLogger::debug(
                QStringLiteral("Will send PIO20 on the desktop. Expecting potential brief disconnect."), kControl);
            schedulePio20GraceCheck();
        }
        if (fet2IsOn.get() && isLaptopDongle()) {
            plan.auxiliaryCommands << QStringLiteral("AT+FET20");
            VoltaroLogger::debug(QStringLiteral("FET2 will be turned OFF due to PIO20 command"), kControl);
        }
    }

    if (deviceHasCapability(kCarHostPassthroughCapability)) {
        if (plan.finalCommand == kPIO21) {
            // Sent with each PIO21 plan on capable hardware; this is what answers the AAUT
            // mismatch that forces a power-on above.
            plan.auxiliaryCommands << QStringLiteral("AT+AAUT0");
            VoltaroLogger::debug(QStringLiteral("AAUT0 queued with PIO21 (clean VBUS path for charging)"), kControl);
        } else if (plan.finalCommand == kPIO20) {
            // Hardware latched as leaving no trickle is paused with the plain cut whatever the mode.
            const bool effectiveCarMode = effectivePassthroughState() && !noTrickleHardwareLatched();
            plan.auxiliaryCommands << (effectiveCarMode ? QStringLiteral("AT+AAUT1") : QStringLiteral("AT+AAUT0"));
            VoltaroLogger::debug(QStringLiteral("%1 queued with PIO20 (effectiveCarMode=%2)")
                                     .arg(effectiveCarMode ? QStringLiteral("AAUT1") : QStringLiteral("AAUT0"),
                                         boolText(effectiveCarMode)),
                kControl);
        }
    }
    return plan;
}

void ControlEngine::schedulePio20GraceCheck()
{
    // The timer holds a weak pointer so that it neither keeps the engine alive nor touches it
    // after destruction. It also does nothing if the flag was cleared in the meantime.
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::after(kPio20GracePeriod, [weak]() {
        auto engine = weak.lock();
        if (!engine || !engine->expectingDisconnectAfterPIO20)
            return;
        VoltaroLogger::debug(
            QStringLiteral("PIO20 grace period expired, disconnect did not occur as expected. Resetting flag."),
            kControl);
        engine->expectingDisconnectAfterPIO20 = false;
    });
}

// Gives the dongle a time limit for the charge, taken from the scheduler's estimate. At 70% with a
// target of 80 and an estimate of 4200 seconds it returns AT+TMON4200 and AT+PWMT1; a second call
// with the same level and target returns nothing, and one at 71% issues a new time.
QStringList ControlEngine::generateFailsafeCommands(
    int targetSoC, const std::shared_ptr<EngineScheduler>& chargingScheduler, ChargeActionOrigin origin)
{
    if (bufferedDischargeBlockedByMagneticConnector() || !hasValidSelectedDevice())
        return {};
    const QString type
        = SettingsStore::shared().settings()[static_cast<std::size_t>(currentSelectedDevice)].deviceType.toLower();
    const bool pdType = type.contains(QLatin1String("ffd6")) || type.contains(QLatin1String("ffaa"));
    // Firmware 1 to 18 inclusive; an unread version fails the test. The ffd3 type below is
    // accepted whatever the firmware.
    const bool firmwareTakesIt
        = firmwareVersionThisConnection && *firmwareVersionThisConnection >= 1 && *firmwareVersionThisConnection <= 18;
    if (!((pdType && firmwareTakesIt) || type == QLatin1String("ffd3")))
        return {};
    if (!chargingScheduler)
        return {};
    const int level = batteryEngine->batteryLevel();
    int seconds = chargingScheduler->estimatedChargeSeconds(level, targetSoC);
    if (seconds <= 0)
        return {};
    // Caps the time at the largest 16-bit value. The repeat check follows the estimate, so a
    // missing estimate leaves the remembered pair untouched and a later call can still send.
    seconds = std::min(seconds, 65535);
    if (level == lastSocForPWMTTMON && targetSoC == lastTargetLimitForPWMTTMON)
        return {};
    VoltaroLogger::debug(QStringLiteral("Voltaro for Notebooks - SoC changed: %1 (%2% -> %3%), Target changed: %4 "
                                        "(%5% -> %6%). Setting TMON for %7s. Origin: %8")
                             .arg(boolText(level != lastSocForPWMTTMON))
                             .arg(lastSocForPWMTTMON)
                             .arg(level)
                             .arg(boolText(targetSoC != lastTargetLimitForPWMTTMON))
                             .arg(lastTargetLimitForPWMTTMON)
                             .arg(targetSoC)
                             .arg(seconds)
                             .arg(chargeActionOriginText(origin)),
        kControl);
    lastSocForPWMTTMON = level;
    lastTargetLimitForPWMTTMON = targetSoC;
    return {QStringLiteral("AT+TMON") + QString::number(seconds), QStringLiteral("AT+PWMT1")};
}

void ControlEngine::sendChargeDeadlineIfNeeded(const ChargingSnapshot& snapshot, std::optional<int> deadline)
{
    if (!deadline || *deadline <= 0)
        return;
    if (!ble->unitSupportsChargeDeadline())
        return;
    const int limit = snapshot.activeLimit();
    // Keeps the level between 0 and 99 and the limit at 100 or less, so both fit the three-digit
    // fields of the command.
    if (snapshot.soc < 0 || snapshot.soc >= limit || limit > 100)
        return;
    const double now = Clock::uptime();
    const std::uint64_t generation = ble->connectionGeneration();
    // Holds back a repeat for the same connection, level and limit until the interval has passed.
    // The deadline itself is not compared; a change in any of the other three sends at once.
    if (lastChargeDeadline && lastChargeDeadline->generation == generation && lastChargeDeadline->level == snapshot.soc
        && lastChargeDeadline->target == limit && now - lastChargeDeadline->uptime < kChargeDeadlineRepeatInterval)
        return;
    // Fixed-width fields: level 62, limit 80 and 3600 seconds give AT+LDLN06208003600. The cap at
    // 65535 keeps the last field to five digits.
    ble->sendChargeDeadlineCommand(formatC("AT+LDLN%03d%03d%05d", snapshot.soc, limit, std::min(*deadline, 65535)));
    lastChargeDeadline = ChargeDeadline {generation, snapshot.soc, limit, now};
}

} // namespace voltaro
