#pragma once

#include "engine/services/engine_commands_services.h"

namespace voltaro {

class ControlEngine;

// The one-shot watch that follows a power command: at the end of its window the dongle's measured
// voltage and power (or, for a pause, the observed power state) must show the command's effect. A
// confirmed outcome updates the charge-path memory; a failed one goes to the voltage recovery. The
// watch's state lives on the engine (isVoltageMonitoringActive, voltageMonitoringTimer,
// currentMonitoringCommand, currentBdmEnabled).
class PowerOutcomeWatch {
public:
    static constexpr double kPdmo2Window = 20.0;
    static constexpr double kWindow = 15.0;

    static void start(ControlEngine& engine, PowerCmd command);
    static void stop(ControlEngine& engine);
    static void stopNoPowerExpected(ControlEngine& engine);
    static void check(ControlEngine& engine);
    static void checkEarlyPIO20(ControlEngine& engine);
    static bool validate(ControlEngine& engine, PowerCmd command);
    static void updateChargePathMemory(ControlEngine& engine, PowerCmd command);
    // The last STAT voltage is recent enough to judge by: readings come once per heartbeat.
    static bool hasFreshReading(const ControlEngine& engine);
    static void setSliderMovedFlag(ControlEngine& engine);
};

} // namespace voltaro
