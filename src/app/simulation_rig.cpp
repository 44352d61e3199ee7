#include "app/simulation_rig.h"

#include "app/composition_root.h"
#include "ble/ble_manager.h"
#include "common/firmware_update_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/format/text_format.h"
#include "platform/power/simulated_power_source.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_dongle_dfu.h"
#include "sim/simulated_dongle_peripheral.h"
#include "sim/simulated_host.h"

#include <cmath>

namespace voltaro {

namespace {
// A fixed address for the demo dongle, so its identifier stays the same from run to run.
const QUuid kDemoDongle = QUuid::fromString(QStringLiteral("{5A3E0000-0000-4000-8000-0A1B2C3D4E5F}"));
constexpr double kReconnectDelay = 5.0;
} // namespace

std::shared_ptr<SimulationRig> SimulationRig::create(const Options& options, CompositionRoot& root)
{
    return std::shared_ptr<SimulationRig>(new SimulationRig(options, root));
}

SimulationRig::SimulationRig(const Options& options, CompositionRoot& root)
    : options_(options)
    , root_(root)
    , identifier_(kDemoDongle)
{
}

SimulationRig::~SimulationRig()
{
    stop();
}

ControlEngineConfig SimulationRig::standardConfig()
{
    return ControlEngineConfig {};
}

void SimulationRig::seedSettings()
{
    auto& store = SettingsStore::shared();
    if (store.settings().empty())
        store.setSettings(store.readSettings());
    // The limit is the user's once stored: only a fresh record takes the demo's seed.
    if (!store.currentSettings() || !store.currentSettings()->deviceAddress) {
        store.modifyCurrent([&](SettingsStruct& s) {
            s.chargeLimit = options_.chargeLimit;
            s.allowedChargeDrop = options_.allowedChargeDrop;
        });
    }
    store.modifyCurrent([&](SettingsStruct& s) {
        s.deviceAddress = identifier_;
        s.lastConnectedDeviceUUID = identifier_;
        s.deviceName = dongle_->settings().name;
    });
    store.saveSettings(store.settings());
}

void SimulationRig::start()
{
    if (running_)
        return;
    if (!root_.simulatedWorld() || !root_.simulatedPower()) {
        VoltaroLogger::error(
            QStringLiteral("Simulation: the application was built on real backends"), LogCategory::app);
        return;
    }
    running_ = true;
    startedAt_ = Clock::now();

    SimulatedDongle::Config dongleConfig;
    dongleConfig.model = options_.model;
    dongle_ = std::make_shared<SimulatedDongle>(dongleConfig);
    dongle_->onCommand = [this](const QString& command) {
        commands_.append(command);
        // Queries and the heartbeat's telemetry request switch nothing.
        if (!command.endsWith(QLatin1Char('?')) && command != dongle::kSTAT)
            lastPowerCommand_ = command;
    };
    peripheral_ = std::make_unique<SimulatedDfuDongle>(dongle_, *root_.simulatedWorld(), identifier_);

    SimulatedHost::Config hostConfig;
    hostConfig.startLevel = options_.startLevel;
    hostConfig.loadWatts = options_.loadWatts;
    hostConfig.capacityWh = options_.capacityWh;
    host_ = std::make_unique<SimulatedHost>(dongle_, hostConfig);
    host_->feed(root_.simulatedPower());
    host_->start();

    seedSettings();

    std::weak_ptr<SimulationRig> weak = weak_from_this();
    connectedObserver_
        = NotificationCenter::shared().addObserver(Notifications::peripheralConnected, [weak](const Notification&) {
              if (auto self = weak.lock())
                  self->onPeripheralConnected();
          });
    firmwareUpdate_ = FirmwareUpdateState::changes().subscribe([weak](bool inProgress) {
        if (auto self = weak.lock(); self && inProgress)
            self->letGoForFirmwareUpdate();
    });
    connect();
}

// The rig stands in for the connection orchestration, which stops its engine when an update
// takes the dongle; after the update it connects again like after any stop.
void SimulationRig::letGoForFirmwareUpdate()
{
    if (auto engine = engine_)
        engine->stop();
}

void SimulationRig::stop()
{
    if (!running_)
        return;
    running_ = false;
    reconnect_.cancel();
    connectedObserver_.reset();
    firmwareUpdate_.reset();
    if (auto engine = std::exchange(engine_, nullptr)) {
        engine->stop();
        MainQueue::post([engine]() {}); // released on a later turn, never inside its own call
    }
    if (host_)
        host_->stop();
}

void SimulationRig::connect()
{
    if (!running_)
        return;
    auto& ble = BLEManager::shared();
    // A firmware update holds the dongle: the rig keeps away, as the orchestration does.
    if (ble.isPeripheralConnected() || !ble.centralManager || FirmwareUpdateState::inProgress())
        return scheduleReconnect();
    const auto found = ble.centralManager->retrievePeripherals({identifier_});
    if (found.empty()) {
        VoltaroLogger::important(QStringLiteral("Simulation: the demo dongle is not in range yet"), LogCategory::app);
        return scheduleReconnect();
    }
    VoltaroLogger::important(QStringLiteral("Simulation: connecting to the demo dongle"), LogCategory::app);
    ble.connectToPeripheral(found.front());
    scheduleReconnect(); // checks again later in case the attempt goes nowhere
}

SimulatedDonglePeripheral& SimulationRig::peripheral()
{
    return *peripheral_->application();
}

void SimulationRig::scheduleReconnect()
{
    reconnect_.cancel();
    std::weak_ptr<SimulationRig> weak = weak_from_this();
    reconnect_ = MainQueue::after(kReconnectDelay, [weak]() {
        auto self = weak.lock();
        if (!self || self->engine_)
            return;
        if (!BLEManager::shared().isPeripheralConnected())
            self->connect();
        else
            self->onPeripheralConnected();
    });
}

void SimulationRig::onPeripheralConnected()
{
    if (!running_ || engine_)
        return;
    startEngine();
}

void SimulationRig::startEngine()
{
    reconnect_.cancel();
    auto& settings = SettingsStore::shared();
    settings.modifyCurrent([&](SettingsStruct& s) {
        s.deviceAddress = identifier_;
        s.lastConnectedDeviceUUID = identifier_;
    });
    settings.saveSettings(settings.settings());

    auto engine = root_.createControlEngine(standardConfig(), std::weak_ptr<ControlEngineDelegate>(shared_from_this()));
    engine_ = engine;
    ++enginesStarted_;
    engine->lastConnectedPeripheralUUID = identifier_;
    engine->activateNotificationHandling();
    engine->sendInitialRequests();
    engine->setupBatteryCheckTimer(true);
    engine->start();
    VoltaroLogger::important(QStringLiteral("Simulation: control engine started"), LogCategory::app);
}

void SimulationRig::controlEngineDidStop(ControlEngine& engine)
{
    if (!engine_ || engine_->serial() != engine.serial())
        return;
    auto stopped = std::exchange(engine_, nullptr);
    MainQueue::post([stopped]() {}); // not destroyed inside its own stop()
    VoltaroLogger::important(QStringLiteral("Simulation: control engine stopped; reconnecting"), LogCategory::app);
    scheduleReconnect();
}

int SimulationRig::chargeLimit() const
{
    const auto current = SettingsStore::shared().currentSettings();
    return current ? static_cast<int>(current->chargeLimit) : options_.chargeLimit;
}

QString SimulationRig::statusLine() const
{
    const double elapsed = Clock::now().timeIntervalSince(startedAt_);
    const int minutes = static_cast<int>(std::floor(elapsed / 60.0));
    const auto& r = host_->reading();
    const QString state = r.isCharging ? QStringLiteral("charging")
        : r.externalPowerConnected     ? QStringLiteral("on power, not charging")
                                       : QStringLiteral("on battery");
    QString output = dongle_->outputOn() ? QStringLiteral("on") : QStringLiteral("off");
    output += formatC(" PD%d", dongle_->pdLevel());
    if (dongle_->halfPower())
        output += QStringLiteral(" half");
    const QString& last = lastPowerCommand_;
    // What the engine reads: the simulated level, or why it decides nothing.
    const QString battery = engine_ && engine_->batteryLevelUnreadable.get()
        ? QString::fromLatin1(ControlEngine::kBatteryLevelUnreadableStatus)
        : formatC("battery %5.1f%%", host_->exactLevel());
    return formatC("[%02d:%02d] %s %+6.1f W %-22s | dongle %-9s | limit %d%% | last %s", minutes / 60, minutes % 60,
        battery.toUtf8().constData(), r.batteryWatts, state.toUtf8().constData(), output.toUtf8().constData(),
        chargeLimit(), last.isEmpty() ? "-" : last.toUtf8().constData());
}

} // namespace voltaro
