#pragma once

#include "ble/ble_manager.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// The link of a candidate that is getting back what the test changed on it. It is dropped only a
// moment after the last restoring command queued for it has been written, so that the commands reach
// the dongle before the link goes and leaving a dongle never leaves it switched off. Works on the link
// alone and finishes whether or not the checker is still there; what follows the drop holds the
// checker weakly. A link that someone else has taken over in the meantime (a manual pick, a flow
// that adopts the connected dongle: each connects anew) is not this checker's to drop any more.
struct VoltaroDeviceChecker::PendingLinkDrop : std::enable_shared_from_this<PendingLinkDrop> {
    std::weak_ptr<BLEManager> ble;
    std::shared_ptr<BlePeripheral> peripheral;
    std::uint64_t generation = 0; // the link's connection generation when the restore was queued
    QString reason;
    std::vector<std::function<void()>> followers; // run once the drop is done (or skipped)
    bool armed = false;
    bool dropped = false;
    int unwritten = 0; // restoring commands not yet written
    std::optional<double> writtenAt; // uptime at which the last restoring command was written
    bool restoreLost = false; // the commands can no longer be written: their link is gone
    // The delayed steps hold this object (it holds no handle back to them, so nothing is kept in a
    // cycle); a step that comes after the drop does nothing.

    void restoreWritten()
    {
        if (--unwritten > 0)
            return;
        writtenAt = Clock::uptime();
        if (armed)
            scheduleDrop();
    }

    void restoreCannotBeWritten()
    {
        restoreLost = true;
        if (armed)
            drop();
    }

    void arm(const QString& dropReason, std::function<void()> next)
    {
        reason = dropReason;
        if (next)
            followers.push_back(std::move(next));
        armed = true;
        auto self = shared_from_this();
        MainQueue::after(VoltaroDeviceChecker::restoreWriteDeadline, [self]() {
            if (!self->dropped)
                VoltaroDeviceChecker::log(QStringLiteral("Restoring command not written in time - dropping the link"));
            self->drop();
        });
        if (restoreLost)
            drop();
        else if (writtenAt)
            scheduleDrop();
    }

    void scheduleDrop()
    {
        const double wait = std::max(0.0, *writtenAt + VoltaroDeviceChecker::restoreSettleDelay - Clock::uptime());
        auto self = shared_from_this();
        MainQueue::after(wait, [self]() { self->drop(); });
    }

    void drop()
    {
        if (dropped || !armed)
            return;
        dropped = true;
        if (auto manager = ble.lock()) {
            if (manager->connectionGeneration == generation)
                manager->cancelConnectionAttempt(peripheral, reason);
            else
                VoltaroDeviceChecker::log(QStringLiteral("The restored dongle's link was taken over - leaving it up"));
        }
        for (auto& next : std::exchange(followers, {}))
            next();
    }
};

} // namespace voltaro
