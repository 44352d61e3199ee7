#pragma once

#include "ble/ble_manager.h"
#include "common/notification_names.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/main_queue.h"
#include "verify/voltaro_device_checker.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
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
    std::function<bool()> stillLinked; // whether the restored dongle's link is still the one linked
    double deadline = VoltaroDeviceChecker::restoreWriteDeadline;
    bool outputOnWritten = false; // the restoring "AT+PIO21" went out
    QStringList timerCommands; // put the dongle's timer back: its own plan, or the test's cleared
    std::function<void()> afterTimerWritten; // once the last of `timerCommands` is written
    std::function<void()> afterTimerLost; // the link is dropped (or gone) before that
    ObserverToken replyObserver; // waits for the output-on answer before the timer is put back
    ObserverToken acknowledgementObserver; // the dongle's answers to the put-back, while its link lasts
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

    // Counts the timer's commands among the restoring commands; they go out once the dongle answers
    // the restoring "AT+PIO21" with its output on.
    void restoreTimerOnceOutputOn(QStringList commands)
    {
        timerCommands = std::move(commands);
        unwritten += static_cast<int>(timerCommands.size());
        deadline = VoltaroDeviceChecker::timerClearDeadline;
        std::weak_ptr<PendingLinkDrop> weak = weak_from_this();
        replyObserver = NotificationCenter::shared().addObserver(
            Notifications::newMessageNotificationKey, [weak](const Notification& notification) {
                auto self = weak.lock();
                const QString text = notification.userInfo.get<QString>(NotificationKeys::message).value_or(QString());
                if (self && self->outputOnWritten && text.contains(QStringLiteral("OK+PIO2:1")))
                    MainQueue::post([self]() { self->queueTimerRestore(); });
            });
    }

    void noteWritten(const QString& text)
    {
        if (text == QStringLiteral("AT+PIO21"))
            outputOnWritten = true;
        if (afterTimerWritten && !timerCommands.isEmpty() && text == timerCommands.last()) {
            afterTimerLost = nullptr;
            std::exchange(afterTimerWritten, nullptr)();
        }
        restoreWritten();
    }

    void queueTimerRestore()
    {
        if (!replyObserver.isActive() || dropped)
            return;
        replyObserver.reset();
        auto manager = ble.lock();
        if (!manager || !manager->messageSender || !stillLinked || !stillLinked()) {
            restoreCannotBeWritten();
            return;
        }
        auto self = shared_from_this();
        manager->messageSender->enqueueMessages(
            timerCommands, stillLinked, [self](const QString& text) { self->noteWritten(text); });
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
        MainQueue::after(deadline, [self]() {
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
        replyObserver.reset();
        acknowledgementObserver.reset();
        if (afterTimerWritten && afterTimerLost)
            std::exchange(afterTimerLost, nullptr)();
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
