#pragma once

#include "platform/bluetooth/ble_types.h"

#include <QHash>
#include <QUuid>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace voltaro {

// The bookkeeping of the one process-wide scan. Every central that scans holds a request; the
// adapter scans while any request is held, for the union of their service filters (no filter
// when any request has none). Releasing one request never stops another's scan. Filtering
// per request is done by us, not by the stack.
class BleScanRegistry {
public:
    using Token = std::uint64_t;

    Token acquire(std::optional<std::vector<BleUuid>> filter, bool allowDuplicates);
    void release(Token token);
    bool isActive() const { return !requests_.empty(); }
    // Nothing when a request has no filter (scan for everything); otherwise the union, in first-seen order.
    std::optional<std::vector<BleUuid>> mergedFilter() const;
    bool anyAllowsDuplicates() const;

    // Whether an advertisement with these services passes a request's filter.
    static bool matches(const std::optional<std::vector<BleUuid>>& filter, const std::vector<BleUuid>& advertised);

private:
    struct Request {
        std::optional<std::vector<BleUuid>> filter;
        bool allowDuplicates = false;
    };
    Token next_ = 1;
    std::map<Token, Request> requests_;
};

// Decides which sightings a scan reports. BlueZ lists devices from its cache at the start of a
// discovery with no signal strength; only a fresh advertisement (one that carries an RSSI) counts
// as "found". Without duplicates each device is reported once per scan.
class BleSightingFilter {
public:
    void reset() { reported_.clear(); }
    bool shouldReport(const QUuid& identifier, int rssi, bool allowDuplicates);

private:
    QHash<QUuid, bool> reported_;
};

// The adapter as BlueZ shows it, mapped to the states the application knows.
BleManagerState bleStateForAdapter(bool adapterPresent, bool poweredOn, bool accessRefused);

} // namespace voltaro
