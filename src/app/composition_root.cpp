#include "app/composition_root.h"

#include "app/app_level_heartbeat.h"
#include "app/battery_manager_readings.h"
#include "app/battery_passthrough_source.h"
#include "app/ble_manager_device_icons.h"
#include "app/ble_manager_link.h"
#include "app/ble_manager_link_state.h"
#include "app/ble_silent_reconnection.h"
#include "app/bridge_fleet_commands.h"
#include "app/firmware_update_wiring.h"
#include "app/fleet_link_credentials.h"
#include "app/gui_module.h"
#include "app/headless_alert_presenter.h"
#include "app/history_fleet_charge_events.h"
#include "app/main_engine_automation_orchestration.h"
#include "app/scheduler_host_services.h"
#include "app/secret_store_setup.h"
#include "automation/voltaro_widget_data.h"
#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/analytics_client.h"
#include "common/firmware_update_state.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/events/engine_event_handlers.h"
#include "engine/events/plug_event_handlers.h"
#include "engine/power_delivery/power_delivery_engine_services.h"
#include "fleet/charge_wake_client.h"
#include "fleet/desktop_fleet_host.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_poller.h"
#include "history/charge_event_store.h"
#include "ota/ota_server.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/power/simulated_power_source.h"
#include "platform/runtime/app_context.h"
#include "platform/storage/app_directories.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/app_state.h"
#include "platform/system/background_task_scheduler.h"
#include "platform/system/idle_inhibitor.h"
#include "platform/system/local_notifications.h"
#include "platform/system/logind_idle_inhibitor.h"
#include "platform/system/sleep_wake_monitor.h"
#include "scheduler/charging_scheduler_engine.h"
#include "updates/app_updater.h"
#include "voltaro_version.h"

namespace voltaro {

Backends Backends::real()
{
    return Backends {};
}

Backends Backends::simulated()
{
    Backends backends;
    backends.bluetooth = Bluetooth::simulated;
    backends.powerSource = std::make_shared<SimulatedPowerSource>();
    backends.secrets = std::make_shared<InMemorySecretStore>();
    backends.updateServer = std::make_shared<SimulatedUpdateServer>();
    return backends;
}

CompositionRoot::CompositionRoot(Backends backends)
    : backends_(std::move(backends))
{
}

CompositionRoot::~CompositionRoot()
{
    teardown();
}

std::shared_ptr<SimulatedPowerSource> CompositionRoot::simulatedPower() const
{
    return std::dynamic_pointer_cast<SimulatedPowerSource>(backends_.powerSource);
}

// Registers `instance` for T and remembers to take it out again at teardown.
template <class T> void CompositionRoot::add(std::shared_ptr<T> instance)
{
    if (!instance)
        return;
    context_->set<T>(std::move(instance));
    adopt<T>();
}

// Takes over the teardown of the instance already registered for T.
template <class T> void CompositionRoot::adopt()
{
    AppContext* context = context_;
    teardown_.push_back([context] { return std::static_pointer_cast<void>(context->take<T>()); });
}

void CompositionRoot::build()
{
    if (isBuilt())
        return;
    context_ = &AppContext::current();
    buildPlatform();
    buildBluetooth();
    buildBattery();
    buildEngineServices();
    buildConnection();
    buildUpdates();
}

void CompositionRoot::teardown()
{
    if (!isBuilt())
        return;
    while (!teardown_.empty()) {
        auto release = std::move(teardown_.back());
        teardown_.pop_back();
        release(); // the instance goes here unless someone else still holds it
    }
    world_.reset();
    context_ = nullptr;
}

// ---- The platform: radio, host power, secrets, desktop services, analytics ----

void CompositionRoot::buildPlatform()
{
    if (backends_.bluetooth == Backends::Bluetooth::simulated) {
        world_ = SimulatedBleWorld::install();
        adopt<SimulatedBleWorld>();
    }
    add(backends_.powerSource);
    add(backends_.secrets ? backends_.secrets : makeSecretStore(SecretStoreKind::Desktop));
    add(backends_.sleepWake);
    add(backends_.idleInhibitor);
    add(backends_.appState);
    add(backends_.notifications);
    add<BackgroundTaskScheduler>(std::make_shared<InProcessBackgroundTaskScheduler>());
    // No analytics service stands behind the client on this platform: it sends nothing.
    add<AnalyticsClient>(std::make_shared<NullAnalyticsClient>());
}

// ---- The Bluetooth link ----

// The manager is created on first use, on the radio chosen above (opening the radio is left to the
// first code that needs the link); its teardown still comes here, in order.
void CompositionRoot::buildBluetooth()
{
    adopt<BLEManager>();
    add<DongleLinkState>(std::make_shared<BLEManagerLinkState>());
    auto icons = std::make_shared<BLEManagerDeviceIcons>();
    add<DeviceIconSource>(icons);
    add<DeviceIconNaming>(icons);
}

// ---- The host battery ----

// Created on first use over the power source chosen above.
void CompositionRoot::buildBattery()
{
    adopt<BatteryManager>();
    add<AlertPresenter>(std::make_shared<HeadlessAlertPresenter>());
}

// ---- What the control engine reaches ----

void CompositionRoot::buildEngineServices()
{
    add<PassthroughSource>(std::make_shared<BatteryPassthroughSource>());
    add<SilentReconnectionFactory>(std::make_shared<BleSilentReconnectionFactory>());
    add<PowerDeliveryServices>(std::make_shared<PowerDeliveryEngineServices>());
    add<PowerWatchdogServices>(std::make_shared<PowerDeliveryWatchdogServices>(
        [](ControlEngine& engine) { startPhysicalUnplugVerification(engine); }));
    add<CommandLayerServices>(std::make_shared<PowerDeliveryCommandLayer>());
    add<SystemEventHandlers>(std::make_shared<EngineEventHandlers>());
    add<BleHeartbeatControl>(std::make_shared<AppLevelHeartbeat>());
    // The engine's decision passes and teardowns make sure the charge-wake client exists.
    auto chargeWake = std::make_shared<ChargeWakeClientHook>();
    chargeWake->makeClient = [] { ChargeWakeSessionClient::shared(); };
    add<ChargeWakeClientHook>(chargeWake);
    // The history store reads its files here, in the state directory of this run.
    auto history = std::make_shared<ChargeEventStore>(AppDirectories::stateDir(), UserDefaults::standard());
    add<ChargeEventStore>(history);
    add<ChargeHistoryRecorder>(history);
    add<ChargeSessionSampler>(history);
    add<FirmwareSlotReportSink>(std::make_shared<FirmwareCheckerSlotReports>());
    context_->get<OtaServerSettings>().standIn = backends_.updateServer;
    // The update holds the system's sleep off too: a logind "sleep" lock unless the backends bring
    // their own inhibitor.
    auto sleepInhibitor = backends_.idleInhibitor
        ? backends_.idleInhibitor
        : std::make_shared<LogindIdleInhibitor>(QDBusConnection::systemBus(), QStringLiteral("sleep"));
    add<FirmwareUpdateHandOver>(
        std::make_shared<FirmwareUpdateHandOver>(std::make_shared<AppUpdateHandOverServices>(sleepInhibitor)));
    // The one charging scheduler: every engine drives it and links itself to it.
    auto scheduler = ChargingSchedulerEngine::create(std::make_shared<SchedulerHostServices>());
    scheduler->registerBackgroundTasks(BackgroundTaskScheduler::shared());
    add<ChargingSchedulerEngine>(scheduler);
    add<EngineScheduler>(scheduler);
    buildFleetLink();
    add<FirmwareUpdateFlag>(std::make_shared<FirmwareUpdateStateFlag>());
    add<WidgetDataPublisher>(std::make_shared<VoltaroWidgetDataManager>());
}

// ---- The fleet link ----

void CompositionRoot::buildFleetLink()
{
    add<FleetHost>(std::make_shared<DesktopFleetHost>());
    add<FleetCommandTarget>(std::make_shared<BridgeFleetCommands>());
    add<FleetChargeEventSource>(std::make_shared<HistoryFleetChargeEvents>());
    auto fleet = FleetLinkManager::sharedPtr(); // the shared instance, registered on first use
    adopt<FleetLinkManager>();
    add<FleetStatusReporter>(fleet);
    add<FleetCredentials>(std::make_shared<FleetLinkCredentials>());
    auto poller = std::make_shared<FleetPoller>();
    add(poller);
    poller->start();
    if (backends_.bluetooth == Backends::Bluetooth::bluez) // the desktop application, not the simulation
        poller->watchNetworkReachability();
}

// ---- The connection orchestration ----

// Registered last: creating it brings up the Bluetooth link and the host battery, and it reaches
// everything above. It starts nothing until the application calls start().
void CompositionRoot::buildConnection()
{
    MainEngineService::Dependencies dependencies;
    dependencies.makeControlEngine
        = [this](const ControlEngineConfig& config, std::weak_ptr<ControlEngineDelegate> delegate) {
              return createControlEngine(config, std::move(delegate));
          };
    dependencies.firmwareUpdateInProgress = [] { return FirmwareUpdateState::inProgress(); };
    auto service = MainEngineService::create(std::move(dependencies));
    add<MainEngineService>(service);
    add<BleOrchestrationLink>(service);
    add<ConnectionOrchestration>(service);
    add<AutomationOrchestration>(std::make_shared<MainEngineAutomationOrchestration>(service));
    // The control screen's model, shared by the screen and the tray menu, observes from the start.
    // It comes with the window code, which a process that can show no window never loads.
    if (const GuiEntryPoints* gui = GuiModule::entryPoints(); gui && backends_.withScreens)
        add<ControlViewModel>(gui->createControlViewModel());
}

// ---- Updates of the application itself ----

// A Linux build is updated by the package manager: the updater never starts, so the update
// controls stay hidden; the host still tells the user once when a new version has started.
void CompositionRoot::buildUpdates()
{
    auto updates = std::make_shared<AppUpdater>();
    updates->configure(
        std::make_shared<PackageManagerUpdateDriver>(), QStringLiteral(VOLTARO_BUILD), QStringLiteral(VOLTARO_VERSION));
    add<AppUpdater>(updates);
}

std::shared_ptr<ControlEngine> CompositionRoot::createControlEngine(
    const ControlEngineConfig& config, std::weak_ptr<ControlEngineDelegate> delegate)
{
    auto link = std::make_shared<BLEManagerLink>(BLEManager::sharedPtr());
    auto battery = std::make_shared<BatteryManagerReadings>(BatteryManager::shared());
    return ControlEngine::create(link, battery, ChargingSchedulerEngine::shared(), config, std::move(delegate));
}

} // namespace voltaro
