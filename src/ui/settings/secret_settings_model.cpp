#include "ui/settings/secret_settings_model.h"

#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/services/ble_heartbeat_control.h"
#include "platform/runtime/app_context.h"

#include <algorithm>
#include <cmath>

namespace voltaro {

SecretSettingsModel::Hooks SecretSettingsModel::defaultHooks()
{
    Hooks h;
    h.selectedDevice = []() -> std::optional<int> {
        auto* service = AppContext::current().find<MainEngineService>();
        if (service && service->engine)
            return service->engine->currentSelectedDevice;
        return std::nullopt;
    };
    h.restartHeartbeat = [] {
        // Only a running heartbeat restarts; a stopped one takes the new interval when it starts.
        auto* heartbeat = AppContext::current().find<BleHeartbeatControl>();
        if (!heartbeat || !heartbeat->activeInterval())
            return;
        heartbeat->stopBLEHeartbeatTimer();
        heartbeat->startBLEHeartbeatTimer();
    };
    return h;
}

SecretSettingsModel::SecretSettingsModel(Hooks hooks)
    : hooks_(std::move(hooks))
{
    // Every change of the shown value is saved once, wherever it came from.
    bool first = true;
    changes_ = heartbeatInterval.subscribe([this, first](double seconds) mutable {
        if (std::exchange(first, false))
            return;
        saveHeartbeatInterval(seconds);
    });
}

std::optional<std::size_t> SecretSettingsModel::selectedRecord() const
{
    const auto& settings = SettingsStore::shared().settings();
    if (const auto index = hooks_.selectedDevice ? hooks_.selectedDevice() : std::nullopt) {
        if (*index < 0 || static_cast<std::size_t>(*index) >= settings.size())
            return std::nullopt;
        return static_cast<std::size_t>(*index);
    }
    if (settings.empty())
        return std::nullopt;
    return 0;
}

void SecretSettingsModel::load()
{
    const auto index = selectedRecord();
    if (!index)
        return;
    const double stored = SettingsStore::shared().settings()[*index].heartbeatTimerInterval;
    if (stored != heartbeatInterval.get())
        heartbeatInterval.set(stored);
}

void SecretSettingsModel::setInterval(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    const double value = std::clamp(std::round(seconds), minimumInterval, maximumInterval);
    if (value != heartbeatInterval.get())
        heartbeatInterval.set(value);
}

void SecretSettingsModel::choosePreset(int seconds)
{
    if (heartbeatInterval.get() != seconds)
        heartbeatInterval.set(seconds);
    saveHeartbeatInterval(seconds);
}

void SecretSettingsModel::reset()
{
    if (heartbeatInterval.get() != 3.0)
        heartbeatInterval.set(3.0);
    saveHeartbeatInterval(3.0);
    if (hooks_.successHaptic)
        hooks_.successHaptic();
}

QString SecretSettingsModel::valueText() const
{
    return QString::number(static_cast<long long>(std::trunc(heartbeatInterval.get()))) + QStringLiteral("s");
}

void SecretSettingsModel::saveHeartbeatInterval(double seconds)
{
    const auto index = selectedRecord();
    if (!index)
        return;
    auto& store = SettingsStore::shared();
    store.modify(*index, [&](SettingsStruct& s) { s.heartbeatTimerInterval = seconds; });
    store.saveSettings(store.settings());
    if (hooks_.restartHeartbeat)
        hooks_.restartHeartbeat();
    VoltaroLogger::important(QStringLiteral("🔧 Secret Settings: Heartbeat interval changed to ")
            + QString::number(static_cast<long long>(std::trunc(seconds))) + QStringLiteral("s"),
        LogCategory::app);
}

void SecretSettingsModel::lock()
{
    const auto index = selectedRecord();
    if (!index)
        return;
    auto& store = SettingsStore::shared();
    store.modify(*index, [](SettingsStruct& s) { s.secretSettingsUnlocked = false; });
    store.saveSettings(store.settings());
    VoltaroLogger::important(QStringLiteral("🔒 Secret settings locked"), LogCategory::app);
    if (hooks_.dismiss)
        hooks_.dismiss();
}

} // namespace voltaro
