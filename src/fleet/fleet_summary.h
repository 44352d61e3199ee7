#pragma once

#include "platform/net/http_client.h"
#include "platform/runtime/date.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"
#include "platform/runtime/task.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

namespace voltaro {

// Whether this host is linked to the fleet, and under which name, for the screens. Follows
// "fleetLinkChanged". A locked keyring with a stored device id counts as linked: the link is not
// known to be gone.
class FleetLinkState {
public:
    FleetLinkState();
    static FleetLinkState& shared();

    Published<bool> isLinked {false};
    Published<std::optional<QString>> deviceName {std::nullopt};

    void refresh();

private:
    ObserverToken observer_;
};

// The device counts of the fleet, fetched from the device list at most once a minute.
class FleetSummary : public std::enable_shared_from_this<FleetSummary> {
public:
    struct Counts {
        int total = 0;
        int charging = 0;
        int paused = 0;
        int unavailable = 0;
        bool operator==(const Counts&) const = default;
    };

    static FleetSummary& shared();

    Published<std::optional<Counts>> counts {std::nullopt};

    void refresh(bool force);
    void reset();
    bool isFetching() const { return refreshTask_ != nullptr; }

    // The counts of a device list reply, or none when it is not usable.
    static std::optional<Counts> countDevices(const QByteArray& body, double hostNowSince1970);

private:
    Task<void> fetch(HttpRequest request, std::uint64_t generation, QString deviceID, QString key, QString base);

    std::optional<Date> lastFetch_;
    std::shared_ptr<Task<void>> refreshTask_;
    std::uint64_t linkGeneration_ = 0;
    std::unique_ptr<HttpClient> http_;
};

} // namespace voltaro
