/*
 * Sends a status command to the dongle at a steady pace for as long as a link and a running engine
 * exist. Starting replaces an earlier timer, takes the interval from the current device's record
 * and beats once at once. Each beat tests link and engine anew, so the timer may outlive both and
 * merely skips.
 */
#include "app/app_level_heartbeat.h"

#include "app/current_device.h"
#include "ble/ble_manager.h"
#include "common/settings_struct.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "platform/runtime/timer.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

namespace {

bool linkConnected()
{
    auto& ble = BLEManager::shared();
    return ble.isPeripheralConnected();
}

bool engineRunning()
{
    const auto engine = EngineProcessState::shared().currentControlEngine.lock();
    return engine && engine->controlEngineRunning.get();
}

} // namespace

// Stops the repeating timer with its owner, without the log line of a normal stop.
AppLevelHeartbeat::~AppLevelHeartbeat()
{
    if (timer_)
        timer_->invalidate();
}

double AppLevelHeartbeat::usableInterval(double stored)
{
    // NaN has to be caught first, because clamping would let it through. Infinity falls back to
    // the default too, instead of becoming the largest allowed interval.
    if (std::isnan(stored) || std::isinf(stored))
        return kDefaultInterval;
    return std::clamp(stored, SettingsStruct::minHeartbeatTimerInterval, SettingsStruct::maxHeartbeatTimerInterval);
}

double AppLevelHeartbeat::currentInterval()
{
    const auto record = currentDeviceRecord();
    return record ? usableInterval(record->heartbeatTimerInterval) : kDefaultInterval;
}

// An interval is reported only while the timer is valid; the stored number alone may stem from an
// earlier start.
std::optional<double> AppLevelHeartbeat::activeInterval() const
{
    if (timer_ && timer_->isValid())
        return interval_;
    return std::nullopt;
}

void AppLevelHeartbeat::startBLEHeartbeatTimer()
{
    stopBLEHeartbeatTimer();
    // Read once per start, so a changed setting takes effect only when the timer is started again.
    interval_ = currentInterval();
    VoltaroLogger::important(QStringLiteral("🔄 Starting app-level BLE heartbeat timer (%1s interval)")
                                 .arg(static_cast<long long>(interval_)),
        LogCategory::ble);
    timer_ = Timer::scheduled(interval_, true, [] { tick(); });
    // A repeating timer waits a full interval before its first beat, so that one is fired by hand.
    timer_->fire();
    VoltaroLogger::important(QStringLiteral("✅ App-level BLE heartbeat timer active"), LogCategory::ble);
}

void AppLevelHeartbeat::stopBLEHeartbeatTimer()
{
    if (!timer_)
        return;
    timer_->invalidate();
    timer_.reset();
    VoltaroLogger::debug(QStringLiteral("App-level BLE heartbeat timer stopped"), LogCategory::ble);
}

void AppLevelHeartbeat::restartBLEHeartbeatTimer()
{
    // If either condition fails, an existing timer is left as it is and not stopped.
    if (linkConnected() && engineRunning()) {
        startBLEHeartbeatTimer();
        return;
    }
    VoltaroLogger::debug(QStringLiteral("BLE heartbeat timer restart skipped - not active"), LogCategory::ble);
}

void AppLevelHeartbeat::tick()
{
    if (!linkConnected()) {
        VoltaroLogger::debug(QStringLiteral("BLE heartbeat skipped - not connected"), LogCategory::ble);
        return;
    }
    if (!engineRunning()) {
        VoltaroLogger::debug(QStringLiteral("BLE heartbeat skipped - ControlEngine not running"), LogCategory::ble);
        return;
    }
    BLEManager::shared().sendMessage(dongle::kSTAT, QStringLiteral("appLevelHeartbeat"));
    VoltaroLogger::logCommand(QStringLiteral("AT+STAT (app-level heartbeat)"));
}

} // namespace voltaro
