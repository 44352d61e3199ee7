/*
 * Takes a power-check notification, reads the charging flag from BatteryManager and the link from
 * DongleLinkState, and picks one of three outcomes: a log line while not charging, a charge-action
 * notification when a dongle is connected, or a connection attempt when none is. Both values are
 * read once per check, so the log line and the branch agree.
 */
#include "battery/background_power_monitor.h"

#include "battery/battery_manager.h"
#include "battery/connection_orchestration.h"
#include "battery/dongle_link_state.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"

#include <cmath>

namespace voltaro {

BackgroundPowerMonitor& BackgroundPowerMonitor::shared()
{
    return AppContext::current().get<BackgroundPowerMonitor>();
}

void BackgroundPowerMonitor::handlePowerCheckNotification()
{
    VoltaroLogger::essential(
        QStringLiteral("🔋 POWER CHECK: Notification fired - checking power state"), LogCategory::app);
    auto& battery = BatteryManager::shared();
    auto& provider = battery.provider();
    // BatteryManager's constructor turned monitoring on for this same provider, so the toggle has
    // to end with true.
    provider.setBatteryMonitoringEnabled(false);
    provider.setBatteryMonitoringEnabled(true);
    const int state = static_cast<int>(provider.deviceBatteryState());
    // Truncated, not rounded: 0.579 gives 57. State and level go to the log, while the branch
    // below uses charging and connected.
    const auto level = static_cast<int>(std::trunc(provider.deviceBatteryLevel() * 100));
    // Comes through BatteryManager's cache and its plausibility checks, so it can differ from the
    // state just read from the provider.
    const bool charging = battery.isCharging();
    const bool connected = DongleLinkState::current().isPeripheralConnected();
    VoltaroLogger::essential(QStringLiteral("🔋 POWER CHECK: Battery state: %1, Level: %2%, Charging: %3, Connected: %4")
                                 .arg(state)
                                 .arg(level)
                                 .arg(charging ? QStringLiteral("true") : QStringLiteral("false"),
                                     connected ? QStringLiteral("true") : QStringLiteral("false")),
        LogCategory::app);
    if (!charging)
        handleNotCharging();
    else if (connected)
        handleChargingWithConnection();
    else
        handleChargingWithoutConnection();
}

void BackgroundPowerMonitor::handleNotCharging()
{
    VoltaroLogger::debug(QStringLiteral("🔋 POWER CHECK: Not charging - no action needed"), LogCategory::app);
}

void BackgroundPowerMonitor::handleChargingWithConnection()
{
    VoltaroLogger::important(
        QStringLiteral("🔋 POWER CHECK: Already connected - triggering optimized charge action"), LogCategory::app);
    NotificationCenter::shared().post(Notifications::requestTakeChargeActionOptimized);
}

void BackgroundPowerMonitor::handleChargingWithoutConnection()
{
    VoltaroLogger::essential(
        QStringLiteral("🔋 POWER CHECK: Charging detected without Voltaro connection - triggering scan"),
        LogCategory::scanner);
    VoltaroLogger::important(QStringLiteral("🔋 Refreshing MainEngineService observers"), LogCategory::scanner);
    // start() comes first and the flow follows on the main queue half a second later. The lambda
    // captures nothing and looks the orchestration up again when it runs, so no reference is held
    // across the delay.
    ConnectionOrchestration::current().start();
    MainQueue::after(0.5, []() {
        VoltaroLogger::essential(
            QStringLiteral("🔋 Starting connection flow from background power check"), LogCategory::scanner);
        ConnectionOrchestration::current().startConnectionFlowIfIdle(
            QStringLiteral("Background power monitor detected charging"), false, std::nullopt);
    });
}

} // namespace voltaro
