#pragma once

#include "common/analytics_manager.h"
#include "common/settings_store.h"
#include "engine/core/control_engine.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/services/engine_battery_readings.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <functional>
#include <memory>

// Small helpers the engine's event handlers share.
namespace voltaro::events {

inline QString boolWord(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

inline void runChargeAction(ControlEngine& engine, ChargeActionOrigin origin)
{
    engine.executeChargeAction(origin, ChargeActionContext::defaultContext());
}

inline void invalidate(std::shared_ptr<Timer>& timer)
{
    if (timer)
        timer->invalidate();
    timer.reset();
}

// Refreshes the battery cache when it is half a second old or older.
inline void refreshBatteryCache(ControlEngine& engine)
{
    if (engine.batteryEngine->cacheAge() >= 0.5)
        engine.batteryEngine->updateCachedValues();
}

// The selected settings record, or null when the index is outside the array.
inline const SettingsStruct* selectedRecord(const ControlEngine& engine)
{
    if (!engine.hasValidSelectedDevice())
        return nullptr;
    return &SettingsStore::shared().settings()[static_cast<std::size_t>(engine.currentSelectedDevice)];
}

// Runs `body` on a later turn, after `seconds`, only while the engine still exists.
inline void afterWeak(ControlEngine& engine, double seconds, std::function<void(ControlEngine&)> body)
{
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    MainQueue::after(seconds, [weak, body = std::move(body)]() {
        if (auto alive = weak.lock())
            body(*alive);
    });
}

// A one-shot timer whose body runs only while the engine still exists.
inline std::shared_ptr<Timer> weakTimer(ControlEngine& engine, double seconds, std::function<void(ControlEngine&)> body)
{
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    return Timer::scheduled(seconds, false, [weak, body = std::move(body)]() {
        if (auto alive = weak.lock())
            body(*alive);
    });
}

inline void logEvent(const QString& name, AnalyticsParameters parameters)
{
    AnalyticsManager::logEvent(name, std::move(parameters));
}

} // namespace voltaro::events
