#include "fleet/charge_wake_client.h"

#include "common/voltaro_logger.h"
#include "platform/runtime/app_context.h"

namespace voltaro {

std::optional<ChargeWakePhase> chargeWakePhaseFromText(const QString& text)
{
    if (text == QLatin1String("charge"))
        return ChargeWakePhase::charge;
    if (text == QLatin1String("maintain"))
        return ChargeWakePhase::maintain;
    if (text == QLatin1String("none"))
        return ChargeWakePhase::none;
    return std::nullopt;
}

QString chargeWakePhaseText(ChargeWakePhase phase)
{
    switch (phase) {
    case ChargeWakePhase::charge:
        return QStringLiteral("charge");
    case ChargeWakePhase::maintain:
        return QStringLiteral("maintain");
    case ChargeWakePhase::none:
        break;
    }
    return QStringLiteral("none");
}

ChargeWakeSessionClient::ChargeWakeSessionClient()
    : baseURL(FleetEndpoint::current().origin() + QStringLiteral("/api/v1/charge-wake"))
{
}

ChargeWakeSessionClient& ChargeWakeSessionClient::shared()
{
    return AppContext::current().get<ChargeWakeSessionClient>();
}

BLEWakeAnchor& BLEWakeAnchor::shared()
{
    return AppContext::current().get<BLEWakeAnchor>();
}

void BLEWakeAnchor::handleConnectionFailed(const std::optional<QUuid>& peripheral)
{
    if (!isAnchored || !peripheral || !anchoredUUID || *anchoredUUID != *peripheral)
        return;
    VoltaroLogger::important(
        QStringLiteral("⚓️ BLEWakeAnchor: anchor connect failed — re-anchoring in 30s"), LogCategory::ble);
    isAnchored = false;
    anchoredUUID.reset();
}

} // namespace voltaro
