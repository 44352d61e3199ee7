/*
 * Handles the dongle's "OK+" replies: handleOKCommand picks a handler by command name, and the
 * handler parses the payload, updates engine, process-wide or stored state, and queues follow-up
 * commands or notifications. The connection-time queries form a chain: an awaited PINC reply
 * starts the initial requests, CAPA checks which dongle answered and then either asks for ISPD or
 * completes the queries itself, and ISPD completes them for PD devices. Completion leads to the
 * first charge action, so an early return in that chain can hold back charging decisions.
 * Notifications posted through MainQueue hold the engine weakly or not at all.
 */
#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/replies/device_identity_validation.h"
#include "engine/replies/engine_replies_support.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/firmware_slot_report_sink.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

namespace {

// Keeps a missing payload, shown as nil, apart from an empty one, shown as nothing between the
// quotes.
QString orNil(const std::optional<QString>& payload)
{
    return payload ? dongle::printable(*payload) : QStringLiteral("nil");
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The length stays visible: a four-digit PIN appears as four asterisks.
QString masked(const QString& text)
{
    return QString(text.size(), u'*');
}

// The power modes a supply allows.
bool modeAvailable(PowerMode mode, bool pdSupply)
{
    // Basic works on any supply; full and half USB-PD need a PD supply.
    return pdSupply || mode == PowerMode::basic;
}

// The dongle's own word on its 5 V hold. A "none" that may answer a release written before the
// latest hold says nothing of that hold.
void noteFiveVoltHoldReply(ControlEngine& engine, const std::optional<QString>& payload)
{
    // A missing payload becomes an empty text, which matches neither "5" nor "0" and leaves the
    // flag as it was. A "5" is believed at once; a "0" counts only while fiveVoltHoldLastWritten
    // is false.
    const QString held = payload ? dongle::trimmedWhitespace(*payload) : QString();
    if (held == QLatin1String("5"))
        engine.postPauseFiveVoltHold = true;
    else if (held == QLatin1String("0") && !engine.fiveVoltHoldLastWritten)
        engine.postPauseFiveVoltHold = false;
}

} // namespace

void ControlEngine::handleOKCommand(
    const QString& command, const std::optional<QString>& payload, bool isFromMessageSender)
{
    // A PIN reply's payload is never shown in clear, not even here.
    if (consoleLinesWanted()) {
        const QString shownPayload = payload && command == QLatin1String("PINC") ? masked(*payload) : orNil(payload);
        consoleLine("ControlEngine: handleOKCommand called with command: '" + dongle::printable(command)
            + "', payload: '" + shownPayload + "', isFromMessageSender: " + boolText(isFromMessageSender));
    }

    // Names are compared exactly, including case. A name that matches no branch changes no state,
    // and the isFromMessageSender flag influences nothing but the STAT handler.
    const auto is = [&](const char* name) { return command == QLatin1String(name); };
    if (is("PINC"))
        handlePINCReply(payload);
    else if (is("CONN"))
        VoltaroLogger::important(QStringLiteral("Connection confirmed via BLE"), LogCategory::ble);
    else if (is("PIO2"))
        handlePIO2Reply(payload);
    else if (is("TMON"))
        handleTMONReply(payload);
    else if (is("PWMT"))
        handlePWMTReply(payload);
    else if (is("AUTO"))
        handleAUTOReply(payload);
    else if (is("CAPA"))
        handleCAPAReply(payload);
    else if (is("ISPD"))
        handleISPDReply(payload);
    else if (is("PWGA"))
        handlePWGAReply(payload);
    else if (is("STAT"))
        handleSTATReply(payload, isFromMessageSender);
    else if (is("POWE"))
        consoleLine("ControlEngine: Processing POWE response with payload: '" + orNil(payload) + "'");
    else if (is("PDMO"))
        handlePDMOReply(payload);
    else if (is("AAUT"))
        handleAAUTReply(payload);
    else if (is("VOLT"))
        noteFiveVoltHoldReply(*this, payload);
    else if (is("SERI"))
        handleSERIReply(payload);
    else if (is("OADI"))
        handleOADIReply(payload);
    else if (is("PDLK"))
        onChargerStuckReported(payload);
    else if (is("FWVR")) {
        // The firmware version goes two ways: to the version report first, then to the stored
        // self-description, which HWVR and MAXV reach directly.
        onFirmwareVersionReported(payload);
        storeHardwareSelfDescription(command, payload);
    } else if (is("HWVR") || is("MAXV"))
        storeHardwareSelfDescription(command, payload);
}

// Acts on a PINC reply only while one is awaited. Clearing the flag before anything else makes a
// second reply fall into the ignore branch, so the initial requests go out once per awaited PIN.
void ControlEngine::handlePINCReply(const std::optional<QString>& payload)
{
    if (!awaitingPinResponse) {
        consoleLine(QStringLiteral("ControlEngine: Received OK+PINC while not awaiting PIN response - ignoring"));
        return;
    }
    awaitingPinResponse = false;
    // The three outcomes differ only in the console line. "BYE" must match exactly, as the payload
    // is not trimmed; any other payload counts as success.
    if (!payload)
        consoleLine(
            QStringLiteral("ControlEngine: PIN command acknowledged (generic OK+PINC). Assuming success/not needed."));
    else if (*payload == QLatin1String("BYE"))
        consoleLine(
            QStringLiteral("ControlEngine: PIN Authentication FAILED. Device might be locked or PIN incorrect."));
    else
        consoleLine("ControlEngine: PIN Authentication successful (or PIN already set/not needed). Payload: "
            + masked(*payload));
    // A rejected PIN does not stop the connection-time queries.
    sendInitialRequests();
}

// Records whether the dongle's own limiter is running and, if so, withdraws the engine's output
// timer and power-state checker. An "off" reply updates the flag and notifies, but does not
// restart the checker here.
void ControlEngine::handleAUTOReply(const std::optional<QString>& payload)
{
    const std::optional<bool> on
        = payload ? dongle::parseSwitch(dongle::trimmedWhitespace(*payload)) : std::optional<bool>();
    // Covers an unreadable payload as well as a missing one. Leaving here keeps the generation
    // unrecorded, so a later CAPA reply on this connection may still ask for the state.
    if (!on) {
        VoltaroLogger::important(QStringLiteral("Received AUTO response without payload"), LogCategory::ble);
        return;
    }
    const bool isActive = *on;
    // Marks the AUTO state as known for this connection; handleCAPAReply compares the number and
    // skips its own query when they match.
    manualSwitchAutoReportGeneration = ble->connectionGeneration();
    VoltaroLogger::important(
        "Received AUTO response: " + *payload + " (isActive: " + boolText(isActive) + ")", LogCategory::ble);
    // Lives in the process state, not on the engine, so it is not lost with this engine object.
    EngineProcessState::shared().hardwareModeActive = isActive;
    if (isActive) {
        // The dongle's own limiter decides the output now: no timer of ours may switch it behind the
        // limiter, and an output we cut is handed over passing power.
        ble->sendMessage(QString(dongle::kPWMT0), QStringLiteral("hardwareModeClearTimer"));
        EngineProcessState::shared().outputCutTimerMayBeArmed = false;
        // Acts only if the last output command sent was "off". The record is then moved to PIO21,
        // so a repeated AUTO reply does not send the switch-on again.
        if (lastSentPIOCommand.get() == QString(dongle::kPIO20)) {
            ble->sendMessage(QString(dongle::kPIO21), QStringLiteral("hardwareModeOutputOn"));
            lastSentPIOCommand = QString(dongle::kPIO21);
        }
        // Nothing else may judge the power state while the dongle's own limiter runs.
        if (powerStateChecker)
            powerStateChecker->stop();
        // Stopped first, then released; dropping the pointer makes later null checks see that no
        // checker is active.
        powerStateChecker.reset();
        VoltaroLogger::important(
            QStringLiteral("Cancelled PowerStateChecker due to hardware mode activation"), LogCategory::ble);
    }
    NotificationCenter::shared().post(
        replyNotifications::hardwareModeAutoStatusUpdate, UserInfo {{QStringLiteral("isActive"), isActive}});
}

// Takes the capability bits through a fixed order: parse, confirm the dongle's identity, store the
// bits, then send the queries that depend on them. An unreadable payload ends it before any state
// changes, and so leaves the connection-time queries open.
void ControlEngine::handleCAPAReply(const std::optional<QString>& payload)
{
    const std::optional<std::int64_t> value = payload ? dongle::parseInteger(*payload) : std::nullopt;
    if (!value) {
        consoleLine("ControlEngine: Failed to parse CAPA value from payload: '" + orNil(payload) + "'");
        return;
    }
    const std::int64_t v = *value;

    // The first capability report of an engine names the dongle; a later one that differs in any
    // bit but the charge-deadline bit means a silent reconnection reached another dongle.
    if (!expectedCapabilities) {
        // Kept for the life of the engine. A later report that differs in the charge-deadline bit
        // alone is accepted without updating this value, so comparisons stay tied to the first
        // report.
        expectedCapabilities = v;
        VoltaroLogger::important("📝 Stored expected device capabilities: " + QString::number(v), LogCategory::control);
    } else if (((*expectedCapabilities ^ v) & ~dongle::capability::chargeDeadline) != 0) {
        // XOR leaves just the bits that differ, and the mask drops the deadline bit. Expected 5
        // and received 4 give 1, a mismatch unless that bit is the deadline bit.
        VoltaroLogger::essential("🚨 DEVICE IDENTITY MISMATCH DETECTED! Expected CAPA:"
                + QString::number(*expectedCapabilities) + ", Got CAPA:" + QString::number(v),
            LogCategory::control);
        VoltaroLogger::essential(
            QStringLiteral("🚨 Connected to WRONG device - disconnecting and forcing fresh scan"), LogCategory::control);
        // The intentional mark is set before the link is cancelled, so it already stands when the
        // disconnect arrives. The return further down keeps the wrong dongle's bits out of the
        // engine and the settings record.
        ble->setIntentionalDisconnect(true);
        if (ble->hasPeripheral())
            ble->cancelConnectionAttempt(QStringLiteral("Device identity mismatch - CAPA validation failed"));
        stopAndNotifyScanner(true);
        return;
    } else {
        VoltaroLogger::important(
            "✅ Device identity validated - CAPA matches expected: " + QString::number(v), LogCategory::control);
    }

    // Has to come before the capability tests that follow, or they would judge this dongle by the
    // previous bits.
    setDeviceCapabilities(v);
    consoleLine("ControlEngine: Set capabilities to " + QString::number(v));

    // Asks for the AUTO state only if no AUTO reply was recorded on this connection. With a
    // recorded generation of 3, a reconnection that moves the link to 4 brings a fresh query.
    if (hasManualSwitchCapability() && manualSwitchAutoReportGeneration != ble->connectionGeneration())
        ble->sendMessage(dongle::kAUTOQuery, QStringLiteral("manualSwitchReadAutoState"));

    const bool pdCapable = deviceHasCapability(dongle::capability::powerDelivery);
    SettingsStore& store = SettingsStore::shared();
    // The sign is tested before the cast, since -1 as size_t would be a huge index. Settings are
    // saved only if modify reports success.
    if (currentSelectedDevice >= 0
        && store.modify(static_cast<std::size_t>(currentSelectedDevice),
            [&](SettingsStruct& record) { record.hasPowerDeliveryCapability = pdCapable; }))
        store.saveSettings(store.settings());

    sendCompleteDarkModeIfNeeded();

    if (pdCapable) {
        // Either sign of PD is enough to skip ISPD, but not before the queries are complete: with
        // PDMO state 2 and initialQueriesComplete false, the query is still sent.
        const bool isPdSupply = GlobalVoltaroState::shared().isPdSupply.get();
        // The ISPD reply completes the connection-time queries: it is skipped only once they are
        // complete, or a USB-PD level reported early (a ramp started by the first decision) would
        // keep every later decision waiting.
        if ((currentPdmoState == 2 || isPdSupply) && initialQueriesComplete) {
            consoleLine("ControlEngine: PD mode already established (PDMO state: "
                + QString::number(currentPdmoState.value_or(-1)) + ", isPdSupply: " + boolText(isPdSupply)
                + ") - skipping redundant ISPD query");
        } else {
            consoleLine(
                QStringLiteral("ControlEngine: Device has PD capability detected via CAPA. Sending ISPD query."));
            ble->sendMessage(dongle::kISPDQuery, QStringLiteral("handleOKCommand_capa_ispdQuery"));
            VoltaroLogger::logCommand(dongle::kISPDQuery);
        }
        restoreCarModeOnReconnect();
        return;
    }

    consoleLine(
        QStringLiteral("ControlEngine: Device has no PD capability. Skipping ISPD and completing initial queries."));
    // Without PD there is no ISPD reply to wait for, so this branch does what that reply would do:
    // it queues the status query, then completes the queries.
    ble->sendMessage(dongle::kSTATQuery, QStringLiteral("handleOKCommand_capa_statQuery"));
    VoltaroLogger::logCommand(dongle::kSTATQuery);
    restoreCarModeOnReconnect();
    completeInitialQueries(
        QStringLiteral("ControlEngine: Initial queries complete for non-PD device. Taking first charge action."),
        ChargeActionOrigin::initialCAPAQuery);
}

// Settles whether the supply offers USB-PD, checks the applied power mode against that answer, and
// completes the connection-time queries. An unreadable payload returns before completion.
void ControlEngine::handleISPDReply(const std::optional<QString>& payload)
{
    const std::optional<std::int64_t> value = payload ? dongle::parseInteger(*payload) : std::nullopt;
    if (!value) {
        consoleLine("ControlEngine: Failed to parse ISPD value from payload: '" + orNil(payload) + "'");
        return;
    }
    const std::int64_t p = *value;
    GlobalVoltaroState& global = GlobalVoltaroState::shared();
    // A PD supply, once seen, is not withdrawn by a later ISPD reply.
    if (global.isPdSupply.get())
        return;

    const bool laptop = isLaptopDongle();
    // Zero is basic on the effectivePowerDeliveryMode scale, so both full and half USB-PD count as
    // "not basic".
    const bool laptopModeNotBasic = laptop && effectivePowerDeliveryMode() != 0;
    // An established PDMO2 outweighs an ISPD of 0 on a laptop dongle. This path leaves isPdSupply
    // and the applied mode untouched, yet still queues STAT and completes the queries. An unknown
    // PDMO state does not equal 2 and takes the ordinary path.
    if (laptopModeNotBasic && p == 0 && currentPdmoState == 2) {
        consoleLine(QStringLiteral("ControlEngine: Voltaro for Notebooks with PDMO2 established - ignoring ISPD:0 "
                                   "(device can do PD negotiation without ISPD=1)"));
        ble->sendMessage(dongle::kSTATQuery, QStringLiteral("handleOKCommand_ispd_statQuery_laptops"));
        VoltaroLogger::logCommand(dongle::kSTATQuery);
        completeInitialQueries(
            QStringLiteral(
                "ControlEngine: Initial queries complete for Voltaro Notebooks. Taking first charge action."),
            ChargeActionOrigin::initialISPDQuery);
        return;
    }

    // Only 1 means a PD supply; any other number, such as 2, is treated as none.
    const bool newValue = p == 1;
    const bool oldValue = global.isPdSupply.get();
    global.isPdSupply = newValue;
    // Remembers which peripheral showed a PD supply, in process state that is independent of this
    // engine. Nothing is recorded for a negative answer or an unknown peripheral.
    if (newValue && lastConnectedPeripheralUUID)
        EngineProcessState::shared().pdSupplySeenOn = lastConnectedPeripheralUUID;
    consoleLine("ControlEngine: Updated PD supply status from " + boolText(oldValue) + " to " + boolText(newValue)
        + " from ISPD:" + QString::number(p));
    NotificationCenter::shared().post(Notifications::pdSupplyStatusChanged);

    const std::optional<PowerMode> applied = lastAppliedPowerMode.get();
    // With no mode applied yet, an earlier PDMO2 failure in this session decides for basic at
    // once; without one, the choice is left to the charging decision. An applied mode is instead
    // checked for validity.
    if (!applied && pdmo2SessionFailedFallback) {
        consoleLine(
            QStringLiteral("ControlEngine: PDMO2 previously failed in this session - using PDMO1 fallback instead"));
        persistFallbackToBasic(QStringLiteral("voltaroForNotebooks_ISPD_handler_fallback"));
        // Queued so that observers run after this handler is done; the block captures nothing and
        // does not depend on the engine.
        MainQueue::post([] {
            NotificationCenter::shared().post(replyNotifications::pdModeUnavailableFallback,
                UserInfo {{QStringLiteral("message"),
                    QStringLiteral("PD mode unavailable with this power supply - using Basic 5V mode")}});
        });
    } else if (!applied) {
        VoltaroLogger::important(
            QStringLiteral("Initial PD query: deferring power commands to charging decision"), LogCategory::power);
    } else {
        const PowerMode mode = *applied;
        // A laptop dongle whose mode is not basic counts as PD-capable even at ISPD 0. So with p =
        // 0, an applied fullPD stays valid there, while on another dongle it fails the check and
        // the stored mode is applied again.
        const bool effectivePD = laptop ? (laptopModeNotBasic || p == 1) : p == 1;
        if (modeAvailable(mode, effectivePD)) {
            consoleLine("ControlEngine: Current applied mode " + powerModeDisplayName(mode)
                + " is still valid for PD status " + boolText(p == 1) + " (effectivePD: " + boolText(effectivePD)
                + "). No reapplication needed.");
            // Copied as a plain number, the same 1 to 3 the settings use, so the queued block
            // needs no engine.
            const int raw = static_cast<int>(mode);
            MainQueue::post([raw] {
                NotificationCenter::shared().post(
                    Notifications::powerModeChanged, UserInfo {{QStringLiteral("mode"), raw}});
            });
        } else {
            // Cleared before the call, so the stored mode is applied with no earlier mode on
            // record.
            lastAppliedPowerMode = std::nullopt;
            CommandLayerServices::shared().applyStoredPowerMode(*this, false);
        }
    }

    // Queued ahead of completion, so the status request is in line before any command of the first
    // charge action.
    ble->sendMessage(dongle::kSTATQuery, QStringLiteral("handleOKCommand_ispd_statQuery"));
    VoltaroLogger::logCommand(dongle::kSTATQuery);
    completeInitialQueries(
        QStringLiteral("ControlEngine: Initial queries complete for PD device. Taking first charge action."),
        ChargeActionOrigin::initialISPDQuery);
}

// Passes the reported energy to the scheduler and tells the observers. A missing payload is read
// as "0.0", so a failed parse implies that a payload was present, which is why the log line may
// dereference it.
void ControlEngine::handlePWGAReply(const std::optional<QString>& payload)
{
    const std::optional<double> parsed = dongle::parseDecimal(payload.value_or(QStringLiteral("0.0")));
    if (!parsed)
        VoltaroLogger::debug("OK+PWGA payload is not a number: '" + *payload + "' - counting 0 Wh", LogCategory::ble);
    if (scheduler)
        scheduler->setWattHours(parsed.value_or(0.0));
    // The value is read when the block runs, not now: if two replies arrive first, both
    // notifications carry the newer figure. If the engine or scheduler is gone by then, 0 is
    // posted.
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::post([weak] {
        auto self = weak.lock();
        const double wattHours = self && self->scheduler ? self->scheduler->wattHours() : 0.0;
        NotificationCenter::shared().post(
            Notifications::controlVClabelObservers, UserInfo {{QStringLiteral("watthour"), wattHours}});
    });
}

// Takes over the car mode the firmware reports. Unlike AUTO, an unreadable payload is not refused:
// anything but "1" after trimming counts as off.
void ControlEngine::handleAAUTReply(const std::optional<QString>& payload)
{
    if (!payload) {
        VoltaroLogger::important(QStringLiteral("Received OK+AAUT without payload — ignoring"), LogCategory::ble);
        return;
    }
    const bool on = dongle::trimmedWhitespace(*payload) == QLatin1String("1");
    VoltaroLogger::important("Received OK+AAUT:" + *payload + " (firmware says car mode "
            + (on ? QStringLiteral("ON") : QStringLiteral("OFF")) + ")",
        LogCategory::ble);
    currentAAUTState = on;
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    // A fallback for the case that the engine is gone when the block runs; otherwise the index
    // selected at that moment is used.
    const int deviceIndexNow = currentSelectedDevice;
    MainQueue::post([weak, on, deviceIndexNow] {
        const auto self = weak.lock();
        NotificationCenter::shared().post(Notifications::carModeChanged,
            UserInfo {{QStringLiteral("enabled"), on},
                {QStringLiteral("deviceIndex"), self ? self->currentSelectedDevice : deviceIndexNow},
                {QStringLiteral("source"), QStringLiteral("firmware")}});
    });
}

// Stores a valid serial in the record of the selected device. An invalid serial or an index
// outside the settings leaves the stored one as it is.
void ControlEngine::handleSERIReply(const std::optional<QString>& payload)
{
    const std::optional<QString> serial = validatedDeviceSerial(payload);
    if (!serial) {
        VoltaroLogger::debug(
            "Ignoring OK+SERI without a usable serial (payload: '" + orNil(payload) + "')", LogCategory::ble);
        return;
    }
    SettingsStore& store = SettingsStore::shared();
    const SettingsArray& settings = store.settings();
    if (currentSelectedDevice < 0 || static_cast<std::size_t>(currentSelectedDevice) >= settings.size())
        return;
    const auto index = static_cast<std::size_t>(currentSelectedDevice);
    // Dongles repeat their serial, and an unchanged one needs no write to the settings store.
    if (settings[index].serialNumber == *serial)
        return;
    store.modify(index, [&](SettingsStruct& record) { record.serialNumber = *serial; });
    store.saveSettings(store.settings());
    VoltaroLogger::important(
        "Stored hardware serial " + *serial + " for device index " + QString::number(index), LogCategory::ble);
}

void ControlEngine::handleOADIReply(const std::optional<QString>& payload)
{
    if (!payload)
        return;
    // The reply line is put together again because the sink takes it whole. An empty payload is
    // still passed on as "OK+OADI:", and the name is read only while the link has a peripheral.
    AppContext::current().require<FirmwareSlotReportSink>().noteOadiReply("OK+OADI:" + *payload,
        ble->peripheralIdentifier(), ble->hasPeripheral() ? ble->peripheralName() : std::nullopt);
}

} // namespace voltaro
