#pragma once

#include <QUuid>
#include <cstdint>
#include <optional>

namespace voltaro {

// What the charging scheduler reads of the rest of the application besides the settings and the
// linked control engine: the host battery, the dongle link, the connection service's engine and
// the states that keep it from speaking for a live engine. The composition root supplies it.
class SchedulerHost {
public:
    struct DongleLink {
        bool connected = false; // a peripheral exists and is connected
        std::optional<QUuid> identifier; // the connected peripheral's identifier
        bool connectionInProgress = false;
        bool intentionalDisconnect = false;
        std::uint64_t connectionGeneration = 0; // advances with every new link
    };

    virtual ~SchedulerHost() = default;

    // The cached level, refreshed first when the cache is 0.5 s old or older; -1 when unknown.
    virtual int batteryLevel() = 0;
    // The same, but none when no fresh level (0-100) is available.
    virtual std::optional<int> latestBatteryLevel() = 0;
    // Whether the host charges, as of a cache refreshed like batteryLevel().
    virtual bool isCharging() = 0;

    virtual DongleLink dongleLink() const = 0;
    // The serial number and selected device of the connection service's current control engine.
    virtual std::optional<std::uint64_t> connectionServiceEngineSerial() const = 0;
    virtual std::optional<int> connectionServiceSelectedDevice() const = 0;
    // A firmware update holds the dongle.
    virtual bool firmwareUpdateInProgress() const = 0;
    // The dongle's own hardware limiter is in charge.
    virtual bool isHardwareLimiterActive() const = 0;
};

} // namespace voltaro
