#pragma once

#include <QString>
#include <optional>

namespace voltaro {

// Why one charge action pass runs. The text of each case goes into log lines, the analytics event
// of sent commands and the origin of the commands the pass sends.
enum class ChargeActionOrigin {
    unknown,
    schedulerTriggered,
    schedulerStopped,
    initialISPDQuery,
    initialCAPAQuery,
    setupTimer,
    bufferedDischargeTransition,
    batteryStateChange,
    batteryLevelChange,
    manualLimitSet,
    batteryCheckTimer,
    peripheralConnected,
    appForeground,
    pdSupplyChanged,
    backgroundOptimized,
    bufferedDischargeChanged,
    pdFallbackRecovery,
    notificationSchedulerBackup,
    powerStateRetry,
    postSwitchVoltageCheck,
    manualChargeLimitSetNotification,
    notificationWrapper,
    batteryStateChangeBufferedDischarge,
    hardwareLimiterBatteryChange,
    batteryTempChange,
    appEnteredBackground,
    hardwareModeChange,
    confirmUnexpectedPlug,
    confirmPhysicalUnplugFalseAlarm,
    deepSleepRecoveryCharging,
    deepSleepRecoveryRefresh,
    bleReconnection,
    mcpSetTargetPercentage,
    mcpStartCharging,
    mcpStopCharging,
    mcpSetBufferedDischargeMode,
    mcpForceTakeChargeAction,
    silentReconnectionSuccess,
    schedulerEmergencyRecovery,
    carHostChanged,
};

inline constexpr int kChargeActionOriginCount = 40;

// The text value ("Unknown", "onSchedulerTriggered", ...).
QString chargeActionOriginText(ChargeActionOrigin origin);
// The case whose text matches exactly, or none.
std::optional<ChargeActionOrigin> chargeActionOriginFromText(const QString& text);
// The case name ("unknown", "schedulerTriggered", ...), for the lines that print it.
QString chargeActionOriginName(ChargeActionOrigin origin);

} // namespace voltaro
