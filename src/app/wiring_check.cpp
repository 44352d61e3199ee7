/*
 * Holds the table of interfaces that have to be registered in an AppContext and turns its gaps
 * into one error text. A row pairs a display name with a probe generated from the interface type,
 * so the check itself is a plain loop that knows none of the types. wiringError asks
 * missingImplementations, which runs each probe against the given context and keeps the names of
 * those that found nothing. Only the table is shared; the context is a parameter, so several
 * contexts can be checked in one process.
 */
#include "app/wiring_check.h"

#include "automation/automation_orchestration.h"
#include "battery/alert_presenter.h"
#include "battery/connection_orchestration.h"
#include "battery/dongle_link_state.h"
#include "ble/ble_orchestration_link.h"
#include "ble/scanner_session.h"
#include "common/analytics_client.h"
#include "common/global_helpers.h"
#include "connection/main_engine_service.h"
#include "engine/decision/charge_history_decision_tracker.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/charge_session_sampler.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/firmware_slot_report_sink.h"
#include "engine/services/firmware_update_flag.h"
#include "engine/services/fleet_credentials.h"
#include "engine/services/fleet_status_reporter.h"
#include "engine/services/passthrough_source.h"
#include "engine/services/power_delivery_services.h"
#include "engine/services/power_watchdog_services.h"
#include "engine/services/silent_reconnection.h"
#include "engine/services/system_event_handlers.h"
#include "engine/services/widget_data_publisher.h"
#include "fleet/fleet_command_target.h"
#include "fleet/fleet_host.h"
#include "ota/firmware_update_hand_over.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/secret_store.h"

namespace voltaro {

namespace {

// T decides what is looked up, while `type` is only text for the message. Nothing ties the two
// together, so a row has to spell the same name twice. The FleetHost row, for example, gets the
// name "the fleet's view of this computer (FleetHost)".
template <class T> WiredInterface wired(const char* what, const char* type)
{
    // The two-argument arg() fills both markers in one pass, so a percent sign inside a label is
    // not expanded again. The lambda captures nothing: T is fixed when the template is
    // instantiated, and the probe looks at whatever context it is handed.
    return {QStringLiteral("%1 (%2)").arg(QLatin1String(what), QLatin1String(type)),
        [](AppContext& context) { return context.find<T>() != nullptr; }};
}

} // namespace

// The reference stays valid until static destruction, so callers may keep it.
const std::vector<WiredInterface>& wiredInterfaces()
{
    // Built once, on the first call; the language makes this initialisation safe when threads race
    // for it. The rows are grouped by who looks the interface up, and their order is the order of
    // the names in the error.
    static const std::vector<WiredInterface> list = {
        // Platform services without a default of their own.
        wired<SecretStore>("the secret store", "SecretStore"),
        wired<AnalyticsClient>("the analytics client", "AnalyticsClient"),
        // Reached by the shared code and the Bluetooth link.
        wired<DeviceIconSource>("the icon lookup's view of seen dongles", "DeviceIconSource"),
        wired<DeviceIconNaming>("the dongle icons of scanner entries", "DeviceIconNaming"),
        wired<BleOrchestrationLink>(
            "the connection orchestration, as the Bluetooth link sees it", "BleOrchestrationLink"),
        // Reached by the battery side.
        wired<DongleLinkState>("the state of the Bluetooth link", "DongleLinkState"),
        wired<ConnectionOrchestration>(
            "the connection orchestration, as the battery side sees it", "ConnectionOrchestration"),
        wired<AlertPresenter>("alerts over the application window", "AlertPresenter"),
        // Reached by the control engine.
        wired<PassthroughSource>("the car-host passthrough mode and detector", "PassthroughSource"),
        wired<SilentReconnectionFactory>("the silent reconnection of each engine", "SilentReconnectionFactory"),
        wired<PowerDeliveryServices>("power delivery and voltage supervision", "PowerDeliveryServices"),
        wired<PowerWatchdogServices>(
            "the power-mode commands and unplug verification of the watchdogs", "PowerWatchdogServices"),
        wired<CommandLayerServices>("the supervision and host services of the command layer", "CommandLayerServices"),
        wired<SystemEventHandlers>("the engine's system event handlers", "SystemEventHandlers"),
        wired<BleHeartbeatControl>("the AT+STAT heartbeat", "BleHeartbeatControl"),
        wired<ChargeHistoryRecorder>("the charge history", "ChargeHistoryRecorder"),
        wired<ChargeSessionSampler>("the charge history's telemetry samples", "ChargeSessionSampler"),
        wired<FirmwareSlotReportSink>("the firmware update checker", "FirmwareSlotReportSink"),
        wired<FleetStatusReporter>("the fleet link", "FleetStatusReporter"),
        wired<FleetCredentials>("the fleet link's credentials", "FleetCredentials"),
        wired<FirmwareUpdateFlag>("the firmware update in progress", "FirmwareUpdateFlag"),
        wired<WidgetDataPublisher>("the widget surface", "WidgetDataPublisher"),
        // Reached by the fleet link.
        wired<FleetHost>("the fleet's view of this computer", "FleetHost"),
        wired<FleetCommandTarget>("the automation bridge, as the fleet's remote commands use it", "FleetCommandTarget"),
        // Started and stopped by the application's launch and quit.
        wired<MainEngineService>("the connection service", "MainEngineService"),
        // Reached by the firmware update screen and the firmware update checker.
        wired<FirmwareUpdateHandOver>("the hand-over of the dongle around an update", "FirmwareUpdateHandOver"),
        // Reached by the automation bridge and the widget record.
        wired<AutomationOrchestration>(
            "the connection orchestration, as automation sees it", "AutomationOrchestration"),
    };
    return list;
}

// Goes through the whole table and does not stop at the first gap, so one run names them all. The
// probes see the context as it is at the call: an interface registered later still counts as
// missing, so registration has to come first.
QStringList missingImplementations(AppContext& context)
{
    QStringList missing;
    for (const auto& entry : wiredInterfaces())
        if (!entry.isImplemented(context))
            missing.append(entry.name);
    return missing;
}

QString wiringError(AppContext& context)
{
    const QStringList missing = missingImplementations(context);
    // The empty string is the success signal. Without this return a complete context would still
    // yield the heading, and a caller testing for emptiness would take it for an error.
    if (missing.isEmpty())
        return {};
    // join() puts its separator only between names, so the heading brings the line break and
    // indent for the first one. With A and B missing, the text ends in ":\n  A\n  B".
    return QStringLiteral("the application is not wired completely; nothing implements:\n  ")
        + missing.join(QStringLiteral("\n  "));
}

} // namespace voltaro
