#pragma once

#include "common/settings_struct.h"
#include "engine/commands/power_command_support.h"
#include "engine/core/control_engine.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/engine_ble_link.h"
#include "platform/format/text_format.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/timer.h"

#include <memory>

// Small helpers shared by the power-delivery files. Internal to the engine library.
namespace voltaro::power_delivery {

inline bool linkUp(const ControlEngine& engine)
{
    return engine.ble->hasPeripheral() && engine.ble->isPeripheralConnected();
}

inline const SettingsStruct* selectedRecord(const ControlEngine& engine)
{
    return power_command::selectedRecord(engine.currentSelectedDevice);
}

inline void invalidate(std::shared_ptr<Timer>& timer)
{
    if (timer)
        timer->invalidate();
    timer.reset();
}

// Telemetry arrives once per heartbeat; 3 s when no heartbeat timer runs.
inline double expectedStatInterval()
{
    if (auto* heartbeat = AppContext::current().find<BleHeartbeatControl>())
        if (auto interval = heartbeat->activeInterval())
            return *interval;
    return 3.0;
}

// "PDMO2", "PDMO1", "PIO20", "PIO21"; "unknown" for none.
inline QString displayName(std::optional<PowerCmd> command)
{
    if (!command)
        return QStringLiteral("unknown");
    switch (*command) {
    case PowerCmd::pdmo2:
        return QStringLiteral("PDMO2");
    case PowerCmd::pdmo1:
        return QStringLiteral("PDMO1");
    case PowerCmd::pio20:
        return QStringLiteral("PIO20");
    case PowerCmd::pio21:
        return QStringLiteral("PIO21");
    }
    return QStringLiteral("unknown");
}

inline QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Runs `body` on the engine when it still exists.
template <class Body> std::function<void()> weakly(ControlEngine& engine, Body body)
{
    return [weak = engine.weak_from_this(), body]() mutable {
        if (auto strong = weak.lock())
            body(*strong);
    };
}

} // namespace voltaro::power_delivery
