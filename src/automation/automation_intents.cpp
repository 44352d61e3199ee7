/*
 * Runs the automation actions on VoltaroMCPBridge and words each outcome as an IntentDialog: a
 * sentence, plus a failure name when it failed. The synchronous actions share perform, which runs
 * the bridge call inside inAutomationFrame and picks the success sentence or the one from
 * errorDialog. connectToDevice is a coroutine and words its own errors. setChargeLimit and
 * setPowerMode may replace the success sentence afterwards, because the bridge can report
 * something other than what was asked.
 */
#include "automation/automation_intents.h"

#include "automation/voltaro_mcp_bridge.h"
#include "ble/ble_manager.h"
#include "common/charge_limit_range.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"

#include <functional>

namespace voltaro {

// Goes through the bridge's mode so that the words accepted here and the one the PowerMode query
// returns come from the same function.
QString powerModeOptionRawValue(PowerModeOption option)
{
    return mcpPowerModeRawValue(mcpPowerMode(option));
}

// Inverts powerModeOptionRawValue by trying each option, so the match is exact and case-sensitive.
// A new option has to join this list, or its own word will not parse on the command line or over
// D-Bus.
std::optional<PowerModeOption> powerModeOptionFromRawValue(const QString& raw)
{
    for (PowerModeOption option : {PowerModeOption::basic, PowerModeOption::fullPD, PowerModeOption::halfPD})
        if (powerModeOptionRawValue(option) == raw)
            return option;
    return std::nullopt;
}

QString powerModeOptionTitle(PowerModeOption option)
{
    switch (option) {
    case PowerModeOption::basic:
        return QStringLiteral("Basic 5V");
    case PowerModeOption::fullPD:
        return QStringLiteral("Full Power Delivery");
    case PowerModeOption::halfPD:
        return QStringLiteral("Half Power Delivery");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new option lacks a title.
    return {};
}

MCPPowerMode mcpPowerMode(PowerModeOption option)
{
    switch (option) {
    case PowerModeOption::basic:
        return MCPPowerMode::basic5V;
    case PowerModeOption::fullPD:
        return MCPPowerMode::fullPD;
    case PowerModeOption::halfPD:
        return MCPPowerMode::halfPD;
    }
    return MCPPowerMode::basic5V;
}

namespace intents {

namespace {

// The part of a failure meant for programs: the case name of an MCPError, otherwise just
// "cancelled" or "failed". AutomationDBusService builds its D-Bus error name from it.
QString failureName(const Error& error)
{
    if (const auto mcp = MCPError::from(error))
        return mcp->caseName();
    return error.isCancellation() ? QStringLiteral("cancelled") : QStringLiteral("failed");
}

// The openings of an action's error sentences: `failed` for an operation that failed, `cannot` for
// a condition that was not met, `unexpected` for the rest. The detail is appended directly, so
// each has to end in a colon and a space.
struct Prefixes {
    const char* failed;
    const char* cannot;
    const char* unexpected;
};

// Selects which errors get a sentence of their own. powerMode words actionNotApplicable but not
// settingsUnavailable, chargeLimit adds invalidChargePercentage to the common ones, and common has
// neither addition.
enum class Variant { common, powerMode, chargeLimit };

// How a charge action's error becomes its sentence.
QString errorDialog(const Error& error, const Prefixes& p, Variant variant)
{
    const QString failed = QString::fromUtf8(p.failed);
    const QString cannot = QString::fromUtf8(p.cannot);
    const QString unexpected = QString::fromUtf8(p.unexpected);
    // A case the variant does not word leaves the switch and ends in the `unexpected` sentence,
    // like an error that is no MCPError. settingsUnavailable, for instance, gives "Device settings
    // are unavailable." for a charge limit but the unexpected wording for a power mode.
    if (const auto mcp = MCPError::from(error)) {
        switch (mcp->kind) {
        case MCPError::Case::operationFailed:
            return failed + mcp->text;
        case MCPError::Case::engineNotAvailable:
            return cannot + mcp->text;
        case MCPError::Case::notConnected:
            return cannot + QStringLiteral("Voltaro is not connected to any device.");
        case MCPError::Case::settingsUnavailable:
            if (variant != Variant::powerMode)
                return cannot + QStringLiteral("Device settings are unavailable.");
            break;
        case MCPError::Case::actionNotApplicable:
            if (variant == Variant::powerMode)
                return cannot + mcp->text;
            break;
        case MCPError::Case::invalidChargePercentage:
            if (variant == Variant::chargeLimit)
                return QStringLiteral("Invalid charge percentage: %1%. Please choose a value between 1% and 100%.")
                    .arg(mcp->percentage);
            break;
        default:
            break;
        }
    }
    return unexpected + userDescription(error);
}

// The operation has finished when this returns, so callers may let it write to their locals by
// reference. `success` is built before the operation runs and cannot depend on its result; callers
// that need that set the text afterwards.
IntentDialog perform(const std::function<Result<void>()>& operation, const QString& success, const Prefixes& prefixes,
    Variant variant = Variant::common)
{
    const Result<void> result = inAutomationFrame(operation);
    if (result.ok())
        return {success, std::nullopt};
    return {errorDialog(result.error(), prefixes, variant), failureName(result.error())};
}

} // namespace

// A failed connection comes back as a dialog with a failure name and not as an error of the task.
Task<IntentDialog> connectToDevice()
{
    auto& bridge = VoltaroMCPBridge::shared();
    const auto peripheral = BLEManager::shared().blePeripheral.get();
    // An existing connection counts as success: the function answers at once, without asking the
    // bridge to connect. The sentence names the first eight characters of the identifier, or none
    // when the bridge has no identifier.
    if (peripheral && peripheral->state() == BlePeripheralState::connected) {
        const auto identifier = bridge.connectedDeviceIdentifier();
        if (!identifier)
            co_return IntentDialog {QStringLiteral("Already connected to a Voltaro device."), std::nullopt};
        co_return IntentDialog {
            QStringLiteral("Already connected to Voltaro device %1.").arg(uuidText(*identifier).left(8)), std::nullopt};
    }
    const Result<void> result = co_await inAutomationFrame(bridge.connectToDevice(std::nullopt));
    if (result.ok())
        co_return IntentDialog {QStringLiteral("Successfully connected to Voltaro device."), std::nullopt};
    const Error& error = result.error();
    QString text;
    const auto mcp = MCPError::from(error);
    // Only the sentence is chosen here. A case without its own wording gets the general one, but
    // failureName below still passes on its case name, so a client can tell it apart.
    if (mcp && mcp->kind == MCPError::Case::timeout)
        text = QStringLiteral("Connection attempt timed out. Please try again.");
    else if (mcp && mcp->kind == MCPError::Case::operationFailed)
        text = QStringLiteral("Failed to connect: ") + mcp->text;
    else if (mcp && mcp->kind == MCPError::Case::deviceNotFound)
        text = QStringLiteral("No Voltaro devices found. Make sure your device is nearby and powered on.");
    else
        text = QStringLiteral("An unexpected error occurred while connecting: ") + userDescription(error);
    co_return IntentDialog {text, failureName(error)};
}

IntentDialog startCharging()
{
    return perform([] { return VoltaroMCPBridge::shared().startCharging(); },
        QStringLiteral("Voltaro is now starting to charge your device."),
        {"Failed to start charging: ", "Cannot start charging: ",
            "An unexpected error occurred while trying to start charging: "});
}

IntentDialog stopCharging(bool allowBufferedDischargeMode)
{
    return perform([=] { return VoltaroMCPBridge::shared().stopCharging(allowBufferedDischargeMode); },
        QStringLiteral("Voltaro has stopped charging your device %1.")
            .arg(allowBufferedDischargeMode ? QStringLiteral("with buffered discharge mode enabled")
                                            : QStringLiteral("completely")),
        {"Failed to stop charging: ", "Cannot stop charging: ",
            "An unexpected error occurred while trying to stop charging: "});
}

IntentDialog setChargeLimit(int chargeLimit)
{
    // Checked before the engine or the settings are touched, so 0 or 101 changes nothing. A
    // percentage that the bridge itself refuses is worded by errorDialog instead.
    if (!ChargeLimitRange::contains(chargeLimit))
        return {QStringLiteral("Please choose a charge limit between 1% and 100%."), QStringLiteral("invalidArgument")};
    int set = chargeLimit;
    // A limit set here turns scheduling off: the answer says so, as the user may not expect it.
    bool schedulingWasOn = false;
    // Has to be read before the limit is set, since setting it turns scheduling off. When the
    // engine is not ready the flag stays false, and the attempt below reports whatever error it
    // meets.
    if (const auto engine = VoltaroMCPBridge::shared().ensureEngineReady(); engine.ok())
        schedulingWasOn = SettingsStore::shared()
                              .settings()[static_cast<std::size_t>((*engine)->currentSelectedDevice)]
                              .chargingSchedulerEnabled;
    IntentDialog dialog = perform(
        [&]() -> Result<void> {
            // perform takes an operation without a value, so the lambda passes on only the error
            // and hands the applied limit out through `set`.
            const auto result = VoltaroMCPBridge::shared().setTargetChargePercentage(chargeLimit);
            if (!result.ok())
                return result.error();
            // Asked for 82, a dongle with steps of 5 % gives 80 here, and the sentence below then
            // names both numbers. When they are equal, the short sentence is used.
            set = *result;
            return {};
        },
        QString(),
        {"Failed to set charge limit: ", "Cannot set charge limit: ",
            "An unexpected error occurred while setting charge limit: "},
        Variant::chargeLimit);
    // The answer names the limit that was set, which the laptop dongle takes in steps of 5 %.
    if (dialog.ok())
        dialog.text = set == chargeLimit
            ? QStringLiteral("Voltaro charge limit set to %1%.").arg(set)
            : QStringLiteral("Voltaro charge limit set to %1% (this Voltaro takes its limit in steps of 5%: the "
                             "nearest to %2%).")
                  .arg(set)
                  .arg(chargeLimit);
    // Added only after a success, and only when scheduling was on beforehand; otherwise the answer
    // ends with the limit.
    if (dialog.ok() && schedulingWasOn)
        dialog.text += QStringLiteral(" Scheduling was turned off.");
    return dialog;
}

IntentDialog setPowerMode(PowerModeOption powerMode)
{
    // Overwritten only when the bridge succeeds, so it means something only together with
    // dialog.ok(), which is why the test below asks for both.
    auto change = VoltaroMCPBridge::PowerModeChange::applied;
    IntentDialog dialog = perform(
        [&]() -> Result<void> {
            const auto result = VoltaroMCPBridge::shared().setPowerMode(mcpPowerMode(powerMode));
            if (!result.ok())
                return result.error();
            change = *result;
            return {};
        },
        QStringLiteral("Voltaro power mode set to %1.").arg(powerModeOptionTitle(powerMode)),
        {"Failed to set power mode: ", "Cannot set power mode: ",
            "An unexpected error occurred while setting power mode: "},
        Variant::powerMode);
    // Nothing is said done that the dongle was not told.
    if (dialog.ok() && change == VoltaroMCPBridge::PowerModeChange::keptForManualSwitch)
        dialog.text = QStringLiteral("Voltaro power mode %1 saved: Manual Switch holds the output, so it applies "
                                     "once Manual Switch is turned off.")
                          .arg(powerModeOptionTitle(powerMode));
    // A mode kept for later is still a success: the dialog has no failure name, so the D-Bus
    // client gets a normal reply and `voltaro ctl` exits with 0. Only the sentence tells the two
    // apart.
    return dialog;
}

// Sets the mode to the given value and does not flip it, so repeating a call asks for the same
// state again.
IntentDialog toggleBufferedDischargeMode(bool enableBufferedDischargeMode)
{
    return perform(
        [=] { return VoltaroMCPBridge::shared().setDeviceBufferedDischargeMode(enableBufferedDischargeMode); },
        QStringLiteral("Buffered discharge mode %1.")
            .arg(enableBufferedDischargeMode ? QStringLiteral("enabled") : QStringLiteral("disabled")),
        {"Failed to change buffered discharge mode: ", "Cannot change buffered discharge mode: ",
            "An unexpected error occurred while changing buffered discharge mode: "});
}

} // namespace intents

} // namespace voltaro
