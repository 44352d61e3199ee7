#pragma once

#include "engine/services/engine_commands_services.h"

namespace voltaro {

class ControlEngine;

// What follows a failed power outcome: PDMO2 resends, a forced reconnection with a 35 s time-out,
// the teardown after too many attempts, or the voltage safe mode (basic 5 V, the voltage-watcher
// notice). Also the post-pause check that asks for 5 V when the output stays high after a pause.
// State on the engine: pdmo2RetryCount, powerValidationRetryCount, voltageReconnect*,
// postPauseVoltageCheckTimer, pdmo2SessionFailedFallback, userOriginalPowerDeliveryMode.
class VoltageRecovery {
public:
    static constexpr double kReconnectTimeout = 35.0;
    static constexpr double kPostPauseCheckDelay = 1.0;
    static constexpr double kRecentPauseWindow = 60.0;

    static void handlePowerOutcomeFailure(ControlEngine& engine, PowerCmd command);
    static void attemptBleReconnectionBeforeVoltagePopup(ControlEngine& engine, PowerCmd command);
    static void handleVoltageReconnectionTimeout(ControlEngine& engine);
    static void handleVoltageReconnectionResult(ControlEngine& engine);
    static void triggerVoltageSafeMode(ControlEngine& engine);

    static void startPostPauseVoltageCheck(ControlEngine& engine);
    static void cancelPostPauseVoltageCheck(ControlEngine& engine);
    // Queues "AT+VOLT0" where a 5 V hold of ours may be in the dongle; tells whether it did.
    static bool releaseFiveVoltHold(ControlEngine& engine);
    // While the output is meant on, a hold still standing is released again.
    static void mendFiveVoltHoldWhileCharging(ControlEngine& engine);
    // In a pause with the output reported off, the check's hold is released.
    static void releaseFiveVoltHoldOfPause(ControlEngine& engine);
    static void checkVoltageAfterPause(ControlEngine& engine);
};

} // namespace voltaro
