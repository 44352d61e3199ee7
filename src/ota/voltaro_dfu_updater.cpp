/*
 * Drives a dongle's firmware update as a chain of coroutines that hold one link at a time.
 * update() questions the running app with AT commands, sends it into update mode and reconnects,
 * or goes straight to the transfer when the dongle is already there. transferAndVerify() repeats
 * transfer() on a fresh link after a stall or a loss, then verify() asks the restarted app what it
 * runs. During a transfer the dongle leads: it names a block and the code answers. update() and
 * reconnect() leave the connect time in connectedAt_ for transfer(), so one object should carry
 * one update at a time.
 */
#include "ota/voltaro_dfu_updater.h"

#include "common/voltaro_logger.h"
#include "ota/firmware_image.h"
#include "ota/oad_error.h"
#include "ota/ota_identifiers.h"
#include "platform/format/text_format.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/task_ops.h"

namespace voltaro {

namespace {

using Case = OadError::Case;
constexpr int kCommandFrameBytes = 20;

Error oadError(Case errorCase, const QString& detail)
{
    return OadError(errorCase, detail).toError();
}

// Ends at once with ErrorKind::Cancelled when the task was cancelled, else on the next turn.
Task<void> cancellationPoint()
{
    // The completion is called before the callback returns, so nothing is left pending and the
    // cancel function handed back can be empty.
    co_return co_await suspendUntil<void>([](Completion<void> done) {
        done({});
        return std::function<void()>([] {});
    });
}

// Pads a command with zero bytes to the fixed frame length: "AT+OADI?" is 8 bytes and gets 12
// zeros. The text is cut twice because the first cut counts characters and the second bytes, and a
// non-ASCII character takes more than one byte in UTF-8. The padding length therefore can't go
// negative.
QByteArray commandFrame(const QString& command)
{
    QByteArray frame = command.left(kCommandFrameBytes).toUtf8().left(kCommandFrameBytes);
    frame.append(QByteArray(kCommandFrameBytes - frame.size(), '\0'));
    return frame;
}

// A PIN-locked dongle answers every command but the PIN with "ERR+PINC" (some firmware drops the
// first letter).
bool isPinDemand(const QString& reply)
{
    return reply.startsWith(QLatin1String("RR+PINC")) || reply.startsWith(QLatin1String("ERR+PINC"));
}

Error pinDemanded()
{
    return OadError(OadError::Case::pinRequired, QStringLiteral("device asked for its PIN")).toError();
}

QString detailOf(const Error& error)
{
    return otaErrorDetail(error);
}

} // namespace

// Accepts 0 (connecting) to 6 (done); -1 or 7 gives nullopt. The range test relies on `done`
// staying the last enumerator, and reordering the stages changes what a raw number means.
std::optional<VoltaroDfuUpdater::Stage> VoltaroDfuUpdater::stageFromRaw(int raw)
{
    if (raw < 0 || raw > static_cast<int>(Stage::done))
        return std::nullopt;
    return static_cast<Stage>(raw);
}

// `log` may be empty, log() tests it before each call. connectedAt_ starts at the construction
// time only to hold a defined value; transfer() needs the time of a real connect, which update()
// and reconnect() store.
VoltaroDfuUpdater::VoltaroDfuUpdater(std::shared_ptr<OtaTransport> transport, Timing timing, Log log)
    : transport_(std::move(transport))
    , timing_(timing)
    , log_(std::move(log))
    , connectedAt_(Clock::uptime())
{
}

void VoltaroDfuUpdater::log(const QString& line) const
{
    if (log_)
        log_(line);
}

// Tells the two modes apart by their services alone, without sending anything. A device that shows
// both the OAD service and the command characteristic counts as running the app, and so does one
// that shows neither.
bool VoltaroDfuUpdater::isUpdateModeLayout(const OtaConnection& connection)
{
    return connection.hasService(kOadServiceUuid) && !connection.hasCharacteristic(commandCharacteristicUuid());
}

Task<VoltaroDfuUpdater::DeviceState> VoltaroDfuUpdater::readDeviceState(
    QString peripheralId, std::optional<QString> pin)
{
    auto connected = co_await transport_->connect(peripheralId, timing_.connect);
    if (!connected)
        co_return connected.error();
    auto connection = connected.value();
    // In update mode there is no command characteristic to ask, so the state carries the name but
    // no OadInfo, and the PIN goes unused.
    if (isUpdateModeLayout(*connection)) {
        DeviceState state {true, std::nullopt, connection->name()};
        connection->close();
        co_return state;
    }
    auto opened = co_await openCommandChannel(connection, pin);
    if (!opened) {
        connection->close();
        co_return opened.error();
    }
    auto reply = co_await sendCommand(QStringLiteral("AT+OADI?"), connection);
    if (!reply) {
        connection->close();
        co_return reply.error();
    }
    connection->close();
    // openCommandChannel() succeeds without a PIN even on a locked dongle, so the lock first shows
    // in this reply. It has to be caught before OadInfo::parse(), or the caller would get a parse
    // error instead of pinRequired.
    if (isPinDemand(reply.value()))
        co_return pinDemanded();
    auto info = OadInfo::parse(reply.value());
    if (!info)
        co_return info.error();
    co_return DeviceState {false, info.value(), connection->name()};
}

Task<void> VoltaroDfuUpdater::openCommandChannel(std::shared_ptr<OtaConnection> connection, std::optional<QString> pin)
{
    if (!connection->hasCharacteristic(commandCharacteristicUuid()))
        co_return oadError(Case::protocolError, QStringLiteral("no Voltaro RX/TX characteristic"));
    // Replies arrive as notifications on the characteristic the commands are written to, so the
    // subscription must stand before the first command goes out.
    auto subscribed = co_await connection->enableNotifications(commandCharacteristicUuid(), timing_.reply);
    if (!subscribed)
        co_return subscribed.error();
    // Success here only means that the channel is open. Callers that pass no PIN must still test
    // the next reply with isPinDemand().
    if (!pin || pin->isEmpty())
        co_return {};
    auto reply = co_await sendCommand(QStringLiteral("AT+PINC") + *pin, connection);
    if (!reply)
        co_return reply.error();
    // sendCommand() also lets through "ERR+PINC" and any text starting with "OK+PIN", so only the
    // exact confirmation counts as unlocked. Anything else becomes pinRequired, with the reply
    // redacted in the detail.
    if (reply.value() != QLatin1String("OK+PINC:1"))
        co_return oadError(Case::pinRequired, QStringLiteral("AT+PINC -> ") + redactCommand(reply.value()));
    co_return {};
}

Task<QString> VoltaroDfuUpdater::sendCommand(QString command, std::shared_ptr<OtaConnection> connection)
{
    auto written = co_await connection->write(commandFrame(command), commandCharacteristicUuid(), true, timing_.reply);
    if (!written)
        co_return written.error();
    // One deadline covers the whole wait, so a stream of unrelated notifications can't prolong it.
    // It starts after the write, which has a time-out of its own: with the default 5 s a command
    // can take about 10 s.
    const double deadline = Clock::uptime() + timing_.reply;
    // The reply prefix comes from the command itself: "AT+DFU1" gives the key "DFU1" and the
    // prefix "OK+DFU", so the value after the prefix is left for the caller to judge. For "OADI" a
    // complete reply without the prefix is accepted as well.
    const QString key = command.mid(3, 4);
    const QString expected = QStringLiteral("OK+") + key.left(3);
    // The PIN never reaches a log or a report: texts show the command as the loggers do.
    const QString shown = redactCommand(command);
    for (;;) {
        const double remaining = deadline - Clock::uptime();
        if (remaining <= 0)
            co_return oadError(Case::timeout, QStringLiteral("no reply to ") + shown);
        auto note = co_await connection->next(remaining);
        if (!note)
            co_return note.error();
        if (fullUuidString(note->characteristic) != commandCharacteristicUuid())
            continue;
        const QString text = trimOadi(QString::fromUtf8(note->value));
        // A PIN-locked dongle answers "ERR+PINC"; some firmware drops the first letter.
        if (text.startsWith(expected) || isPinDemand(text)
            || (key == QLatin1String("OADI") && isCompleteOadiReply(trimOadi(text))))
            co_return text;
        log(QStringLiteral("ignored while waiting for ") + shown + QStringLiteral(": ") + redactCommand(text));
    }
}

// Retries until a link in the wanted mode is found or timing_.restart has passed. The deadline is
// tested only before an attempt, so the last one may overrun it: with the defaults the call can
// last close to 25 + 0.7 + 15 = 40.7 s.
Task<std::shared_ptr<OtaConnection>> VoltaroDfuUpdater::reconnect(QString peripheralId, bool updateMode)
{
    const double deadline = Clock::uptime() + timing_.restart;
    std::optional<Error> lastError;
    for (;;) {
        if (Clock::uptime() >= deadline) {
            QString detail = QStringLiteral("device did not come back ")
                + (updateMode ? QStringLiteral("in update mode") : QStringLiteral("with the app"));
            if (lastError)
                detail += QStringLiteral(": ") + detailOf(*lastError);
            co_return oadError(Case::timeout, detail);
        }
        auto paused = co_await sleep(timing_.reconnectPause);
        if (!paused)
            co_return paused.error();
        auto connected = co_await transport_->connect(peripheralId, timing_.connect);
        if (!connected) {
            // A failed connect is expected while the dongle restarts and is kept only for the
            // time-out text. Cancellation must leave the loop, or the task would go on trying
            // after it was stopped.
            if (connected.error().isCancellation())
                co_return connected.error();
            lastError = connected.error();
            continue;
        }
        auto connection = connected.value();
        // Taken for every link, even one in the wrong mode, so that it belongs to the returned
        // link when the loop ends. transfer() measures the settling time from it.
        connectedAt_ = Clock::uptime();
        const bool inUpdateMode = isUpdateModeLayout(*connection);
        if (inUpdateMode == updateMode)
            co_return connection;
        log(QStringLiteral("reconnected, but device is ")
            + (inUpdateMode ? QStringLiteral("in update mode") : QStringLiteral("running the app")));
        connection->close();
        // The two directions differ. A dongle still running the app may yet enter update mode, so
        // the loop goes on; one that comes back in update mode after a transfer has not started
        // the new firmware, and waiting longer is given up at once.
        if (!updateMode)
            co_return oadError(
                Case::verifyFailed, QStringLiteral("device restarted into update mode, not the new firmware"));
    }
}

Task<VoltaroDfuUpdater::Outcome> VoltaroDfuUpdater::update(
    QString peripheralId, QByteArray image, std::optional<QString> pin, Progress progress)
{
    auto report = [&](Stage stage, int done, int total, int attempt) {
        if (progress)
            progress(stage, done, total, attempt);
    };
    report(Stage::connecting, 0, 0, 1);
    auto connected = co_await transport_->connect(peripheralId, timing_.connect);
    if (!connected)
        co_return connected.error();
    auto connection = connected.value();
    connectedAt_ = Clock::uptime();

    // Without the command characteristic the device can't be asked for its version or product
    // letter, so this path skips those checks. The image is first compared with the device's own
    // report in verify().
    if (isUpdateModeLayout(*connection)) {
        log(QStringLiteral("device already in update mode"));
        auto point = co_await cancellationPoint();
        if (!point) {
            connection->close();
            co_return point.error();
        }
        co_return co_await transferAndVerify(peripheralId, connection, image, pin, progress);
    }

    // Every failure from here on closes the link that is open at that moment.
    auto fail = [&](const Error& error) {
        // `connection` is captured by reference: once reconnect() has supplied a new link, this
        // closes that one and not the old one.
        connection->close();
        return error;
    };
    report(Stage::checking, 0, 0, 1);
    auto opened = co_await openCommandChannel(connection, pin);
    if (!opened)
        co_return fail(opened.error());
    auto reply = co_await sendCommand(QStringLiteral("AT+OADI?"), connection);
    if (!reply)
        co_return fail(reply.error());
    if (isPinDemand(reply.value()))
        co_return fail(pinDemanded());
    auto parsed = OadInfo::parse(reply.value());
    if (!parsed)
        co_return fail(parsed.error());
    const OadInfo info = parsed.value();
    log(QStringLiteral("device firmware: ") + info.description());
    if (!info.isOtaCapable())
        co_return fail(oadError(Case::updateModeNotSupported,
            QStringLiteral("AT+OADI? = ") + info.description() + QStringLiteral(" (no OTA layout)")));
    // The product letter is the fourth character of the image's user id; a shorter id gives '?'.
    // The comparison comes before AT+DFU1, so a mismatch leaves the dongle running its app.
    const QString uid = imageUid(image);
    const QChar imageLetter = uid.size() >= 4 ? uid.at(3) : QChar(u'?');
    const auto deviceLetter = info.productLetter();
    if (!deviceLetter || *deviceLetter != imageLetter)
        co_return fail(OadError::wrongProduct(deviceLetter, imageLetter).toError());

    report(Stage::enteringUpdateMode, 0, 0, 1);
    auto dfu = co_await sendCommand(QStringLiteral("AT+DFU1"), connection);
    if (!dfu)
        co_return fail(dfu.error());
    if (isPinDemand(dfu.value()))
        co_return fail(pinDemanded());
    // sendCommand() accepts any reply starting with "OK+DFU", so "OK+DFU:0" would get this far and
    // is turned down here.
    if (dfu.value() != QLatin1String("OK+DFU:1"))
        co_return fail(oadError(Case::updateModeNotSupported, QStringLiteral("AT+DFU1 = ") + dfu.value()));
    auto gone = co_await connection->waitUntilGone(timing_.restart);
    (void)gone; // the dongle may keep the link a little; the reconnect decides
    connection->close();

    auto back = co_await reconnect(peripheralId, true);
    if (!back)
        co_return back.error();
    connection = back.value();
    auto point = co_await cancellationPoint();
    if (!point)
        co_return fail(point.error());
    co_return co_await transferAndVerify(peripheralId, connection, image, pin, progress);
}

Task<VoltaroDfuUpdater::Outcome> VoltaroDfuUpdater::transferAndVerify(QString peripheralId,
    std::shared_ptr<OtaConnection> connection, QByteArray image, std::optional<QString> pin, Progress progress)
{
    const int total = static_cast<int>(image.size() / kOadBlockSize);
    int attempt = 1;
    for (;;) {
        auto sent = co_await transfer(connection, image, attempt, progress);
        if (sent)
            break;
        const Error error = sent.error();
        // Only a time-out or a lost link earns another attempt. Other errors, such as a refused
        // header or a failed CRC check, end the update with the link closed.
        const bool stalled = OadError::is(error, Case::timeout);
        const bool lost = OadError::is(error, Case::disconnected);
        // With transferAttempts at 3, failures of attempts 1 and 2 lead to a reconnect and the
        // third failure is returned.
        if (!(stalled || lost) || attempt >= timing_.transferAttempts) {
            connection->close();
            co_return error;
        }
        log((stalled ? QStringLiteral("transfer stalled (attempt %1): ")
                     : QStringLiteral("link lost during transfer (attempt %1): "))
                .arg(attempt)
            + detailOf(error));
        connection->close();
        auto back = co_await reconnect(peripheralId, true);
        if (!back)
            co_return back.error();
        connection = back.value();
        auto point = co_await cancellationPoint();
        if (!point) {
            connection->close();
            co_return point.error();
        }
        ++attempt;
    }
    if (progress)
        progress(Stage::restarting, total, total, attempt);
    connection->close();
    co_return co_await verify(peripheralId, image, pin, attempt, total, progress);
}

Task<VoltaroDfuUpdater::Outcome> VoltaroDfuUpdater::verify(
    QString peripheralId, QByteArray image, std::optional<QString> pin, int attempt, int total, Progress progress)
{
    auto back = co_await reconnect(peripheralId, false);
    if (!back)
        co_return back.error();
    auto connection = back.value();
    if (progress)
        progress(Stage::verifying, total, total, attempt);
    // This is a new link, so the subscription and the PIN have to be repeated before the dongle
    // can be asked anything.
    auto opened = co_await openCommandChannel(connection, pin);
    if (!opened) {
        connection->close();
        co_return opened.error();
    }
    auto reply = co_await sendCommand(QStringLiteral("AT+OADI?"), connection);
    if (!reply) {
        connection->close();
        co_return reply.error();
    }
    if (isPinDemand(reply.value())) {
        connection->close();
        co_return pinDemanded();
    }
    auto parsed = OadInfo::parse(reply.value());
    if (!parsed) {
        connection->close();
        co_return parsed.error();
    }
    const OadInfo info = parsed.value();
    log(QStringLiteral("after update: ") + info.description());
    // The version is the word at offset 4 without its lowest bit: a word of 15 gives version 7.
    // Version and user id must both match, so the right version under another user id still fails.
    const int imageVersion = imageWord(image, 4) >> 1;
    const QString uid = imageUid(image);
    if (info.firmwareVersion() != imageVersion || info.userId != uid) {
        connection->close();
        co_return oadError(Case::verifyFailed,
            QStringLiteral("device reports ") + info.description() + QStringLiteral(", expected v")
                + QString::number(imageVersion) + QLatin1Char(' ') + uid);
    }
    if (progress)
        progress(Stage::done, total, total, attempt);
    connection->close();
    co_return Outcome {info.firmwareVersion(), uid.at(3), attempt};
}

Task<void> VoltaroDfuUpdater::transfer(
    std::shared_ptr<OtaConnection> connection, QByteArray image, int attempt, Progress progress)
{
    const int total = static_cast<int>(image.size() / kOadBlockSize);
    if (progress)
        progress(Stage::transferring, 0, total, attempt);
    connection->prepareForTransfer();
    auto identifyOn = co_await connection->enableNotifications(kOadImageIdentifyUuid, timing_.reply);
    if (!identifyOn)
        co_return identifyOn.error();
    // Time already spent on the link counts towards the settling time: with settle at 8 s and 1.5
    // s gone since the connect, the wait is 6.5 s.
    const double wait = timing_.settle - (Clock::uptime() - connectedAt_);
    if (wait > 0) {
        log(formatC("waiting %.1f s for the connection to settle before writing", wait));
        auto slept = co_await sleep(wait);
        if (!slept)
            co_return slept.error();
    }
    // Must precede the header write below, because the dongle answers an accepted header with its
    // first block request, which would be missed without this subscription.
    auto blockOn = co_await connection->enableNotifications(kOadImageBlockUuid, timing_.reply);
    if (!blockOn)
        co_return blockOn.error();
    auto identified = co_await connection->write(image.mid(4, 8), kOadImageIdentifyUuid, true, timing_.reply);
    if (!identified)
        co_return identified.error();

    // One past the block answered last, not a count of blocks: if the dongle goes back and asks
    // for block 12 after block 40, this drops from 41 to 13.
    int sent = 0;
    std::optional<int> lastPercent;
    int stalls = 0;
    for (;;) {
        auto point = co_await cancellationPoint();
        if (!point)
            co_return point.error();
        // Once the last block is answered no further request is due, so the wait changes from the
        // block time-out to the longer restart time.
        auto note = co_await connection->next(sent >= total ? timing_.restart : timing_.block);
        if (!note) {
            const Error error = note.error();
            if (OadError::is(error, Case::timeout)) {
                if (sent >= total) {
                    auto gone = co_await connection->waitUntilGone(timing_.restart);
                    if (gone.ok() && gone.value())
                        co_return {};
                    co_return oadError(Case::timeout, QStringLiteral("device did not restart after the last block"));
                }
                // The first three silences in a row are tolerated and the fourth gives up, about
                // 20 s with a 5 s block time-out. Before the first request there is no block to
                // repeat, so those rounds only wait.
                if (stalls == 3)
                    co_return oadError(Case::timeout, QStringLiteral("no block request after block %1").arg(sent - 1));
                if (sent > 0) { // nudge: the last answered block once more
                    auto resent = co_await connection->write(
                        oadBlockPacket(sent - 1, image), kOadImageBlockUuid, false, timing_.reply);
                    if (!resent)
                        co_return resent.error();
                }
                auto nudged = co_await cancellationPoint();
                if (!nudged)
                    co_return nudged.error();
                ++stalls;
                continue;
            }
            // The same event means success after the last block and failure before it, where
            // transferAndVerify() takes it as a reason to retry.
            if (OadError::is(error, Case::disconnected) && sent >= total)
                co_return {}; // the dongle dropped the link to restart
            co_return error;
        }
        // A notification on the identify characteristic is bad news at either time: before any
        // block it refuses the header, afterwards it reports a failed check of the data.
        if (note->characteristic == kOadImageIdentifyUuid) {
            if (sent > 0)
                co_return oadError(
                    Case::verifyFailed, QStringLiteral("device CRC check failed after %1 blocks").arg(sent));
            co_return oadError(
                Case::rejected, QStringLiteral("identify refused, device header ") + hexString(note->value));
        }
        if (note->characteristic != kOadImageBlockUuid)
            continue;
        if (note->value.size() < 2)
            co_return oadError(Case::protocolError, QStringLiteral("short block request"));
        // The block number is little-endian: bytes 34 12 (hex) ask for block 0x1234 = 4660. The
        // casts keep a byte of 0x80 or more from being sign-extended where char is signed.
        const int index
            = static_cast<unsigned char>(note->value.at(0)) | (static_cast<unsigned char>(note->value.at(1)) << 8);
        // Valid numbers run from 0 to total - 1; the test keeps a request beyond the image from
        // reaching oadBlockPacket().
        if (index >= total)
            co_return oadError(
                Case::protocolError, QStringLiteral("device asked for block %1 of %2").arg(index).arg(total));
        auto written
            = co_await connection->write(oadBlockPacket(index, image), kOadImageBlockUuid, false, timing_.reply);
        if (!written)
            co_return written.error();
        // Progress is reported only when the whole percentage changes: of 1000 blocks, 0 to 9 give
        // one report and block 10 the next. The last report may thus stay below `total`; the
        // restarting stage reports the full count.
        const int percent = index * 100 / total;
        if (percent != lastPercent) {
            if (progress)
                progress(Stage::transferring, index + 1, total, attempt);
            lastPercent = percent;
        }
        auto answered = co_await cancellationPoint();
        if (!answered)
            co_return answered.error();
        sent = index + 1;
        stalls = 0;
    }
}

} // namespace voltaro
