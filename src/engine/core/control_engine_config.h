#pragma once

namespace voltaro {

// The engine's tunables, copied into the engine at creation. The defaults are the values the
// connection orchestration passes. Fields that nothing reads stay part of the record.
struct ControlEngineConfig {
    double takeChargeActionInterval = 0.2;
    double batteryCheckInterval = 1.0; // the battery check timer keeps its own 3 s
    double externalBatteryCheckInterval = 1.0;
    double sliderMovedTimeout = 0.3;
    double takeChargeActionTimerInterval = 5.0;
    double liveEstimationInterval = 60.0;
    double initialBatteryStateGracePeriod = 2.0;
    double plugPersistenceDelay = 5.0;
    double unplugPersistenceDelay = 2.0;
    double voltageMonitoringInterval = 1.0;
    double voltageMonitoringDuration = 20.0;
    double voltageMinimumThreshold = 6.0;
    double voltageMonitoringTimeout = 15.0;
    double fet2OnThreshold = 60.0;
    double fet2OffThreshold = 50.0;
    int spuriousPowerThreshold = 3;
    double spuriousPowerTimeout = 5.0;
    double powerEventConfirmationMaxDuration = 10.0;
    double chargeActionDebounceInterval = 2.0;
    double commandDebounceInterval = 1.0;
    double chargingRetryInterval = 30.0;
    int maxReconnectionAttempts = 5;
    double maxSilentReconnectionDuration = 30.0;
    double bluetoothReconnectionDebounceInterval = 5.0;
    double bdmPowerFlowInterruptionThreshold = 10.0;
    double bdmPowerFlowMinimumWatts = 1.0;
    double bdmZeroPowerWatchdogCooldown = 120.0;
    double pdmoTransitionProtectionDuration = 2.0;
    double expectedStateTimeoutDuration = 3.0;
    double sustainedZeroPowerThreshold = 3.0;
    double zeroWattsWhileChargingThreshold = 20.0;
    double powerWatchdogThreshold = 10.0;
    double powerWatchdogResendCooldown = 60.0;
    double widgetUpdateInterval = 30.0;
    int maxPowerValidationRetries = 3;
    double deepSleepDetectionThreshold = 30.0;
    double schedulerLookaheadWindow = 28800.0; // 8 h
};

} // namespace voltaro
