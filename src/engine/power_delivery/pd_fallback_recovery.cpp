#include "engine/power_delivery/pd_fallback_recovery.h"

#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/decision/charge_action_context.h"
#include "engine/decision/charge_action_origin.h"
#include "engine/services/engine_commands_services.h"
#include "engine/decision/output_precedence.h"
#include "platform/runtime/main_queue.h"

#include <algorithm>

namespace voltaro {

void PdFallbackRecovery::evaluate(
    ControlEngine& engine, int currentLevel, int activeLimit, int allowedDrop, const QString& origin)
{
    if (!engine.pdmo2SessionFailedFallback)
        return;
    if (currentLevel > 100 || currentLevel < 0)
        return;
    const int threshold = activeLimit - allowedDrop;
    if (currentLevel >= threshold)
        return;
    // Retrying USB-PD switches the output on: the fallback waits for the user's switch or a stop to
    // hand the output back.
    if (!supervisionMayRestorePower(engine))
        return;
    // A plain 5 V supply was found: retrying PD would only fail again.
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
        CommandLayerServices::shared().applyStoredPowerMode(*strong, false);
        strong->executeChargeAction(ChargeActionOrigin::pdFallbackRecovery, ChargeActionContext::defaultContext());
    });
}

} // namespace voltaro
