#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/timer.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace voltaro {

class BLEManager;

// Whoever drives the dongle (the dongle verification, then the control engine).
class BLEMessageSenderDelegate {
public:
    virtual ~BLEMessageSenderDelegate() = default;
    // Every text the dongle sent, with the origin "BLEMessageSender".
    virtual void onReceive(const QString& text, const QString& origin) = 0;
    // A command the dongle acknowledged.
    virtual void onMessageSent(const QString& text) = 0;
    // A command the Bluetooth stack failed to write: the dongle did not get it.
    virtual void onMessageWriteFailed(const QString&) { }
    // The queue gave up waiting for the link and dropped its commands.
    virtual void onConnectionFailed() = 0;
};

// The one paced queue through which AT commands reach the dongle: one write every 0.2 s (a cut's
// output-off and the off-timer's arming right behind it go together, dongle_cut.h), held and retried
// every 2 s (5 times) while the link is down, entries dropped when their own predicate says they are
// stale, and a setting that waits already not queued again (enqueueMessage). Received texts go to the
// delegate. Main thread only.
class BLEMessageSender : public std::enable_shared_from_this<BLEMessageSender> {
public:
    struct PendingMessage {
        QString text;
        std::function<bool()> shouldSend; // asked at every pass; false drops the entry
        std::function<void(const QString&)> didSend; // after the dongle acknowledged the text
        bool isConnectionAction = false; // survives removeQueuedPowerCommands()
    };

    static constexpr int maxDisconnectionRetries = 5;
    static constexpr double messageSpacing = 0.2;
    static constexpr double linkRetryInterval = 2.0;

    static std::shared_ptr<BLEMessageSender> create(std::weak_ptr<BLEManager> bleService);
    ~BLEMessageSender();

    std::weak_ptr<BLEManager> bleService;
    std::deque<PendingMessage> sendBuffer;
    bool isProcessingQueue = false;
    int disconnectionRetriesLeft = maxDisconnectionRetries;
    std::shared_ptr<Timer> retryTimer;
    std::shared_ptr<Timer> messageDelayTimer;
    std::weak_ptr<BLEMessageSenderDelegate> delegate;
    ObserverToken messageObserver;

    void setupMessageObserver();
    // At the back, a command that only sets a value is not queued twice: a newer charge deadline,
    // complete dark mode or persistent power-state flag takes the place of the one waiting, and car
    // mode right behind the same command is there already. Output, timer and power-mode commands,
    // queries and guarded entries keep every copy in order.
    void enqueueMessage(const QString& text, bool atFront = false);
    // `entry` at the back of the queue, by the same rule; starts sending.
    void enqueue(PendingMessage entry);
    // Puts the texts at the head of the queue as one block, in their order, and starts sending.
    void enqueueMessagesAtFront(const QStringList& texts);
    void enqueueMessages(
        const QStringList& texts, std::function<bool()> shouldSend, std::function<void(const QString&)> didSend = {});
    // Starts processing when idle; `text` only names the command in the log line.
    void sendString(const QString& text);
    // Drops queued power-path commands (not connection actions).
    void removeQueuedPowerCommands();
    // Drops the queued entries whose text `drop` matches (connection actions too); tells how many.
    int removeQueuedMessages(const std::function<bool(const QString&)>& drop);
    void clearQueue();
    void stop();

    void processQueueInternal(const QString& origin);
    // Writes one command; true when it went out. The delegate hears of it, and `didSend` runs, once
    // the dongle acknowledged it; a failed write is reported to the delegate instead.
    bool directBLESend(const QString& text, const QString& origin, std::function<void(const QString&)> didSend = {});
    // One received text, as the link's post carries it.
    void handleReceivedMessage(const QString& text);
    void handleOKResponse(const QString& command, const QString& payload);

    // The name of an "OK+" reply: the part before the first ":" without "OK+" ("" for "OK+").
    static QString replyName(const QString& reply);

private:
    BLEMessageSender() = default;
    // Applies the rule of enqueueMessage: true when a waiting entry stands for `entry` (it took the
    // stale one's place, or the same text waits already).
    bool standsInQueue(PendingMessage& entry);
    void noteOutputCommand(const QString& text, const std::optional<QUuid>& device);

    // An output-on was handed over, with no output-off after it, and its answer is awaited.
    bool outputOnAnswerAwaited_ = false;

    std::optional<double> lastWriteUptime_;
};

} // namespace voltaro
