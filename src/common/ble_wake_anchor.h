#pragma once

#include <QUuid>
#include <functional>
#include <optional>

namespace voltaro {

// The state of a Bluetooth wake anchor. Nothing starts it; its handlers only keep their flags.
// The connection flow, the engine-stop recheck, forgetting dongles and the firmware hand-over
// make sure it exists; creating it registers nothing and schedules nothing.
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

// Makes sure the charge-wake client exists. The client lives with the fleet link, which the engine
// does not see; the application installs how the client is made.
class ChargeWakeClientHook {
public:
    // Runs the installed hook; nothing when none is installed.
    static void ensureClient();
    std::function<void()> makeClient;
};

} // namespace voltaro
