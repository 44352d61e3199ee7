#pragma once

#include "battery/selected_power_port.h"
#include "platform/power/power_source_provider.h"
#include "platform/runtime/published.h"

#include <QVariant>
#include <limits>
#include <memory>
#include <optional>

namespace voltaro {

class Timer;

// The one source of the host's battery readings. Readings are cached; every getter refreshes the
// cache first when it is 0.5 s old or older, and a caller that needs a reading taken now calls
// updateCachedValues() first. Implausible jumps to a low level and brief charging-to-discharging
// flips are not accepted. The device battery service's state and level changes are relayed as
// "updateBatteryState" and "updateBatteryLevel"; a state change whose discharge flip was held is
// relayed once more when the hold ends and the flip stands, because the Linux power events say a
// change only once.
//
// Freshness and the plausibility windows are measured on the monotonic clock, so that setting the
// wall clock back cannot freeze the cache.
class BatteryManager {
public:
    static constexpr double cacheDuration = 0.5;

    // Uses the power-source provider of the current AppContext.
    BatteryManager();
    explicit BatteryManager(PowerSourceProvider& provider);
    BatteryManager(const BatteryManager&) = delete;
    BatteryManager& operator=(const BatteryManager&) = delete;
    virtual ~BatteryManager();

    static BatteryManager& shared();

    // Refreshing getters.
    virtual int batteryLevel(); // -1 until a level has been accepted
    virtual std::optional<int> latestBatteryLevel(); // none unless the last refresh gave an accepted 0...100
    virtual bool isCharging(); // power flows into the host
    std::optional<bool> hostBatteryChargingState(); // the battery itself charges
    std::optional<bool> hostExternalPower(); // the power-source state says AC power
    virtual std::optional<SelectedPowerPort> selectedHostPowerPort();

    virtual void updateCachedValues();
    virtual void postBatteryLevel();
    virtual bool isHostCharging(const std::optional<PowerSourceDescription>& description, bool silent);
    std::optional<PowerSourceDescription> getHostBatteryDescription();
    void logMissingBatteryOnce(const QString& message);
    std::optional<int> getHostBatteryLevel(const std::optional<PowerSourceDescription>& description, bool silent);

    void batteryStateDidChange();
    void batteryLevelDidChange();

    // Set by the dongle verification while it tests candidate dongles.
    bool deviceTestingMode = false;

    // Cached state, readable without a refresh.
    int cachedBatteryLevel() const { return cachedBatteryLevel_; }
    bool cachedIsCharging() const { return cachedIsCharging_; }
    bool latestBatteryLevelAvailable() const { return latestBatteryLevelAvailable_; }
    bool lastKnownHostChargingState() const { return lastKnownHostChargingState_; }
    // Seconds since the last refresh, whatever its outcome.
    double cacheAge() const;
    PowerSourceProvider& provider() { return provider_; }

private:
    void refreshIfStale();
    void recheckHeldFlip();
    void readDescriptionFlags(const std::optional<PowerSourceDescription>& description);

    PowerSourceProvider& provider_;
    // The last list read and the battery found in it: a provider that hands out the same list
    // again (nothing changed) is not searched again.
    QVariantList lastList_;
    QString lastMissingBatteryError_;
    std::optional<PowerSourceDescription> lastDescription_;
    Subscription changes_;
    int cachedBatteryLevel_ = -1;
    bool latestBatteryLevelAvailable_ = false;
    bool cachedIsCharging_ = false;
    // On Clock::boottime(): a sleep counts towards the jump-rejection and flip-hold windows, so the
    // first reading after a long suspend is judged against the real time that has passed.
    double lastCacheUpdateTime_ = -std::numeric_limits<double>::infinity();
    double lastAcceptedUpdateTime_ = -std::numeric_limits<double>::infinity();
    bool lastKnownHostChargingState_ = false;
    std::optional<bool> cachedHostBatteryCharging_;
    std::optional<bool> cachedHostExternalPower_;
    std::optional<SelectedPowerPort> lastRecognizedHostPowerPort_;
    // Set by a refresh that held a discharge flip; the state-change relay looks at it.
    bool flipHeld_ = false;
    std::shared_ptr<Timer> heldFlipRecheck_;
    // What the last battery description read as: a refresh that finds the same description (the
    // provider handed out the same list) and the same last known state reads the same, so it
    // takes these instead of reading the description's entries again (an override of
    // isHostCharging must depend on nothing else).
    struct DescriptionReading {
        PowerSourceDescription description;
        bool lastKnownBefore = false;
        int level = -1;
        bool charging = false;
        bool lastKnownAfter = false;
        std::optional<bool> externalPower;
        std::optional<bool> batteryCharging;
    };
    std::optional<DescriptionReading> lastReading_;
};

} // namespace voltaro
