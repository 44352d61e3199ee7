#include "ble/ble_message_sender.h"

#include "ble/ble_console.h"
#include "ble/ble_manager.h"
#include "common/charge_path_memory.h"
#include "common/notification_names.h"
#include "platform/runtime/clock.h"

#include <algorithm>
#include <vector>

namespace voltaro {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The four letters after "AT+" that name a setting command; empty for a query or anything else.
// Asked for every command that is queued: plain character tests.
QStringView settingName(const QString& text)
{
    if (text.size() < 7 || text.at(0) != u'A' || text.at(1) != u'T' || text.at(2) != u'+' || text.back() == u'?')
        return {};
    return QStringView(text).mid(3, 4);
}

// Whether a setting's name (four letters) is `four`, compared in place.
bool isSetting(QStringView name, const char (&four)[5])
{
    return name.size() == 4 && name[0] == QLatin1Char(four[0]) && name[1] == QLatin1Char(four[1])
        && name[2] == QLatin1Char(four[2]) && name[3] == QLatin1Char(four[3]);
}

// Settings the dongle keeps whatever it is sent besides: only the newest value needs to go out (the
// charge deadline, which every change of the limit renews; complete dark mode; the persistent
// power-state flags).
bool newerValueSupersedes(QStringView name)
{
    return isSetting(name, "LDLN") || isSetting(name, "STLH") || isSetting(name, "PBEF") || isSetting(name, "PAFT");
}

// Car mode goes with the pause it sets up: each waiting copy keeps its place among the output
// commands, but a copy of the very command queued last adds nothing.
bool onceAtTheTail(QStringView name)
{
    return isSetting(name, "AAUT");
}

} // namespace

std::shared_ptr<BLEMessageSender> BLEMessageSender::create(std::weak_ptr<BLEManager> bleService)
{
    std::shared_ptr<BLEMessageSender> sender(new BLEMessageSender());
    sender->bleService = std::move(bleService);
    sender->setupMessageObserver();
    return sender;
}

BLEMessageSender::~BLEMessageSender()
{
    stop();
}

void BLEMessageSender::setupMessageObserver()
{
    messageObserver.reset();
    std::weak_ptr<BLEMessageSender> weak = weak_from_this();
    messageObserver = NotificationCenter::shared().addObserver(
        Notifications::newMessageNotificationKey, [weak](const Notification& notification) {
            if (auto self = weak.lock())
                self->handleReceivedMessage(
                    notification.userInfo.get<QString>(NotificationKeys::message).value_or(QString()));
        });
}

void BLEMessageSender::enqueueMessage(const QString& text, bool atFront)
{
    if (text.isEmpty()) {
        blePrint(QStringLiteral("🔴 BLEMessageSender: ignoring empty message."));
        return;
    }
    blePrint([&] {
        return QStringLiteral("🟢 BLEMessageSender: Enqueueing message: ") + redactCommand(text)
            + QStringLiteral(". Current buffer size: ") + QString::number(sendBuffer.size())
            + QStringLiteral(", isProcessingQueue: ") + boolText(isProcessingQueue);
    });
    PendingMessage entry;
    entry.text = text;
    if (atFront) {
        sendBuffer.push_front(std::move(entry));
        sendString(text);
        return;
    }
    enqueue(std::move(entry));
}

void BLEMessageSender::enqueue(PendingMessage entry)
{
    const QString text = entry.text;
    if (standsInQueue(entry)) {
        blePrint([&] {
            return QStringLiteral("🔵 BLEMessageSender: '") + redactCommand(text)
                + QStringLiteral("' stands in the queue already. Current buffer size: ")
                + QString::number(sendBuffer.size());
        });
    } else {
        sendBuffer.push_back(std::move(entry));
    }
    sendString(text);
}

bool BLEMessageSender::standsInQueue(PendingMessage& entry)
{
    const QStringView name = settingName(entry.text);
    if (name.isEmpty())
        return false;
    if (onceAtTheTail(name)) {
        const PendingMessage* last = sendBuffer.empty() ? nullptr : &sendBuffer.back();
        return last && last->text == entry.text && !last->shouldSend && !last->didSend;
    }
    if (!newerValueSupersedes(name))
        return false;
    // Waiting entries of the same setting that nobody hears back from (an after-send hook is kept).
    const auto sameSetting = [&](const PendingMessage& waiting) { return settingName(waiting.text) == name; };
    const auto first = std::find_if(sendBuffer.begin(), sendBuffer.end(),
        [&](const PendingMessage& waiting) { return sameSetting(waiting) && !waiting.didSend; });
    if (first == sendBuffer.end())
        return false;
    // The newest value goes out in the oldest one's turn; later copies are stale too.
    *first = std::move(entry);
    const auto kept = first - sendBuffer.begin();
    for (auto it = sendBuffer.begin() + kept + 1; it != sendBuffer.end();)
        it = sameSetting(*it) && !it->didSend ? sendBuffer.erase(it) : it + 1;
    return true;
}

void BLEMessageSender::enqueueMessagesAtFront(const QStringList& texts)
{
    QStringList accepted;
    for (const QString& text : texts)
        if (!text.isEmpty())
            accepted << text;
    if (accepted.isEmpty())
        return;
    blePrint([&] {
        return QStringLiteral("🟢 BLEMessageSender: Enqueueing ") + QString::number(accepted.size())
            + QStringLiteral(" messages at the head. Current buffer size: ") + QString::number(sendBuffer.size());
    });
    for (auto it = accepted.crbegin(); it != accepted.crend(); ++it)
        sendBuffer.push_front(PendingMessage {*it, {}, {}, false});
    sendString(accepted.first());
}

void BLEMessageSender::enqueueMessages(
    const QStringList& texts, std::function<bool()> shouldSend, std::function<void(const QString&)> didSend)
{
    if (texts.isEmpty())
        return;
    for (const QString& text : texts)
        sendBuffer.push_back(PendingMessage {text, shouldSend, didSend, false});
    sendString(texts.first());
}

void BLEMessageSender::sendString(const QString& text)
{
    if (!isProcessingQueue) {
        blePrint([&] {
            return QStringLiteral(
                       "🟡 BLEMessageSender: Queue was not processing. Starting processQueueInternal for: ")
                + redactCommand(text);
        });
        isProcessingQueue = true;
        processQueueInternal(QStringLiteral("sendString()"));
        return;
    }
    blePrint([&] {
        return QStringLiteral("🔵 BLEMessageSender: Queue already processing. Message '") + redactCommand(text)
            + QStringLiteral("' added to buffer. Current queue size: ") + QString::number(sendBuffer.size());
    });
}

void BLEMessageSender::processQueueInternal(const QString& origin)
{
    blePrint([&] {
        return QStringLiteral("🔄 BLEMessageSender: processQueueInternal called from: ") + origin
            + QStringLiteral(", buffer size: ") + QString::number(sendBuffer.size());
    });
    if (messageDelayTimer) {
        messageDelayTimer->invalidate();
        messageDelayTimer.reset();
    }
    auto service = bleService.lock();
    if (!service) {
        blePrint(QStringLiteral("🔴 BLEMessageSender: bleService is nil. Stopping queue."));
        isProcessingQueue = false;
        return;
    }
    // Each predicate is asked once per pass, with the whole queue still in place: a predicate may
    // ask what else waits. A pass runs for every command written and most find no predicate: the
    // queue is then left as it is, and entries that are dropped leave no gap.
    if (std::any_of(sendBuffer.begin(), sendBuffer.end(), [](const PendingMessage& e) { return bool(e.shouldSend); })) {
        std::vector<bool> keep;
        keep.reserve(sendBuffer.size());
        for (const auto& entry : sendBuffer)
            keep.push_back(!entry.shouldSend || entry.shouldSend());
        const std::size_t asked = std::min(keep.size(), sendBuffer.size());
        std::size_t kept = 0;
        for (std::size_t i = 0; i < asked; ++i) {
            if (!keep[i])
                continue;
            if (kept != i)
                sendBuffer[kept] = std::move(sendBuffer[i]);
            ++kept;
        }
        sendBuffer.erase(sendBuffer.begin() + static_cast<std::ptrdiff_t>(kept), sendBuffer.end());
    }
    if (sendBuffer.empty()) {
        blePrint([&] {
            return QStringLiteral("🟡 BLEMessageSender: Buffer empty. Stopping queue processing. Origin: ") + origin;
        });
        isProcessingQueue = false;
        return;
    }
    // Until the new link's characteristics were discovered a command waits like on a missing link.
    const bool connected = service->isLinkReady();
    blePrint([&] {
        return QStringLiteral("🔵 BLEMessageSender: isConnected: ") + boolText(connected)
            + QStringLiteral(", next message: '") + redactCommand(sendBuffer.front().text) + QStringLiteral("'");
    });
    std::weak_ptr<BLEMessageSender> weak = weak_from_this();
    if (connected) {
        disconnectionRetriesLeft = maxDisconnectionRetries;
        // At most one write every 0.2 s, also when a command arrives just after the queue went idle.
        const double sinceLastWrite = lastWriteUptime_ ? Clock::uptime() - *lastWriteUptime_ : messageSpacing;
        if (sinceLastWrite < messageSpacing - 1e-6) {
            messageDelayTimer = Timer::scheduled(messageSpacing - sinceLastWrite, false, [weak]() {
                if (auto self = weak.lock())
                    self->processQueueInternal(QStringLiteral("messageDelayTimer"));
            });
            return;
        }
        PendingMessage entry = std::move(sendBuffer.front());
        sendBuffer.pop_front();
        blePrint([&] {
            return QStringLiteral("BLEMessageSender: Sending '") + redactCommand(entry.text)
                + QStringLiteral("' (Origin: ") + origin + QStringLiteral("). Buffer: ")
                + QString::number(sendBuffer.size()) + QStringLiteral(" left.");
        });
        const bool written = directBLESend(entry.text,
            consoleLinesWanted() ? QStringLiteral("processQueueInternal via ") + origin : QString(),
            std::move(entry.didSend));
        if (written)
            lastWriteUptime_ = Clock::uptime();
        if (!sendBuffer.empty()) {
            messageDelayTimer = Timer::scheduled(messageSpacing, false, [weak]() {
                if (auto self = weak.lock())
                    self->processQueueInternal(QStringLiteral("messageDelayTimer"));
            });
        } else {
            isProcessingQueue = false;
        }
        return;
    }
    if (retryTimer) {
        retryTimer->invalidate();
        retryTimer.reset();
    }
    if (disconnectionRetriesLeft <= 0) {
        blePrint([&] {
            return QStringLiteral("🔴 BLEMessageSender: All retry attempts exhausted for current message. Signaling "
                                  "delegate for connection failure.");
        });
        sendBuffer.clear();
        isProcessingQueue = false;
        disconnectionRetriesLeft = maxDisconnectionRetries;
        if (auto d = delegate.lock())
            d->onConnectionFailed();
        return;
    }
    --disconnectionRetriesLeft;
    blePrint([&] {
        return QStringLiteral("⚠️ BLEMessageSender: Not connected. Will retry in 2s for '")
            + redactCommand(sendBuffer.front().text) + QStringLiteral("'. Retries left: ")
            + QString::number(disconnectionRetriesLeft) + QStringLiteral(". Origin: ") + origin;
    });
    retryTimer = Timer::scheduled(linkRetryInterval, false, [weak]() {
        if (auto self = weak.lock())
            self->processQueueInternal(QStringLiteral("retryTimer"));
    });
}

bool BLEMessageSender::directBLESend(
    const QString& text, const QString& origin, std::function<void(const QString&)> didSend)
{
    blePrint([&] {
        return QStringLiteral("BLEMessageSender: directBLESend('") + redactCommand(text) + QStringLiteral("') from ")
            + origin;
    });
    auto service = bleService.lock();
    if (!service)
        return false;
    const auto peripheral = service->blePeripheral.get();
    const std::optional<QUuid> device = peripheral ? std::optional(peripheral->identifier()) : std::nullopt;
    // A command counts as sent once the dongle acknowledged it: one the write path refused
    // (firmware gate, no characteristic) or the Bluetooth stack failed to write never reached it,
    // and its sender must not take it for done. The one who wrote it hears the outcome, also when
    // another took the queue over meanwhile.
    const bool handedOver = service->writeValue(
        text, [writer = delegate, text, didSend = std::move(didSend)](const std::optional<BleError>& error) {
            const auto d = writer.lock();
            if (error) {
                if (d)
                    d->onMessageWriteFailed(text);
                return;
            }
            if (d)
                d->onMessageSent(text);
            if (didSend)
                didSend(text);
        });
    if (handedOver)
        noteOutputCommand(text, device);
    return handedOver;
}

// Whether a dongle may hold the power off follows what was handed to it: an output-off counts from
// the moment it is on its way, as its answer may never come back when the link goes with it.
void BLEMessageSender::noteOutputCommand(const QString& text, const std::optional<QUuid>& device)
{
    if (text.size() != 8) // every output command below; most writes are not one
        return;
    if (text == QLatin1String("AT+PIO20") || text == QLatin1String("AT+PWMT2") || text == QLatin1String("AT+FET20")) {
        outputOnAnswerAwaited_ = false;
        if (device)
            ChargePathMemory::noteOutputOffWritten(*device);
    } else if (text == QLatin1String("AT+PIO21")) {
        outputOnAnswerAwaited_ = true;
    }
}

void BLEMessageSender::removeQueuedPowerCommands()
{
    std::deque<PendingMessage> kept;
    for (auto& entry : sendBuffer) {
        const bool power = !entry.isConnectionAction
            && (entry.shouldSend || entry.text == QStringLiteral("AT+PIO21") || entry.text == QStringLiteral("AT+PDMO2")
                || entry.text.startsWith(QStringLiteral("AT+HALF")));
        if (!power)
            kept.push_back(std::move(entry));
    }
    sendBuffer = std::move(kept);
}

int BLEMessageSender::removeQueuedMessages(const std::function<bool(const QString&)>& drop)
{
    const auto before = sendBuffer.size();
    std::erase_if(sendBuffer, [&](const PendingMessage& entry) { return drop(entry.text); });
    return static_cast<int>(before - sendBuffer.size());
}

void BLEMessageSender::clearQueue()
{
    if (retryTimer) {
        retryTimer->invalidate();
        retryTimer.reset();
    }
    if (messageDelayTimer) {
        messageDelayTimer->invalidate();
        messageDelayTimer.reset();
    }
    const auto removed = sendBuffer.size();
    sendBuffer.clear();
    isProcessingQueue = false;
    blePrint([&] {
        return QStringLiteral("BLEMessageSender: Queue cleared (") + QString::number(removed)
            + QStringLiteral(" messages removed)");
    });
}

void BLEMessageSender::stop()
{
    messageObserver.reset();
    if (retryTimer) {
        retryTimer->invalidate();
        retryTimer.reset();
    }
    if (messageDelayTimer) {
        messageDelayTimer->invalidate();
        messageDelayTimer.reset();
    }
    sendBuffer.clear();
    isProcessingQueue = false;
}

QString BLEMessageSender::replyName(const QString& reply)
{
    // What stands between "OK+" and the first ":" (or the end).
    const qsizetype colon = reply.indexOf(u':');
    return QStringView(reply).left(colon < 0 ? reply.size() : colon).mid(3).toString();
}

void BLEMessageSender::handleReceivedMessage(const QString& text)
{
    if (bleService.expired())
        return;
    auto d = delegate.lock();
    if (text.startsWith(QStringLiteral("OK+STAT"))) {
        blePrint([&] { return QStringLiteral("🔋 BLEMessageSender: Received STAT response: ") + text; });
        blePrint([&] {
            return QStringLiteral("🔋 BLEMessageSender: Delegate is ")
                + (d ? QStringLiteral("SET") : QStringLiteral("NIL"));
        });
    }
    if (d)
        d->onReceive(text, QStringLiteral("BLEMessageSender"));
    if (text.startsWith(QStringLiteral("OK+")))
        handleOKResponse(replyName(text), text);
}

void BLEMessageSender::handleOKResponse(const QString& command, const QString& payload)
{
    // Any reply proves that the link carries traffic.
    disconnectionRetriesLeft = maxDisconnectionRetries;
    // The dongle's answer that an output-on of ours switched its output on ends a cut of ours; an
    // answer that may be older than a later output-off does not.
    if (command == QStringLiteral("PIO2") && payload.startsWith(QLatin1String("OK+PIO2:1")) && outputOnAnswerAwaited_) {
        outputOnAnswerAwaited_ = false;
        if (const auto service = bleService.lock())
            if (const auto peripheral = service->blePeripheral.get())
                ChargePathMemory::noteOutputOnTaken(peripheral->identifier());
    }
    if (command == QStringLiteral("CONN"))
        blePrint(QStringLiteral("BLEMessageSender: Connection confirmed via OK+CONN"));
    else if (command == QStringLiteral("PINC"))
        blePrint([&] { return QStringLiteral("BLEMessageSender: PIN response received: ") + redactCommand(payload); });
    else if (command == QStringLiteral("STAT"))
        blePrint([&] {
            return QStringLiteral("🔋 BLEMessageSender: STAT response handled in handleOKResponse: ") + payload;
        });
    else
        blePrint([&] { return QStringLiteral("BLEMessageSender: Received OK+ response for ") + command; });
}

} // namespace voltaro
