/*
 * Keeps scan requests by token, merges them into the filter of one shared scan, and tests single
 * results against a request's own terms. The merged scan can be wider than a request, so matches()
 * and shouldReport() narrow its results again. The adapter mapping at the end uses none of this
 * state.
 */
#include "platform/bluetooth/ble_scan_registry.h"

#include <algorithm>

namespace voltaro {

BleScanRegistry::Token BleScanRegistry::acquire(std::optional<std::vector<BleUuid>> filter, bool allowDuplicates)
{
    const Token token = next_++;
    requests_[token] = Request {std::move(filter), allowDuplicates};
    return token;
}

// An unknown or already released token is ignored. acquire() counts upwards, so a late release
// does not hit a newer request.
void BleScanRegistry::release(Token token)
{
    requests_.erase(token);
}

std::optional<std::vector<BleUuid>> BleScanRegistry::mergedFilter() const
{
    std::vector<BleUuid> merged;
    for (const auto& [token, request] : requests_) {
        // An empty list counts as no filter, as in matches(). Requests for {A, B} and {B, C} merge
        // to A, B, C; one unfiltered request opens the whole scan.
        if (!request.filter || request.filter->empty())
            return std::nullopt;
        for (const auto& uuid : *request.filter)
            if (std::find(merged.begin(), merged.end(), uuid) == merged.end())
                merged.push_back(uuid);
    }
    return merged;
}

bool BleScanRegistry::anyAllowsDuplicates() const
{
    return std::any_of(requests_.begin(), requests_.end(), [](const auto& r) { return r.second.allowDuplicates; });
}

bool BleScanRegistry::matches(const std::optional<std::vector<BleUuid>>& filter, const std::vector<BleUuid>& advertised)
{
    if (!filter || filter->empty())
        return true;
    return std::any_of(advertised.begin(), advertised.end(),
        [&](const BleUuid& uuid) { return std::find(filter->begin(), filter->end(), uuid) != filter->end(); });
}

bool BleSightingFilter::shouldReport(const QUuid& identifier, int rssi, bool allowDuplicates)
{
    if (rssi == 0) // a cache entry, not an advertisement heard during this scan
        return false;
    if (allowDuplicates)
        return true;
    if (reported_.contains(identifier))
        return false;
    reported_.insert(identifier, true);
    return true;
}

BleManagerState bleStateForAdapter(bool adapterPresent, bool poweredOn, bool accessRefused)
{
    // The order matters: a missing adapter outranks refused access, which outranks the power
    // setting.
    if (!adapterPresent)
        return BleManagerState::unsupported;
    if (accessRefused)
        return BleManagerState::unauthorized;
    return poweredOn ? BleManagerState::poweredOn : BleManagerState::poweredOff;
}

} // namespace voltaro
