/*
 * Translates charge-wake phases to and from their text form and gives the client its address,
 * derived from the current fleet endpoint.
 */
#include "fleet/charge_wake_client.h"

#include "platform/runtime/app_context.h"

namespace voltaro {

// The match is exact and case-sensitive. Unknown text gives no value, which differs from the valid
// phase "none".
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

// The address is const and built once, so another endpoint must be registered before the client is
// first created.
ChargeWakeSessionClient::ChargeWakeSessionClient()
    : baseURL(FleetEndpoint::current().origin() + QStringLiteral("/api/v1/charge-wake"))
{
}

ChargeWakeSessionClient& ChargeWakeSessionClient::shared()
{
    return AppContext::current().get<ChargeWakeSessionClient>();
}

} // namespace voltaro
