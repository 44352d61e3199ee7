/*
 * Clears the wake anchor's state when its connection fails, and runs the registered hook that
 * makes a charge-wake client.
 */
#include "common/ble_wake_anchor.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

BLEWakeAnchor& BLEWakeAnchor::shared()
{
    return AppContext::current().get<BLEWakeAnchor>();
}

void BLEWakeAnchor::handleConnectionFailed(const std::optional<QUuid>& peripheral)
{
    // A failure of some other peripheral, or one without an identifier, must not drop the current
    // anchor.
    if (!isAnchored || !peripheral || !anchoredUUID || *anchoredUUID != *peripheral)
        return;
    VoltaroLogger::important(
        QStringLiteral("⚓️ BLEWakeAnchor: anchor connect failed — re-anchoring in 30s"), LogCategory::ble);
    isAnchored = false;
    anchoredUUID.reset();
}

void ChargeWakeClientHook::ensureClient()
{
    // Without a registered hook or a callback in it, this does nothing.
    if (auto* hook = AppContext::current().find<ChargeWakeClientHook>(); hook && hook->makeClient)
        hook->makeClient();
}

} // namespace voltaro
