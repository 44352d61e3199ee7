#pragma once

#include "common/settings_struct.h"
#include "engine/services/engine_scheduler.h"

#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

class ControlEngine;

// What the control screen's cards read of the rest of the application at the moment they draw or
// act: the running engine, the selected dongle's settings record, the link and the host battery.
// Nothing here is cached; every call reads afresh.
namespace CardWorld {

// The facts the cards decide on, read together.
struct WorldState {
    bool hasEngine = false;
    bool engineRunning = false;
    int selectedIndex = 0; // the engine's selected device, 0 without an engine
    std::uint64_t engineSerial = 0; // 0 without an engine
    bool peripheralConnected = false;
    std::optional<QUuid> peripheralIdentifier;
    std::uint64_t connectionGeneration = 0;
    bool connectionInProgress = false;
    std::int64_t capabilities = 0;
    bool manualConnectionPending = false;
    bool deviceCheckerRunning = false;
    bool scannerSessionRunning = false;
    bool hostCharging = false; // the battery manager's cached reading, refreshed when stale
    int hostBatteryLevel = -1;
};

// The live state, or the one a test installed.
WorldState world();
void setWorldForTesting(std::optional<WorldState> state);

// The orchestrator's engine, or nullptr between connections (and before the orchestrator exists).
ControlEngine* engine();
// The settings record at world().selectedIndex, or none when the array does not reach it.
std::optional<SettingsStruct> selectedRecord();
// The host battery reports charging or full (its power supply status).
bool hostChargingOrFull();

} // namespace CardWorld

} // namespace voltaro
