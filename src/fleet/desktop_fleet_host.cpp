/*
 * Answers the fleet's questions by reading the process-wide managers at the moment of the call; it
 * stores nothing itself. Engine questions look the engine up anew each time, so two calls in a row
 * can concern different engines or find none. Where the interface allows it, an unknown answer is
 * returned as an empty optional, so that it is not mistaken for "no" or zero.
 */
#include "fleet/desktop_fleet_host.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/known_devices.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/power_delivery/desktop_charging_card.h"
#include "engine/services/silent_reconnection.h"
#include "platform/system/hardware_identity.h"
#include "voltaro_version.h"

#include <QFile>
#include <QUuid>

namespace voltaro {

namespace {

// The process state holds only a weak reference. The returned pointer is null once the engine is
// gone, and otherwise keeps it alive while the caller uses it.
std::shared_ptr<ControlEngine> currentEngine()
{
    return EngineProcessState::shared().currentControlEngine.lock();
}

// One line of a readable file, trimmed; empty when unreadable.
QString firstLine(const QString& path)
{
    // At most 256 bytes are read, so a long line is cut, and the trimming removes the line end.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readLine(256)).trimmed();
}

} // namespace

std::optional<int> DesktopFleetHost::batteryLevel()
{
    return BatteryManager::shared().latestBatteryLevel();
}

std::optional<bool> DesktopFleetHost::isCharging()
{
    BatteryManager& battery = BatteryManager::shared();
    // Without a battery level the charging flag says nothing, so the answer is unknown instead of
    // false.
    if (!battery.latestBatteryLevel())
        return std::nullopt;
    return battery.isCharging();
}

std::optional<bool> DesktopFleetHost::externalPowerConnected()
{
    return BatteryManager::shared().hostExternalPower();
}

bool DesktopFleetHost::dongleConnected()
{
    // The peripheral may be null, and one that exists may still be connecting; only the connected
    // state counts.
    const auto& peripheral = BLEManager::shared().blePeripheral.get();
    return peripheral && peripheral->state() == BlePeripheralState::connected;
}

std::optional<SettingsStruct> DesktopFleetHost::selectedRecord()
{
    return SettingsStore::shared().currentSettings();
}

bool DesktopFleetHost::engineExists()
{
    return currentEngine() != nullptr;
}

bool DesktopFleetHost::engineRunning()
{
    // No engine and a stopped engine both give false; engineExists() tells them apart.
    auto engine = currentEngine();
    return engine && engine->controlEngineRunning.get();
}

std::optional<std::uint64_t> DesktopFleetHost::engineSerial()
{
    auto engine = currentEngine();
    if (!engine)
        return std::nullopt;
    return engine->serial();
}

std::optional<bool> DesktopFleetHost::fleetStopConfirmed()
{
    auto engine = currentEngine();
    if (!engine)
        return std::nullopt;
    return DesktopChargingCard::fleetStopConfirmedState(*engine);
}

bool DesktopFleetHost::engineChargingIntentionallyPaused()
{
    auto engine = currentEngine();
    return engine && engine->chargingIntentionallyPaused.get();
}

bool DesktopFleetHost::lastCommandedDischarging()
{
    // Read from the process state and not from an engine, so it has an answer even when no engine
    // exists.
    return EngineProcessState::shared().lastCommandedPowerState == PowerState::discharging;
}

std::optional<FleetHost::PowerSample> DesktopFleetHost::powerSample()
{
    auto engine = currentEngine();
    // The engine's values can outlast a connection; without the connection check, old readings
    // could be reported as a current sample.
    if (!engine || !dongleConnected())
        return std::nullopt;
    return PowerSample {engine->volts.get(), engine->amps.get(), engine->watts.get()};
}

std::uint64_t DesktopFleetHost::connectionGeneration()
{
    return BLEManager::shared().connectionGeneration;
}

std::optional<QString> DesktopFleetHost::knownDongleUUID()
{
    // The first entry is taken as the most recent dongle, so this relies on the order of the list.
    // Qt writes UUIDs in lower case with braces; the fleet gets upper case without them.
    const auto devices = readPreviouslyConnectedDevices();
    if (devices.empty())
        return std::nullopt;
    return devices.front().uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString DesktopFleetHost::modelIdentifier()
{
    return HardwareIdentity::modelIdentifier();
}

QString DesktopFleetHost::modelName()
{
    return HardwareIdentity::modelName();
}

std::optional<QString> DesktopFleetHost::vendorIdentifier()
{
    // The installation's machine id; only its salted hash leaves the computer.
    const QString id = firstLine(QStringLiteral("/etc/machine-id"));
    // An empty id would make all computers without a readable file look like the same one.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

QString DesktopFleetHost::appVersion()
{
    return QStringLiteral(VOLTARO_VERSION);
}

void DesktopFleetHost::requestTelemetry()
{
    // Only asks; the fresh readings are not returned here but show up later through powerSample().
    BLEManager::shared().sendMessage(QStringLiteral("AT+STAT"), QStringLiteral("fleetTelemetryPoll"));
}

void DesktopFleetHost::startSilentReconnection()
{
    // Does nothing without an engine or when the engine has no reconnection manager.
    if (auto engine = currentEngine(); engine && engine->silentReconnectionManager)
        engine->silentReconnectionManager->startSilentReconnection(std::nullopt);
}

} // namespace voltaro
