#pragma once

#include "ble/ble_manager.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

// The link of a candidate whose output is being switched back on. It is dropped only a moment after
// the "AT+PIO21" queued for it has been written, so that the command reaches the dongle before the
// link goes and leaving a dongle never leaves it switched off. Works on the link alone and finishes
// whether or not the checker is still there; what follows the drop holds the checker weakly.
struct VoltaroDeviceChecker::PendingLinkDrop : std::enable_shared_from_this<PendingLinkDrop> {
    std::weak_ptr<BLEManager> ble;
    std::shared_ptr<BlePeripheral> peripheral;
    QString reason;
    std::function<void()> then;
    bool armed = false;
    bool dropped = false;
    std::optional<double> writtenAt; // uptime at which the restoring command was written
    bool restoreLost = false; // the command can no longer be written: its link is gone
    // The delayed steps hold this object (it holds no handle back to them, so nothing is kept in a
    // cycle); a step that comes after the drop does nothing.

    void restoreWritten()
    {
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
        then = std::move(next);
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
        if (auto manager = ble.lock())
            manager->cancelConnectionAttempt(peripheral, reason);
        if (auto next = std::exchange(then, nullptr))
            next();
    }
};

} // namespace voltaro
