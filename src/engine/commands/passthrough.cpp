/*
 * Host detection and mode changes both lead to applyEffectiveCarModeChange, which sends the
 * voltage command, posts the notification and starts a new charge action, in that order. A
 * reconnect takes a shorter way and only restores the hold. Apart from this, a delayed check after
 * a passthrough pause keeps a strike count in the selected device's settings; once the count
 * reaches its limit, another charge action is started so that the pause can be made without
 * passthrough.
 */
#include "common/analytics_manager.h"
#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/passthrough_source.h"
#include "platform/format/text_format.h"

namespace voltaro {

// Car-host data passthrough: the effective state from the user's mode and the car-host detector,
// the 5 V hold of a USB-PD dongle while it is in effect, and the check that a passthrough pause
// still leaves the host a trickle of current.

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Only the automatic mode asks the detector; the other two fix the answer whatever is connected.
bool effectiveState(PassthroughSource& source, DataPassthroughMode mode)
{
    switch (mode) {
    case DataPassthroughMode::automatic:
        return source.isCarHostConnected();
    case DataPassthroughMode::alwaysOn:
        return true;
    case DataPassthroughMode::off:
        return false;
    }
    // Reached only by a value outside the enumeration, which counts as off.
    return false;
}

// Observers are notified from the main queue and not inside the caller. The text is captured by
// copy because the closure outlives this call.
void postCarModeChanged(bool enabled, const QString& source)
{
    MainQueue::post([enabled, source] {
        UserInfo info;
        info.set(NotificationKeys::enabled, enabled);
        info.set(NotificationKeys::source, source);
        NotificationCenter::shared().post(Notifications::carModeChanged, info);
    });
}

bool supportsPassthrough()
{
    return (deviceCapabilities() & dongle::capability::carHostPassthrough) != 0;
}

} // namespace

bool ControlEngine::effectivePassthroughState() const
{
    PassthroughSource& source = PassthroughSource::current();
    return effectiveState(source, source.mode());
}

bool ControlEngine::noTrickleHardwareLatched() const
{
    const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
    // One strike is not enough, a stored count of 2 is. A device without a record or without a
    // count is not latched.
    return record && record->passthroughZeroCurrentStrikes && *record->passthroughZeroCurrentStrikes > 1;
}

// Posts no notification and starts no charge action, unlike applyEffectiveCarModeChange.
void ControlEngine::restoreCarModeOnReconnect()
{
    const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
    if (!supportsPassthrough() || !record)
        return;
    const bool effective = effectivePassthroughState();
    VoltaroLogger::important(
        "DataPassthrough: restoring effective state on reconnect = " + boolText(effective), LogCategory::control);
    // Only the hold is restored; a link that comes back with passthrough off needs no release.
    if (effective && record->hasPowerDeliveryCapability) {
        ble->sendMessage(dongle::kVOLT5, QStringLiteral("carPlay_restore_dropTo5V"));
        VoltaroLogger::logCommand(dongle::kVOLT5);
    }
}

void ControlEngine::handleHostConnectionDidChange(bool connected)
{
    PassthroughSource& source = PassthroughSource::current();
    const DataPassthroughMode mode = source.mode();
    const bool supports = supportsPassthrough();
    VoltaroLogger::essential("🚗 [Engine] handleHostConnectionDidChange connected=" + boolText(connected)
            + " supportsCarMode=" + boolText(supports) + " mode=" + DataPassthrough::rawValue(mode)
            + " currentEffective=" + boolText(effectiveState(source, mode)),
        LogCategory::control);
    if (!supports) {
        VoltaroLogger::essential(
            "🚗 [Engine] host change ignored — device lacks CAPA_ANDROID_AUTO", LogCategory::control);
        return;
    }
    if (mode != DataPassthroughMode::automatic) {
        VoltaroLogger::essential(
            "🚗 [Engine] host change ignored — mode is " + DataPassthrough::rawValue(mode) + ", not .auto",
            LogCategory::control);
        return;
    }
    // The reported connection is used as the new effective state as it stands, since in automatic
    // mode the two are the same thing.
    applyEffectiveCarModeChange(
        connected, connected ? QStringLiteral("hostDetect:connected") : QStringLiteral("hostDetect:disconnected"));
}

void ControlEngine::setDataPassthroughMode(DataPassthroughMode mode, const QString& origin)
{
    PassthroughSource& source = PassthroughSource::current();
    const DataPassthroughMode previous = source.mode();
    // Has to be worked out before setMode, while the source still holds the previous mode.
    const bool previousEffective = effectiveState(source, previous);
    source.setMode(mode);
    VoltaroLogger::important("DataPassthrough: mode " + DataPassthrough::rawValue(previous) + " → "
            + DataPassthrough::rawValue(mode) + " (origin: " + origin + ")",
        LogCategory::control);
    AnalyticsManager::logEvent(QStringLiteral("data_passthrough_mode_change"),
        AnalyticsParameters {{QStringLiteral("previous_mode"), DataPassthrough::rawValue(previous)},
            {QStringLiteral("mode"), DataPassthrough::rawValue(mode)}, {QStringLiteral("origin"), origin}});

    const bool effective = effectiveState(source, source.mode());
    const QString reason = "modeChange:" + origin;
    // A new mode need not change the effect. Going from automatic with a host connected to
    // alwaysOn gives true both times, so only the notification goes out, with no voltage command
    // and no charge action.
    if (effective != previousEffective)
        applyEffectiveCarModeChange(effective, reason);
    else
        postCarModeChanged(effective, reason);
}

// Without the capability or a settings record nothing happens at all, the notification included.
void ControlEngine::applyEffectiveCarModeChange(bool enabled, const QString& reason)
{
    const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
    if (!supportsPassthrough() || !record)
        return;
    const bool holdsAt5V = record->hasPowerDeliveryCapability;

    // Brings an outdated battery cache up to date before its level and charging flag go into the
    // log line.
    power_command::refreshBatteryCacheIfStale(*batteryEngine);
    const QString diagnostics = "SoC=" + QString::number(batteryEngine->cachedBatteryLevel())
        + "% hostCharging=" + boolText(batteryEngine->cachedIsCharging()) + " watts=" + formatC("%.1f", watts.get())
        + " volts=" + formatC("%.1f", volts.get()) + " PDMO=" + swiftDescription(currentPdmoState)
        + " AAUT=" + swiftDescription(currentAAUTState) + " limit=" + QString::number(getActiveLimit())
        + "% bleConnected=" + boolText(ble->hasPeripheral() && ble->isPeripheralConnected());
    VoltaroLogger::essential("🚗 [Engine] applyEffectiveCarModeChange enabled=" + boolText(enabled) + " reason=" + reason
            + " | " + diagnostics,
        LogCategory::control);

    // VOLT5 takes the hold and VOLT0 releases it. This is handed to the link before the charge
    // action below, so it stands ahead of the commands that action may lead to.
    if (holdsAt5V) {
        const QString command = enabled ? QString(dongle::kVOLT5) : QString(dongle::kVOLT0);
        ble->sendMessage(command, (enabled ? "carPlay_engage_" : "carPlay_release_") + reason);
        VoltaroLogger::logCommand(command);
    }
    postCarModeChanged(enabled, reason);
    executeChargeAction(ChargeActionOrigin::carHostChanged, ChargeActionContext::defaultContext());
}

void ControlEngine::schedulePassthroughTrickleCheck()
{
    // Each scheduling takes a new number, and the callback acts only if that number still stands.
    // If this call raises it to 5 and a later output command to 6, the callback holding 5 does
    // nothing.
    const int generation = ++passthroughTrickleVerifyGeneration;
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::after(kPassthroughTrickleCheckDelay, [weak, generation] {
        const auto engine = weak.lock();
        if (engine && engine->passthroughTrickleVerifyGeneration == generation)
            engine->verifyPassthroughTrickleOutcome();
    });
}

void ControlEngine::verifyPassthroughTrickleOutcome()
{
    // With the engine stopped or the dongle gone, missing current says nothing about the pause, so
    // no strike is counted.
    if (!controlEngineRunning.get() || !ble->hasPeripheral() || !ble->isPeripheralConnected())
        return;
    const SettingsStruct* record = power_command::selectedRecord(currentSelectedDevice);
    if (!record)
        return;
    const auto index = static_cast<std::size_t>(currentSelectedDevice);
    // A count that was never stored reads as zero.
    const std::int64_t strikes = record->passthroughZeroCurrentStrikes.value_or(0);

    SettingsStore& store = SettingsStore::shared();
    const auto storeStrikes = [&store, index](std::int64_t value) {
        store.modify(index, [value](SettingsStruct& s) { s.passthroughZeroCurrentStrikes = value; });
        store.saveSettings(store.settings());
    };

    // Must come before the test: a reading from before the pause could still say charging and pass
    // for a trickle.
    power_command::refreshBatteryCacheIfStale(*batteryEngine);
    if (batteryEngine->cachedIsCharging()) {
        // Nothing to clear, so the settings are not written again.
        if (strikes == 0)
            return;
        // A single observed trickle resets the count, so strikes have to come in a row to latch.
        storeStrikes(0);
        VoltaroLogger::important("Passthrough trickle observed — cleared no-current strikes", LogCategory::control);
        return;
    }

    // The first pause without current goes from 0 to 1 and the next from 1 to 2, the value from
    // which noTrickleHardwareLatched answers true.
    const std::int64_t count = strikes + 1;
    const bool latched = count >= kPassthroughStrikesToLatch;
    storeStrikes(count);
    VoltaroLogger::essential("Passthrough AAUT1 pause left 0 current (strike " + QString::number(count) + "/2)"
            + (latched ? QStringLiteral(" — latching no-trickle hardware, pausing with AAUT0 from now on") : QString()),
        LogCategory::control);
    AnalyticsManager::logEvent(QStringLiteral("passthrough_no_current_detected"),
        AnalyticsParameters {{QStringLiteral("strikes"), count}, {QStringLiteral("latched"), latched}});
    if (!latched)
        return;
    // The count is already stored at this point, so the charge action that follows finds the
    // hardware latched.
    postCarModeChanged(false, QStringLiteral("noTrickleHardwareLatched"));
    // With this origin sendCommandsIfNeeded treats a PIO20 as critical, so a renewed cut is not
    // skipped as a repeat of the pause already sent.
    executeChargeAction(ChargeActionOrigin::powerStateRetry, ChargeActionContext::defaultContext());
}

} // namespace voltaro
