#include "engine/power_delivery/pd_fallback_recovery.h"

#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/decision/output_precedence.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_commands_services.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>
#include <utility>

namespace voltaro {

namespace {

// At the floor a 5 V verdict is put to the test again, though not more often than this: a supply
// that really is 5 V only fails each try with a popup.
constexpr double kFloorRetrySpacing = 10 * 60;

// The floor holds and the battery does not charge at 5 V (on the adapter, or not known to charge):
// the floor wants power that charges.
bool floorStarvesAtFiveVolts(const ControlEngine& engine)
{
    return outputPrecedence(engine).authority == OutputAuthority::batteryFloor && engine.batteryEngine
        && engine.batteryEngine->hostBatteryChargingState() != true;
}

} // namespace

void PdFallbackRecovery::evaluate(
    ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin)
{
    if (!engine.pdmo2SessionFailedFallback)
        return;
    if (currentLevel > 100 || currentLevel < 0)
        return;
    const int threshold = activeLimit - allowedDrop;
    const bool floorStarves = floorStarvesAtFiveVolts(engine);
    if (currentLevel >= threshold && !floorStarves)
        return;
    // Retrying USB-PD switches the output on: the fallback waits for the user's switch or a stop to
    // hand the output back.
    if (!supervisionMayRestorePower(engine))
        return;
    // A plain 5 V supply was found: retrying PD would only fail again. Except at the floor with the
    // laptop not charging: the verdict may come from replies lost while the power was watched, and
    // a laptop that does not charge at 5 V runs flat on its charger.
    const double now = Clock::uptime();
    const bool floorRetryDue
        = floorStarves && (!engine.floorPowerRetryUptime || now - *engine.floorPowerRetryUptime >= kFloorRetrySpacing);
    if (engine.userOriginalPowerDeliveryMode && floorRetryDue) {
        engine.floorPowerRetryUptime = now;
        VoltaroLogger::important(QStringLiteral("At the battery floor and not charging at 5 V: trying USB-PD again. "
                                                "Origin: ")
                + origin,
            LogCategory::power);
        // The user's own mode goes back into the record, should the fallback have put 5 V there.
        const int saved = *std::exchange(engine.userOriginalPowerDeliveryMode, std::nullopt);
        if (engine.hasValidSelectedDevice()) {
            auto& store = SettingsStore::shared();
            const auto index = static_cast<std::size_t>(engine.currentSelectedDevice);
            if (static_cast<int>(store.settings()[index].powerDeliveryMode.value()) != saved) {
                store.modify(index, [saved](SettingsStruct& record) { record.powerDeliveryMode = saved; });
                store.saveSettings(store.settings());
            }
        }
    }
    if (engine.userOriginalPowerDeliveryMode) {
        VoltaroLogger::important(QStringLiteral("PD fallback NOT cleared - voltage monitoring detected hardware "
                                                "limitation (regular 5V supply). Staying in Basic mode. Origin: ")
                + origin,
            LogCategory::voltage);
        return;
    }
    engine.pdmo2SessionFailedFallback = false;
    engine.lastAppliedPowerMode.set(std::nullopt);
    VoltaroLogger::important(QStringLiteral("PD fallback cleared at SoC %1% (threshold %2%) - retrying stored PD mode. "
                                            "Origin: %3")
                                 .arg(currentLevel)
                                 .arg(std::max(threshold, 0))
                                 .arg(origin),
        LogCategory::power);
    std::weak_ptr<ControlEngine> weak = engine.weak_from_this();
    MainQueue::post([weak] {
        auto strong = weak.lock();
        if (!strong)
            return;
        CommandLayerServices::shared().retryStoredPowerMode(*strong);
        strong->executeChargeAction(ChargeActionOrigin::pdFallbackRecovery, ChargeActionContext::defaultContext());
    });
}

} // namespace voltaro
