#pragma once

#include "fleet/fleet_endpoint.h"
#include "platform/runtime/date.h"

#include <QString>
#include <QUrl>
#include <QUuid>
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

// The state of a Bluetooth wake anchor. Nothing starts it; its handlers only keep their flags.
class BLEWakeAnchor {
public:
    static BLEWakeAnchor& shared();

    bool isAnchored = false;
    std::optional<QUuid> anchoredUUID;
    bool suppressedByUserDisconnect = false;
    bool started = false;
    bool foregroundActive = true;
    double evaluateDebounce = 3.0;
    double failureBackoff = 30.0;

    void handleUserDisconnect() { suppressedByUserDisconnect = true; }
    void handleManualScan() { suppressedByUserDisconnect = false; }
    void handleDidEnterBackground() { foregroundActive = false; }
    void handleWillEnterForeground() { foregroundActive = true; }
    // `peripheral` is the identifier of the peripheral whose connection failed, when there is one.
    void handleConnectionFailed(const std::optional<QUuid>& peripheral);
};

} // namespace voltaro
