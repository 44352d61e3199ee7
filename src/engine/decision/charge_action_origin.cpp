/*
 * Converts a charge action origin to its text or its case name, and a text back to its case, all
 * from one constant table. The two forward lookups index the table with the enum's value, while
 * the reverse lookup walks the rows and compares texts. The table is a compile-time constant, so
 * the functions share no changing state and need no order of calls.
 */
#include "engine/decision/charge_action_origin.h"

#include <array>

namespace voltaro {

namespace {

// The pointers refer to string literals, which live as long as the program, so a row owns nothing
// and is cheap to keep in a constant table.
struct OriginEntry {
    // Only the reverse lookup reads this field. The forward lookups trust the row's position, so a
    // misplaced row would print another case's text without any error.
    ChargeActionOrigin origin;
    const char* name;
    // Must stay unique across the rows, because the reverse lookup returns the first match. Plain
    // Latin-1 characters only, as both directions read it as Latin-1.
    const char* text;
};

// Declaration order; the index of each entry is the case's value.
constexpr std::array<OriginEntry, kChargeActionOriginCount> kOrigins {{
    {ChargeActionOrigin::unknown, "unknown", "Unknown"},
    {ChargeActionOrigin::schedulerTriggered, "schedulerTriggered", "onSchedulerTriggered"},
    {ChargeActionOrigin::schedulerStopped, "schedulerStopped", "onSchedulerStopped"},
    {ChargeActionOrigin::initialISPDQuery, "initialISPDQuery", "handleOKCommand_ISPD_initial"},
    {ChargeActionOrigin::initialCAPAQuery, "initialCAPAQuery", "handleOKCommand_CAPA_nonPD_initial"},
    {ChargeActionOrigin::setupTimer, "setupTimer", "setupTakeChargeActionTimer"},
    {ChargeActionOrigin::bufferedDischargeTransition, "bufferedDischargeTransition",
        "handleBufferedDischargeModeTransition"},
    {ChargeActionOrigin::batteryStateChange, "batteryStateChange", "batteryStateDidChange"},
    {ChargeActionOrigin::batteryLevelChange, "batteryLevelChange", "batteryLevelDidChange"},
    {ChargeActionOrigin::manualLimitSet, "manualLimitSet", "manualChargeLimitSet"},
    {ChargeActionOrigin::batteryCheckTimer, "batteryCheckTimer", "batteryCheckTimer"},
    {ChargeActionOrigin::peripheralConnected, "peripheralConnected", "peripheralConnected"},
    {ChargeActionOrigin::appForeground, "appForeground", "appWillEnterForeground"},
    {ChargeActionOrigin::pdSupplyChanged, "pdSupplyChanged", "pdSupplyStatusChanged"},
    {ChargeActionOrigin::backgroundOptimized, "backgroundOptimized", "backgroundOptimized"},
    {ChargeActionOrigin::bufferedDischargeChanged, "bufferedDischargeChanged", "bufferedDischargeModeChanged"},
    {ChargeActionOrigin::pdFallbackRecovery, "pdFallbackRecovery", "pdFallbackRecovery"},
    {ChargeActionOrigin::notificationSchedulerBackup, "notificationSchedulerBackup", "notification_scheduler_backup"},
    {ChargeActionOrigin::powerStateRetry, "powerStateRetry", "PowerStateRetry"},
    {ChargeActionOrigin::postSwitchVoltageCheck, "postSwitchVoltageCheck", "postSwitchVoltageCheck_success"},
    {ChargeActionOrigin::manualChargeLimitSetNotification, "manualChargeLimitSetNotification",
        "handleManualChargeLimitSet"},
    {ChargeActionOrigin::notificationWrapper, "notificationWrapper", "NotificationCenter.takeChargeAction"},
    {ChargeActionOrigin::batteryStateChangeBufferedDischarge, "batteryStateChangeBufferedDischarge",
        "batteryStateDidChange_bufferedDischargeMode"},
    {ChargeActionOrigin::hardwareLimiterBatteryChange, "hardwareLimiterBatteryChange",
        "batteryStateDidChange_hardwareMode"},
    {ChargeActionOrigin::batteryTempChange, "batteryTempChange", "batteryTempDidChange"},
    {ChargeActionOrigin::appEnteredBackground, "appEnteredBackground", "appDidEnterBackground"},
    {ChargeActionOrigin::hardwareModeChange, "hardwareModeChange", "handleHardwareModeChanged"},
    {ChargeActionOrigin::confirmUnexpectedPlug, "confirmUnexpectedPlug", "confirmUnexpectedPlugEvent"},
    {ChargeActionOrigin::confirmPhysicalUnplugFalseAlarm, "confirmPhysicalUnplugFalseAlarm",
        "confirmPhysicalUnplugEvent_falseAlarm"},
    {ChargeActionOrigin::deepSleepRecoveryCharging, "deepSleepRecoveryCharging", "deepSleepRecovery_chargingWanted"},
    {ChargeActionOrigin::deepSleepRecoveryRefresh, "deepSleepRecoveryRefresh", "deepSleepRecovery_stateRefresh"},
    {ChargeActionOrigin::bleReconnection, "bleReconnection", "bleReconnection"},
    {ChargeActionOrigin::mcpSetTargetPercentage, "mcpSetTargetPercentage", "MCP.setTargetChargePercentage"},
    {ChargeActionOrigin::mcpStartCharging, "mcpStartCharging", "MCP.startCharging"},
    {ChargeActionOrigin::mcpStopCharging, "mcpStopCharging", "MCP.stopCharging"},
    {ChargeActionOrigin::mcpSetBufferedDischargeMode, "mcpSetBufferedDischargeMode",
        "MCP.setDeviceBufferedDischargeMode"},
    {ChargeActionOrigin::mcpForceTakeChargeAction, "mcpForceTakeChargeAction", "MCP.forceTakeChargeAction"},
    {ChargeActionOrigin::silentReconnectionSuccess, "silentReconnectionSuccess", "silentReconnectionSuccess_delayed"},
    {ChargeActionOrigin::schedulerEmergencyRecovery, "schedulerEmergencyRecovery",
        "schedulerEmergencyRecovery_stallDetected"},
    {ChargeActionOrigin::carHostChanged, "carPlayHostChanged", "carPlayHostConnectionChanged"},
}};

// Expects a declared case, as the array index is not range checked. The third case,
// schedulerStopped, has the value 2 and so reads kOrigins[2]. A new case therefore needs its row
// at the same position and a higher count; a count raised without a row leaves null pointers in
// the last entry.
const OriginEntry& entry(ChargeActionOrigin origin)
{
    return kOrigins[static_cast<std::size_t>(origin)];
}

} // namespace

QString chargeActionOriginText(ChargeActionOrigin origin)
{
    // Builds a new string on each call, so the caller may keep or change it freely.
    return QString::fromLatin1(entry(origin).text);
}

QString chargeActionOriginName(ChargeActionOrigin origin)
{
    return QString::fromLatin1(entry(origin).name);
}

// The comparison is case-sensitive and looks at texts, not names: "onSchedulerTriggered" gives
// schedulerTriggered, while "schedulerTriggered" gives none.
std::optional<ChargeActionOrigin> chargeActionOriginFromText(const QString& text)
{
    for (const auto& e : kOrigins)
        if (text == QLatin1String(e.text))
            return e.origin;
    // An empty or unlisted text ends here and is not mapped to the unknown case; only the text
    // "Unknown" gives that one.
    return std::nullopt;
}

} // namespace voltaro
