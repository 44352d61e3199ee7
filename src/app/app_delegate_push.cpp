// Silent pushes: a payload names an action, which wakes the control path, the scheduler, or hands
// a fleet command on. Nothing outside the process can send one: the fleet link's poll and the
// tests are the only sources.
#include "app/app_delegate.h"

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "common/voltaro_logger.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/silent_reconnection.h"
#include "fleet/fleet_link_manager.h"
#include "fleet/fleet_pairing_policy.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/main_queue.h"
#include "scheduler/charging_scheduler_engine.h"

#include <QStringList>

namespace voltaro {

namespace {

using Json = nlohmann::json;

// Null means that the payload is no object or lacks the key. A key that holds a JSON null gives a
// valid pointer, so callers can tell the two apart. The pointer leads into the payload and must
// not outlive it.
const Json* field(const Json& payload, const char* key)
{
    if (!payload.is_object())
        return nullptr;
    const auto it = payload.find(key);
    return it == payload.end() ? nullptr : &*it;
}

// The text under `key`, else under "gcm.notification." + key, when either holds text.
std::optional<QString> textField(const Json& payload, const char* key)
{
    // A value that is not text is passed over rather than ending the search: with the number 5
    // under action and schedulerWake under the prefixed name, the result is schedulerWake.
    for (const std::string& name : {std::string(key), "gcm.notification." + std::string(key)}) {
        if (const Json* v = field(payload, name.c_str()); v && v->is_string())
            return QString::fromStdString(v->get<std::string>());
    }
    return std::nullopt;
}

// The failed case leaves the switch and shares the last return, so a value outside the listed ones
// is reported as failed too.
FetchResult fetchResult(FleetCommandResult result)
{
    switch (result) {
    case FleetCommandResult::newData:
        return FetchResult::newData;
    case FleetCommandResult::noData:
        return FetchResult::noData;
    case FleetCommandResult::failed:
        break;
    }
    return FetchResult::failed;
}

// The engine returned may exist without running, so callers that need it to work must also read
// its running flag.
std::shared_ptr<ControlEngine> activeEngine()
{
    return EngineProcessState::shared().currentControlEngine.lock();
}

} // namespace

// The completion is called once on each path: moved into the chosen handler, or called directly
// when there is nothing to do. After the move it must not be used here again.
void AppDelegate::didReceiveRemoteNotification(const Json& userInfo, FetchCompletion completion)
{
    const QString action = textField(userInfo, "action").value_or(QString());
    QStringList keys;
    // Only the key names reach the log, not their values. A payload that is no object gives an
    // empty list.
    if (userInfo.is_object())
        for (auto it = userInfo.begin(); it != userInfo.end(); ++it)
            keys.append(QString::fromStdString(it.key()));
    VoltaroLogger::essential(QStringLiteral("📨 Silent push received action=")
            + (action.isEmpty() ? QStringLiteral("(none)") : action) + QStringLiteral(" keys=[")
            + keys.join(QStringLiteral(", ")) + QStringLiteral("]"),
        LogCategory::notification);
    PowerSourceProvider::shared().setBatteryMonitoringEnabled(true);

    // Names are compared exactly, including case. A missing action is an empty text and falls
    // through to the last two branches.
    if (action == QLatin1String("chargeLimitCheck")) {
        handleSilentPushChargeLimitCheck(std::move(completion));
    } else if (action == QLatin1String("schedulerWake")) {
        handleSilentPushSchedulerWake(std::move(completion));
    } else if (action == QLatin1String("setChargeLimit")) {
        handleSilentPushSetChargeLimit(userInfo, std::move(completion));
    } else if (action == QLatin1String("applySettings")) {
        handleSilentPushApplySettings(userInfo, std::move(completion));
    } else if (action == QLatin1String("statusRequest")) {
        VoltaroLogger::essential(QStringLiteral("📨 statusRequest: reporting fleet status"), LogCategory::notification);
        FleetLinkManager::shared().handleStatusRequest(QStringLiteral("statusRequest"),
            [completion = std::move(completion)] { completion(FetchResult::newData); });
    } else if (BLEManager::shared().isPeripheralConnected() && activeEngine()) {
        handleSilentPushChargeLimitCheck(std::move(completion));
    } else {
        completion(FetchResult::noData);
    }
}

void AppDelegate::handleSilentPushChargeLimitCheck(FetchCompletion completion)
{
    VoltaroLogger::essential(QStringLiteral("📨 chargeLimitCheck: waking control path"), LogCategory::control);
    const auto engine = activeEngine();
    // A running engine is asked to act. Without one, the battery reading decides whether a
    // connection flow is worth starting.
    if (engine && engine->controlEngineRunning.get()) {
        if (!BLEManager::shared().isPeripheralConnected()) {
            VoltaroLogger::essential(
                QStringLiteral("📨 chargeLimitCheck: BLE down — silent reconnect"), LogCategory::ble);
            if (engine->silentReconnectionManager)
                engine->silentReconnectionManager->startSilentReconnection(std::nullopt);
        }
        // The request is posted at once and again after two seconds, which gives a reconnect
        // started just above some time to bring the link back.
        NotificationCenter::shared().post(Notifications::requestTakeChargeActionOptimized);
        MainQueue::after(
            2.0, [] { NotificationCenter::shared().post(Notifications::requestTakeChargeActionOptimized); });
        // The answer is held back for 20 s, so the reconnect and the second request fall within
        // the wake-up. It reports new data whatever came of them.
        MainQueue::after(20.0, [completion = std::move(completion)] { completion(FetchResult::newData); });
        return;
    }
    auto& battery = BatteryManager::shared();
    if (battery.cacheAge() >= 0.5)
        battery.updateCachedValues();
    // If the device is not charging, nothing is started, yet the completion below still follows
    // after 25 s.
    if (battery.cachedIsCharging()) {
        VoltaroLogger::essential(
            QStringLiteral("📨 chargeLimitCheck: no ControlEngine, charging — connection flow"), LogCategory::scanner);
        MainEngineService::shared().startConnectionFlowIfIdle(
            QStringLiteral("silent push chargeLimitCheck"), false, 10.0);
    }
    MainQueue::after(25.0, [completion = std::move(completion)] { completion(FetchResult::newData); });
}

void AppDelegate::handleSilentPushSchedulerWake(FetchCompletion completion)
{
    VoltaroLogger::essential(QStringLiteral("📨 schedulerWake: checking the scheduler"), LogCategory::scheduler);
    // Recovery goes first, so the engine test below sees the state after it. Without a scheduler
    // this step is skipped, and a running engine is still asked to act.
    if (const auto scheduler = ChargingSchedulerEngine::shared())
        scheduler->detectStallAndRecover();
    if (const auto engine = activeEngine(); engine && engine->controlEngineRunning.get())
        NotificationCenter::shared().post(Notifications::requestTakeChargeActionOptimized);
    MainQueue::after(25.0, [completion = std::move(completion)] { completion(FetchResult::newData); });
}

void AppDelegate::handleSilentPushSetChargeLimit(const Json& userInfo, FetchCompletion completion)
{
    // The alternative key counts only when the key itself is missing.
    const Json* value = field(userInfo, "value");
    // A JSON null under the first key does not lead to the second: with null there and 80 under
    // the alternative, the parser is given the null.
    if (!value)
        value = field(userInfo, "gcm.notification.value");
    const auto limit = FleetPairingPolicy::parseChargeLimit(value ? std::optional<Json>(*value) : std::nullopt);
    // No usable limit means an immediate answer of no data, and the fleet link is not called.
    if (!limit) {
        VoltaroLogger::essential(
            QStringLiteral("📨 setChargeLimit: FAILED — missing or invalid value"), LogCategory::control);
        completion(FetchResult::noData);
        return;
    }
    // The parsed number is copied out before the call. The completion waits for the fleet link's
    // own result, translated by fetchResult, and not for a fixed delay.
    FleetLinkManager::shared().handleSetChargeLimit(
        *limit, [completion = std::move(completion)](FleetCommandResult r) { completion(fetchResult(r)); });
}

void AppDelegate::handleSilentPushApplySettings(const Json& userInfo, FetchCompletion completion)
{
    const auto settings = textField(userInfo, "settings");
    // Text of blanks alone counts as missing, but text that passes is handed on untrimmed. Unlike
    // the charge limit, a first key holding something other than text does fall back to the
    // prefixed one.
    if (settings && !settings->trimmed().isEmpty()) {
        FleetLinkManager::shared().handleApplySettings(
            *settings, [completion = std::move(completion)](FleetCommandResult r) { completion(fetchResult(r)); });
        return;
    }
    VoltaroLogger::essential(
        QStringLiteral("📨 applySettings: FAILED — missing settings payload"), LogCategory::control);
    completion(FetchResult::noData);
}

} // namespace voltaro
