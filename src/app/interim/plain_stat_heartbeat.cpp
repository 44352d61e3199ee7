/*
 * Runs one repeating timer that asks for telemetry through the shared BLEManager; the interval is
 * read at each start, so a changed record counts only from the next start.
 */
#include "app/interim/plain_stat_heartbeat.h"

#include "ble/ble_manager.h"
#include "common/settings_store.h"
#include "engine/commands/dongle_command.h"
#include "platform/runtime/timer.h"

#include <cmath>

namespace voltaro {

namespace {
constexpr double kDefaultInterval = 3.0;
} // namespace

PlainStatHeartbeat::~PlainStatHeartbeat()
{
    stopBLEHeartbeatTimer();
}

void PlainStatHeartbeat::startBLEHeartbeatTimer()
{
    stopBLEHeartbeatTimer();
    const auto current = SettingsStore::shared().currentSettings();
    double interval = current ? current->heartbeatTimerInterval : kDefaultInterval;
    // A stored interval that is NaN, infinite, zero or negative becomes 3 s, while 0.5 is kept.
    if (!std::isfinite(interval) || interval <= 0)
        interval = kDefaultInterval;
    // The link is tested on each tick, so the timer outlasts a lost connection and sends again
    // once it is back.
    timer_ = Timer::scheduled(interval, true, [] {
        auto& ble = BLEManager::shared();
        if (ble.isPeripheralConnected())
            ble.sendMessage(dongle::kSTAT, QStringLiteral("appLevelHeartbeat"));
    });
    timer_->fire();
}

void PlainStatHeartbeat::stopBLEHeartbeatTimer()
{
    if (timer_)
        timer_->invalidate();
    timer_.reset();
}

std::optional<double> PlainStatHeartbeat::heartbeatInterval() const
{
    if (!timer_ || !timer_->isValid())
        return std::nullopt;
    return timer_->timeInterval();
}

} // namespace voltaro
