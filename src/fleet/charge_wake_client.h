#pragma once

#include "common/ble_wake_anchor.h"
#include "fleet/fleet_endpoint.h"
#include "platform/runtime/date.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace voltaro {

enum class ChargeWakePhase { charge, maintain, none };
std::optional<ChargeWakePhase> chargeWakePhaseFromText(const QString& text);
QString chargeWakePhaseText(ChargeWakePhase phase);

// The client of the charge-wake service. It holds the service's address and its bookkeeping and
// sends nothing; no key is built in.
class ChargeWakeSessionClient {
public:
    ChargeWakeSessionClient();
    static ChargeWakeSessionClient& shared();

    const QUrl baseURL;
    const QString apiKey; // empty: this build has no charge-wake key
    std::optional<QString> activeSessionId;
    Date lastRegisterAt = Date::distantPast();
    bool lastDesiredWasCharging = false;
    ChargeWakePhase activePhase = ChargeWakePhase::none;
    double minRegisterInterval = 45;
};

} // namespace voltaro
