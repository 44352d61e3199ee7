// The model's connection, power and status texts.
#include "ui/control/model/control_view_model.h"

#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "engine/commands/dongle_command.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/console.h"

namespace voltaro {

namespace {

// The same constant is appended and later stripped by exact match, so both sides must keep using
// it. It also holds the words "Car mode", which carModeAdjustedStatusText looks for so that it
// never adds the note twice.
const QString kPassthroughNote = QStringLiteral("Car mode — data still passes through.");
// handleManualSwitchStateChanged recognises this text by the words "Manual switch" when it clears
// it; a rewording has to keep them.
const QString kManualSwitchText
    = QStringLiteral("Manual switch active.\nCharge limiting disabled.\nMove slider to enable.");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Every key of the notification is optional: a missing one leaves its readout as it was, and a
// value equal to the one on display is neither logged nor published.
void ControlViewModel::handleLabelUpdate(const Notification& notification)
{
    const UserInfo& info = notification.userInfo;
    if (info.isEmpty()) {
        consoleLine(QStringLiteral("ControlViewModel: No userInfo in controlVClabelObservers notification"));
        return;
    }
    // Each reply of the dongle: the readouts it may have changed, and the power tile's title with
    // them, since the engine applies a mode on a connection without a notification of its own.
    updateHardwareModeState();
    updateStatDisplays();
    updatePDModeDescription();

    if (const auto error = info.get<QString>(QStringLiteral("manualSwitchError")))
        presentToast(*error);
    if (const auto text = info.get<QString>(QStringLiteral("chargingStatusText"))) {
        // The comparison uses the adjusted text, because that is what gets stored. With
        // passthrough on, a repeated "Charging" becomes "Charging" plus the note both times and is
        // seen as unchanged; comparing the raw text would publish it on every reply.
        const QString adjusted = carModeAdjustedStatusText(*text);
        if (adjusted != chargingStatusText.get()) {
            consoleLine("ControlViewModel: Updating chargingStatusText from '" + chargingStatusText.get() + "' to '"
                + adjusted + "'");
            chargingStatusText = adjusted;
        }
    }
    if (const auto temperature = info.get<QString>(QStringLiteral("lblTempState"));
        temperature && *temperature != temperatureState.get()) {
        consoleLine("ControlViewModel: Updating temperatureState from '" + temperatureState.get() + "' to '"
            + *temperature + "'");
        temperatureState = *temperature;
    }
    bool nameChanged = false;
    if (const auto name = info.get<QString>(QStringLiteral("bleName")); name && *name != connectionStatus.get()) {
        consoleLine(
            "ControlViewModel: Updating connectionStatus from '" + connectionStatus.get() + "' to '" + *name + "'");
        connectionStatus = *name;
        nameChanged = true;
    }
    // The level arrives as text: "80%" loses its sign and parses to 80. A bare "%" leaves nothing
    // to parse, and text that is not an integer yields no value; both keep the previous level.
    if (const auto level = info.get<QString>(QStringLiteral("lblCurrentSoC"))) {
        QString digits = *level;
        digits.remove(u'%');
        if (!digits.isEmpty()) {
            if (const auto parsed = dongle::parseIntegerExact(digits); parsed && *parsed != currentSoC.get()) {
                consoleLine(QStringLiteral("ControlViewModel: Updating currentSoC from %1 to %2")
                                .arg(currentSoC.get())
                                .arg(*parsed));
                currentSoC = *parsed;
            }
        }
    }
    // Runs after connectionStatus has been assigned, since the display text is built from it.
    if (nameChanged)
        updateConnectionDisplayText();
}

// Returns the text with the passthrough note on a line of its own, or unchanged when passthrough
// is not in force or the text already speaks of the car.
QString ControlViewModel::carModeAdjustedStatusText(const QString& text) const
{
    if (!env_->passthroughInForce())
        return text;
    if (text.contains(QLatin1String("Car mode")) || text.contains(QLatin1String("CarPlay")))
        return text;
    // Without a status the note stands alone, so the display does not begin with an empty line.
    if (text.isEmpty())
        return kPassthroughNote;
    return text + "\n" + kPassthroughNote;
}

// Strips the note first and then adds it back if passthrough is in force, so repeated calls give
// the same result and switching off restores the plain status.
void ControlViewModel::handleCarModeChanged()
{
    QString text = chargingStatusText.get();
    // The form with the line break must go first. Removing the bare note first would turn
    // "Charging\n" plus note into "Charging\n" and leave a blank line behind.
    text.remove("\n" + kPassthroughNote);
    text.remove(kPassthroughNote);
    if (env_->passthroughInForce())
        text = text.isEmpty() ? kPassthroughNote : text + "\n" + kPassthroughNote;
    chargingStatusText.setIfChanged(text);
}

// Shows the power sample valid at this moment, or the placeholder and empty volts and amps when
// there is none. The stale reading check is armed only while a sample is on display.
void ControlViewModel::updateStatDisplays()
{
    const auto sample = env_->powerSample(Clock::now());
    if (!sample) {
        staleReadingCheck_.cancel();
        statDisplay.setIfChanged(QStringLiteral("-- W"));
        voltsDisplay.setIfChanged(QString());
        ampsDisplay.setIfChanged(QString());
        return;
    }
    armStaleReadingCheck();
    statDisplay.setIfChanged(formatC("%.2f W", sample->watts));
    // Volts and amps may each be missing from a sample that has watts; an empty string then clears
    // the old figure. 9.04 V shows as "9.0 V".
    voltsDisplay.setIfChanged(sample->volts ? formatC("%.1f V", *sample->volts) : QString());
    ampsDisplay.setIfChanged(sample->amps ? formatC("%.2f A", *sample->amps) : QString());
}

// Names the applied power mode only while a connected peripheral, a device selected in the engine
// and a running engine are all present.
void ControlViewModel::updatePDModeDescription()
{
    QString text;
    const auto peripheral = env_->peripheral();
    if (peripheral && peripheral->connected && env_->engineSelectedDevice() && env_->engineRunning()) {
        if (const auto mode = env_->lastAppliedPowerMode()) {
            // There is no default branch: a mode added to the enum without a case here would show
            // an empty description.
            switch (*mode) {
            case PowerMode::basic:
                text = QStringLiteral("Basic 5V");
                break;
            case PowerMode::fullPD:
                text = QStringLiteral("Full Power");
                break;
            case PowerMode::halfPD:
                text = QStringLiteral("Half PD");
                break;
            }
        }
    }
    // Assigned on every path, so the old mode disappears once one of the conditions no longer
    // holds.
    pdModeDescription = text;
}

void ControlViewModel::handleBatteryLevelUpdate()
{
    // The refresh has to come before the read, which only returns what the cache holds.
    refreshBatteryCacheIfStale();
    currentSoC = env_->cachedBatteryLevel();
}

// Copies the selected device's settings into the model. Without a selection there is no entry to
// index, and the values on display stay as they are.
void ControlViewModel::handleSettingsUpdate()
{
    const auto index = selectedIndex();
    if (!index)
        return;
    syncChargeLimitFromSettings();
    allowedChargeDropPercentage = SettingsStore::shared().settings()[*index].allowedChargeDrop;
    updatePDModeDescription();
}

// Does the work of handleSettingsUpdate and also brings the battery level up to date. With no
// device selected it does nothing, not even the battery refresh.
void ControlViewModel::handleControlEngineStarted()
{
    const auto index = selectedIndex();
    if (!index)
        return;
    syncChargeLimitFromSettings();
    allowedChargeDropPercentage = SettingsStore::shared().settings()[*index].allowedChargeDrop;
    refreshBatteryCacheIfStale();
    currentSoC = env_->cachedBatteryLevel();
    updatePDModeDescription();
    // Logged last so that it reports the synced limit. Only "%1" is replaced and the second
    // percent sign stays: 80 gives "limit: 80%".
    consoleLine(QStringLiteral("ControlViewModel: Synced with settings on ControlEngine start - limit: %1%")
                    .arg(chargeLimit.get()));
}

// Builds one or two lines, in order of priority: the reconnection text while reconnecting, else
// the subtitle, else the status alone. A reconnection without a text falls through to the
// subtitle.
void ControlViewModel::updateConnectionDisplayText()
{
    // An unchanged text is not published again: nothing that shows the model is woken for it.
    if (isReconnecting.get() && !reconnectionStatusText.get().isEmpty())
        connectionDisplayText.setIfChanged(connectionStatus.get() + "\n" + reconnectionStatusText.get());
    else if (!connectionSubtitle.get().isEmpty())
        connectionDisplayText.setIfChanged(connectionStatus.get() + "\n" + connectionSubtitle.get());
    else
        connectionDisplayText.setIfChanged(connectionStatus.get());
}

void ControlViewModel::updateReconnectionStatus(bool reconnecting, const QString& statusText)
{
    // Only a change of the flag gets through. If a reconnection is already running, a second start
    // with another text is ignored and the first text stays.
    if (reconnecting == isReconnecting.get())
        return;
    isReconnecting = reconnecting;
    reconnectionStatusText = statusText;
    // The subtitle follows the flag, so the end of a reconnection also clears whatever subtitle
    // was set.
    connectionSubtitle = reconnecting ? QStringLiteral("Reconnecting...") : QString();
    consoleLine("ControlViewModel: Reconnection status updated - isReconnecting: " + boolText(reconnecting)
        + ", connectionSubtitle: '" + connectionSubtitle.get() + "'");
}

// A notification without the isReconnecting flag is ignored, not taken as false.
void ControlViewModel::handleReconnectionStatusChange(const Notification& notification)
{
    const auto reconnecting = notification.userInfo.get<bool>(QStringLiteral("isReconnecting"));
    if (!reconnecting)
        return;
    updateReconnectionStatus(
        *reconnecting, *reconnecting ? QStringLiteral("Connection unstable, reconnecting...") : QString());
}

void ControlViewModel::handleSilentReconnectionStarted()
{
    consoleLine(QStringLiteral("ControlViewModel: Silent reconnection started"));
    updateReconnectionStatus(true, QStringLiteral("Connection lost, attempting to reconnect..."));
}

// Writes the fields directly, because updateReconnectionStatus returns early when the flag is
// already false and would then leave an old text or subtitle in place.
void ControlViewModel::handleSilentReconnectionStopped()
{
    isReconnecting = false;
    reconnectionStatusText = QString();
    connectionSubtitle = QString();
    // Must follow the three resets, as it reads all of them.
    updateConnectionDisplayText();
    refreshConnectionState();
    consoleLine(QStringLiteral(
        "ControlViewModel: Silent reconnection stopped - cleared all reconnection UI and refreshed labels"));
}

void ControlViewModel::handleScannerSuccessfulConnection(const Notification& notification)
{
    consoleLine(QStringLiteral("ControlViewModel: Received scanner successful connection - refreshing labels"));
    refreshConnectionState();
    // Has no effect unless a reconnection was under way.
    updateReconnectionStatus(false, QString());
    // A missing flag counts as an ordinary connection and shows no toast.
    if (notification.userInfo.get<bool>(QStringLiteral("isManualConnection")).value_or(false))
        showManualConnectionToast();
}

void ControlViewModel::showManualConnectionToast()
{
    // Nothing would observe a separate toast notification: the warning goes through this model's
    // own toast, which the control screen shows.
    presentToast(QStringLiteral("Manual connection mode - device verification skipped"));
    consoleLine(QStringLiteral("ControlViewModel: Manual connection toast shown - device verification was skipped"));
}

void ControlViewModel::updateHandshakePending(bool pending)
{
    handshakePending = pending;
    // During a reconnection the subtitle belongs to that process, so only the pending flag is
    // stored and "Reconnecting..." stays on display.
    if (!isReconnecting.get())
        connectionSubtitle = pending ? QStringLiteral("Initializing connection...") : QString();
    updateConnectionDisplayText();
}

// Refreshes the cache before the early return, so the cached battery data is brought up to date
// even when the charging state has not changed.
void ControlViewModel::handlePowerStateChange()
{
    refreshBatteryCacheIfStale();
    const bool charging = env_->cachedIsCharging();
    if (charging == isCharging.get())
        return;
    consoleLine("ControlViewModel: Updating charging animation state to " + boolText(charging));
    isCharging = charging;
}

// The mode and popup states come from the global state, not from the notification. The
// notification's own values only decide whether the closing toast is shown.
void ControlViewModel::handleManualSwitchStateChanged(const Notification& notification)
{
    auto& global = GlobalVoltaroState::shared();
    const bool active = global.manualSwitchModeEnabled.get();
    const bool popup = global.manualSwitchPopupOn.get();
    consoleLine(
        "ControlViewModel: Manual Switch state changed - active: " + boolText(active) + ", popup: " + boolText(popup));
    // An open popup with the mode still off is no manual switch: limiting goes on.
    if (active) {
        chargingStatusText = kManualSwitchText;
    } else {
        // Clears the status only if it is the manual switch text; any other status was set by
        // someone else and is kept.
        if (chargingStatusText.get().contains(QLatin1String("Manual switch")))
            chargingStatusText = QString();
        refreshConnectionState();
    }
    const auto isActive = notification.userInfo.get<bool>(QStringLiteral("isActive"));
    const auto confirmed = notification.userInfo.get<bool>(QStringLiteral("confirmed"));
    // The toast needs an explicit isActive of false and confirmed of true, this particular
    // notification, and both mode and popup off. Since the flags are optionals, a missing one is
    // not mistaken for false.
    if (isActive && !*isActive && !active && confirmed && *confirmed
        && notification.name == Notifications::manualSwitchActiveStateChanged && !popup)
        presentToast(QStringLiteral("Manual switch deactivated"));
}

void ControlViewModel::updateHardwareModeState()
{
    const bool active = env_->hardwareModeActive();
    if (active == isHardwareModeForced.get())
        return;
    isHardwareModeForced = active;
    consoleLine("ControlViewModel: *** Hardware mode state changed to: " + boolText(active) + " ***");
}

// Shows a message for two seconds, counted from this call. The display itself is posted to the
// main queue, so showToast has not changed yet when this returns.
void ControlViewModel::presentToast(const QString& message)
{
    // The queued blocks capture this and may run after the model is gone. The weak pointer lets
    // them find out before they touch a member.
    const std::weak_ptr<int> alive = life_;
    MainQueue::post([this, alive, message] {
        if (alive.expired())
            return;
        // The message is set before the flag, so whoever reacts to showToast already reads the new
        // text.
        toastMessage = message;
        showToast = true;
    });
    // A newer toast cancels the older one's hide, so every toast shows for its full 2 s.
    toastHide_.cancel();
    toastHide_ = MainQueue::after(2.0, [this, alive] {
        if (!alive.expired())
            showToast = false;
    });
}

} // namespace voltaro
