/*
 * Keeps the popup's picture of one dongle connection and runs one change at a time over it:
 * rename, transmit power or reset. refreshLinkState() turns the environment's snapshot into a
 * link, and when that link differs from the one shown it clears whatever belonged to the old one.
 * A change becomes the pending command, is queued with callbacks, marked as sent once written, and
 * ends with the matching reply, the timeout or a change of link. Observers, queued commands and
 * timers hold the model weakly and check the link or the command's id before they act. Views
 * follow the revision counter.
 */
#include "ui/limiter/connection_popup_model.h"

#include "common/known_devices.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/console.h"
#include "platform/runtime/main_queue.h"

#include <QRegularExpression>

namespace voltaro {

namespace {

const QString kPrefix = QStringLiteral("ConnectionPopupView: ");

// White space, line ends and the NUL padding some dongles send.
QString trimReply(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    // QString::trimmed() leaves NUL characters in place, so an exact comparison would fail on a
    // padded reply.
    auto trims = [](QChar c) { return c.isSpace() || c.unicode() == 0; };
    while (begin < end && trims(text[begin]))
        ++begin;
    while (end > begin && trims(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

std::optional<int> decimalLevel(const QString& text)
{
    // Nine digits at most keep the number within int: 999999999 fits, while ten digits might not.
    // Other text, such as an unread level's placeholder, gives no level.
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]{1,9}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

} // namespace

// Level 2 gives "AT+POWE2". The name is appended as it stands, so it must have passed
// validatedDeviceName() first; send() sees to that.
QString ConnectionPopupCommand::commandText() const
{
    switch (kind) {
    case Kind::rename:
        return QStringLiteral("AT+NAME") + name;
    case Kind::transmitPower:
        return QStringLiteral("AT+POWE") + QString::number(level);
    case Kind::reset:
        break;
    }
    return QStringLiteral("AT+RESE");
}

// Repeats the value asked for, so that the confirmation of another level or name is not taken for
// this one: level 2 expects "OK+POWE:2".
QString ConnectionPopupCommand::expectedReply() const
{
    switch (kind) {
    case Kind::rename:
        return QStringLiteral("OK+NAME:") + name;
    case Kind::transmitPower:
        return QStringLiteral("OK+POWE:") + QString::number(level);
    case Kind::reset:
        break;
    }
    return QStringLiteral("OK+RESE:1");
}

bool ConnectionPopupCommand::matchesReply(const QString& text) const
{
    return trimReply(text) == expectedReply();
}

std::optional<QString> validatedDeviceName(const QString& raw)
{
    const QString trimmed = raw.trimmed();
    const QByteArray bytes = trimmed.toUtf8();
    // The limit counts bytes after trimming: "Voltaro One" has 11 and passes, 13 letters do not.
    if (bytes.isEmpty() || bytes.size() > 12)
        return std::nullopt;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Printable ASCII only; a letter such as "ü" becomes two bytes above 0x7E and is refused.
        // A question mark marks a query in these commands, as in "AT+POWE?", so it cannot be part
        // of a name.
        if (b < 0x20 || b > 0x7E || b == '?')
            return std::nullopt;
    }
    return trimmed;
}

// Reduces the long form built on the Bluetooth base UUID to its four digits:
// "0000FFE0-0000-1000-8000-00805F9B34FB" gives "ffe0". Lower case throughout, so icon lookups see
// one spelling. Other 128-bit UUIDs have no short form and give nothing.
std::optional<QString> shortServiceID(const QString& serviceUUID)
{
    const QString lower = serviceUUID.toLower();
    if (lower.startsWith(QLatin1String("0000")) && lower.endsWith(QLatin1String("-0000-1000-8000-00805f9b34fb"))
        && lower.size() >= 8) {
        const QString id = lower.mid(4, 4);
        consoleLine(QStringLiteral("Extracted short UUID: ") + id);
        return id;
    }
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{4}$"));
    if (hex.match(lower).hasMatch()) {
        consoleLine(QStringLiteral("Already a short UUID: ") + lower);
        return lower;
    }
    return std::nullopt;
}

// The first service that has both a short form and an existing icon wins, so the order of the list
// matters. An empty `exists` function leads to the default icon.
QString headerIconName(
    const std::optional<QStringList>& serviceUUIDs, const std::function<bool(const QString&)>& exists)
{
    for (const QString& uuid : serviceUUIDs.value_or(QStringList())) {
        const auto id = shortServiceID(uuid);
        if (!id)
            continue;
        consoleLine(kPrefix + QStringLiteral("Using service UUID for icon: ") + *id);
        if (exists && exists(*id))
            return *id;
        consoleLine(
            kPrefix + QStringLiteral("No custom icon found for UUID ") + *id + QStringLiteral(", using default"));
    }
    consoleLine(kPrefix + QStringLiteral("No service UUID available, using default icon"));
    return QStringLiteral("battery.100.bolt");
}

std::optional<double> deviceAccentHue(const std::optional<QUuid>& identifier)
{
    if (!identifier || identifier->isNull())
        return std::nullopt;
    // The leading characters are the same fixed prefix for every dongle; the address is the
    // last 12 hex digits. Folding its four 3-digit groups keeps each dongle's colour stable.
    const QString text = identifier->toString(QUuid::WithoutBraces);
    const QString address = text.right(12);
    bool ok = false;
    const qulonglong value = address.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    qulonglong folded = 0;
    // Example: address 001122334455 splits into 455, 334, 122 and 001, whose XOR is 642 hex, or
    // 1602; divided by 4095 that is a hue of about 0.39. The largest group, FFF, gives exactly 1.
    for (int shift = 0; shift < 48; shift += 12)
        folded ^= (value >> shift) & 0xFFF;
    return static_cast<double>(folded) / 4095.0;
}

// A link exists only when every condition holds, so a connection still being set up counts as
// none. The generation travels with the device's identifier so that a later connection of the same
// dongle can be told from this one.
std::optional<ConnectionLink> liveLink(const ConnectionLinkInputs& in)
{
    if (!in.peripheralConnected || in.intentionalDisconnect || in.connectionInProgress || in.isReconnecting
        || in.firmwareUpdateInProgress || !in.engine || !in.engineRunning || !in.initialQueriesComplete)
        return std::nullopt;
    return ConnectionLink {in.peripheral, in.generation, *in.engine};
}

// The model must be owned by a shared_ptr: its callbacks are made from weak_from_this(), which
// yields nothing for an object owned otherwise.
std::shared_ptr<ConnectionPopupModel> ConnectionPopupModel::create(
    std::shared_ptr<ConnectionPopupEnvironment> environment, std::function<void()> close)
{
    return std::shared_ptr<ConnectionPopupModel>(new ConnectionPopupModel(std::move(environment), std::move(close)));
}

ConnectionPopupModel::ConnectionPopupModel(
    std::shared_ptr<ConnectionPopupEnvironment> environment, std::function<void()> close)
    : environment_(std::move(environment))
    , close_(std::move(close))
{
}

ConnectionPopupModel::~ConnectionPopupModel() = default;

// Counting up makes each announcement a new value, so a Published that compares first still passes
// it on.
void ConnectionPopupModel::changed()
{
    revision.set(revision.get() + 1);
}

void ConnectionPopupModel::appear()
{
    // Read before listening, because observeLinkState() reports only later changes; without this
    // the popup would open with no link until something happened.
    refreshLinkState();
    installObservers();
}

void ConnectionPopupModel::disappear()
{
    removeObservers();
}

void ConnectionPopupModel::installObservers()
{
    // Dropped first, so that a second appear() does not leave two observers handling the same
    // notification.
    observerTokens_.clear();
    linkSubscriptions_.clear();
    auto& center = NotificationCenter::shared();
    const std::weak_ptr<ConnectionPopupModel> weak = weak_from_this();
    auto bind = [weak](void (ConnectionPopupModel::*method)(const Notification&)) {
        return [weak, method](const Notification& n) {
            if (auto self = weak.lock())
                ((*self).*method)(n);
        };
    };
    auto refresh = [weak](const Notification&) {
        if (auto self = weak.lock())
            self->refreshLinkState();
    };
    const auto queued = NotificationCenter::Delivery::Queued;
    observerTokens_.push_back(center.addObserver(
        Notifications::updateBluetoothPopup, bind(&ConnectionPopupModel::applyBluetoothUpdate), queued));
    observerTokens_.push_back(
        center.addObserver(Notifications::deviceNameChanged, bind(&ConnectionPopupModel::applyNameChange), queued));
    observerTokens_.push_back(center.addObserver(Notifications::peripheralConnected, refresh, queued));
    observerTokens_.push_back(center.addObserver(Notifications::peripheralDisconnected, refresh, queued));
    // The text is taken from the post itself, so a later reply cannot replace it before delivery.
    observerTokens_.push_back(center.addObserver(
        Notifications::newMessageNotificationKey,
        [weak](const Notification& n) {
            if (auto self = weak.lock())
                self->handleIncomingText(n.userInfo.get<QString>(NotificationKeys::message).value_or(QString()));
        },
        queued));
    // Covers what the notifications above do not: the connected flag, the engine handshake and
    // quiet reconnections.
    linkSubscriptions_ = environment_->observeLinkState([weak] {
        if (auto self = weak.lock())
            self->refreshLinkState();
    });
}

void ConnectionPopupModel::removeObservers()
{
    // Abandons the running command: if it is still in the buffer, shouldSendPending() now refuses
    // it, and its timeout finds nothing to do.
    pending.reset();
    observerTokens_.clear();
    linkSubscriptions_.clear();
}

std::optional<ConnectionLink> ConnectionPopupModel::currentLink() const
{
    return liveLink(environment_->linkInputs());
}

// Compares with a fresh snapshot, not with stored state. Two absent links are equal, so callers
// holding an optional must also test that it has a value.
bool ConnectionPopupModel::isCurrent(const std::optional<ConnectionLink>& candidate) const
{
    return candidate == currentLink();
}

// Also false in the moment when the connection has changed but refreshLinkState() has not run yet,
// since the stored link no longer matches.
bool ConnectionPopupModel::canSendCommand() const
{
    return link && isCurrent(link) && !pending;
}

// Waits for a known level: until the dongle has reported one, txPower holds the placeholder and no
// change is offered.
bool ConnectionPopupModel::canChooseTransmitPower() const
{
    return canSendCommand() && decimalLevel(txPower).has_value();
}

// `on` is the link for which the user made the choice. If the connection changed while a dialog
// was open, the command is dropped instead of reaching another connection. All refusals are
// silent, so callers announce their own changes.
void ConnectionPopupModel::send(const ConnectionPopupCommand& command, const std::optional<ConnectionLink>& on)
{
    if (!canSendCommand())
        return;
    if (!on || on != link)
        return;
    if (!environment_->hasMessageSender())
        return;
    // The dongle takes only this form of name, whoever builds the command.
    if (command.kind == ConnectionPopupCommand::Kind::rename && validatedDeviceName(command.name) != command.name)
        return;
    if (command.kind == ConnectionPopupCommand::Kind::transmitPower) {
        // The level already in force needs no command.
        if (const auto known = decimalLevel(txPower); known && *known == command.level)
            return;
    }
    // The fresh id ties the callbacks and the timer below to this one command; those of an earlier
    // command cannot touch a later one.
    const PendingCommand created {QUuid::createUuid(), command, *on, false};
    // Set before enqueue(), because shouldSend compares against it and may be asked as soon as the
    // command is in the buffer.
    pending = created;
    feedback = QStringLiteral("Waiting for Voltaro to confirm\u2026");
    const std::weak_ptr<ConnectionPopupModel> weak = weak_from_this();
    environment_->enqueue({command.commandText(),
        [weak, created] {
            auto self = weak.lock();
            return self && self->shouldSendPending(created, created.link);
        },
        [weak, created](const QString&) {
            if (auto self = weak.lock())
                self->markPendingSent(created);
        }});
    // The time runs from queuing, not from writing. A command still waiting in the buffer when it
    // expires is no longer pending, and so is not written afterwards.
    MainQueue::after(confirmationTimeout, [weak, created] {
        if (auto self = weak.lock())
            self->handleConfirmationTimeout(created);
    });
    changed();
}

// Asked when the command's turn comes, which may be well after it was queued: by then it may have
// timed out or the link may have changed.
bool ConnectionPopupModel::shouldSendPending(const PendingCommand& command, const ConnectionLink& on) const
{
    return pending && pending->id == command.id && isCurrent(on);
}

void ConnectionPopupModel::markPendingSent(const PendingCommand& command)
{
    if (pending && pending->id == command.id) {
        // From here on a reply can count; handleCommandReply() ignores a matching text that
        // arrives before the command was written.
        pending->sent = true;
        changed();
    }
}

void ConnectionPopupModel::handleIncomingText(const QString& text)
{
    // Brings the link up to date first, so that a text from a new connection is not credited to
    // the old one. The refresh also drops a command pending on the old link.
    if (link != currentLink())
        refreshLinkState();
    handleCommandReply(text);
}

void ConnectionPopupModel::handleCommandReply(const QString& text)
{
    if (!pending) {
        // The answer to the refresh's own "AT+POWE?" (or any unasked report) tells the level
        // of the link shown; only the exact form counts.
        static const QRegularExpression report(QStringLiteral("^OK\\+POWE:([0-3])$"));
        // "OK+POWE:2" with trailing line ends or NULs yields 2, while "OK+POWE:7" is left alone.
        const auto match = report.match(trimReply(text));
        if (match.hasMatch() && link && isCurrent(link)) {
            const int level = match.captured(1).toInt();
            txPowerLevel = static_cast<float>(level);
            txPower = QString::number(level);
            changed();
        }
        return;
    }
    // Other texts leave the command pending, so unrelated messages in between do no harm; the
    // timeout ends the wait.
    if (!pending->sent || pending->link != currentLink() || !pending->command.matchesReply(text))
        return;
    // Copied out before the reset, as the code below still needs the command and its link.
    const PendingCommand done = *pending;
    pending.reset();
    switch (done.command.kind) {
    case ConnectionPopupCommand::Kind::transmitPower:
        txPowerLevel = static_cast<float>(done.command.level);
        txPower = QString::number(done.command.level);
        feedback = QStringLiteral("Transmit power updated.");
        break;
    case ConnectionPopupCommand::Kind::reset:
        feedback = QStringLiteral("Voltaro confirmed the reset.");
        break;
    case ConnectionPopupCommand::Kind::rename:
        applyConfirmedRename(done.command.name, done.link.device);
        break;
    }
    changed();
}

void ConnectionPopupModel::handleConfirmationTimeout(const PendingCommand& command)
{
    // The timer is not cancelled when a reply arrives; it runs out here and finds another id or no
    // command.
    if (!pending || pending->id != command.id)
        return;
    pending.reset();
    if (command.command.kind == ConnectionPopupCommand::Kind::transmitPower) {
        // Returns the numeric level to the last one known: with "2" in txPower it becomes 2.0
        // again, whatever was being tried.
        if (const auto known = decimalLevel(txPower))
            txPowerLevel = static_cast<float>(*known);
    }
    feedback = QStringLiteral("Voltaro did not confirm the change.");
    changed();
}

void ConnectionPopupModel::refreshLinkState()
{
    const auto inputs = environment_->linkInputs();
    reconnecting = inputs.isReconnecting;
    managedEngine = inputs.engine;
    const auto current = liveLink(inputs);
    // The same link keeps its pending command, feedback and readings. Only the reconnecting flag
    // and the engine, taken above, may have changed, and the status line depends on both.
    if (current == link) {
        changed();
        return;
    }
    // Must be worked out before pending is cleared. A lost link is the expected effect of a reset
    // that was written, so the user is told that instead of getting an empty message.
    const bool writtenReset = pending && pending->command.kind == ConnectionPopupCommand::Kind::reset && pending->sent;
    pending.reset();
    // Without their links, a rename or reset dialog opened for the old connection can no longer
    // send anything.
    renameLink.reset();
    resetLink.reset();
    link = current;
    showingRenameAlert = false;
    showResetConfirmation = false;
    feedback = writtenReset ? QStringLiteral("Voltaro disconnected after the reset request.") : QString();
    rssi = placeholder;
    txPower = placeholder;
    deviceName = current ? environment_->currentDeviceDisplayName() : placeholder;
    deviceType = current ? environment_->currentDeviceTypeDisplayName() : placeholder;
    if (current) {
        environment_->requestSignalStrength();
        if (environment_->hasMessageSender()) {
            const std::weak_ptr<ConnectionPopupModel> weak = weak_from_this();
            const ConnectionLink asked = *current;
            // Not made a pending command, so it blocks no change and has no timeout. The answer is
            // picked up by the branch of handleCommandReply() for no pending command.
            environment_->enqueue({QStringLiteral("AT+POWE?"),
                [weak, asked] {
                    // The question is withheld if the link changed while it waited in the buffer;
                    // the refresh for the new link asks its own.
                    auto self = weak.lock();
                    return self && self->isCurrent(asked);
                },
                {}});
        }
    }
    changed();
}

// Runs only after the dongle has confirmed the name. The device comes from the command's own link,
// so the name is stored for the dongle that was renamed.
void ConnectionPopupModel::applyConfirmedRename(const QString& name, const QUuid& device)
{
    environment_->saveRenamedDevice(name, device);
    auto known = readPreviouslyConnectedDevices();
    auto entry = std::find_if(known.begin(), known.end(), [&](const auto& d) { return d.uuid == device; });
    // Only a known device is renamed; one missing from the list is not added.
    if (entry != known.end()) {
        entry->name = name;
        writePreviouslyConnectedDevices(known);
    }
    auto& store = SettingsStore::shared();
    // The index is optional, so a device at position 0 passes the test as well. The settings are
    // read again after the change, so the new name is in what gets saved.
    if (const auto index = store.indexOfDevice(device)) {
        store.modify(*index, [&](SettingsStruct& s) { s.deviceName = name; });
        store.saveSettings(store.settings());
    }
    deviceName = name;
    feedback = QStringLiteral("Device renamed.");
    UserInfo info;
    info.set(NotificationKeys::newName, name);
    // Tells the rest of the application. This model observes the same notification and gets it
    // back later through the queue, setting the same name once more.
    NotificationCenter::shared().post(Notifications::deviceNameChanged, info);
    newDeviceName.clear();
}

void ConnectionPopupModel::applyBluetoothUpdate(const Notification& notification)
{
    // Without a live link the placeholders stay, so a late report cannot bring back readings of a
    // lost connection.
    if (!link || !isCurrent(link))
        return;
    // Power and signal strength are independent: a post with just one of them leaves the other as
    // it was.
    if (const auto power = notification.userInfo.get<int>(QStringLiteral("power"))) {
        txPowerLevel = static_cast<float>(*power);
        txPower = QString::number(*power);
    }
    if (const auto value = notification.userInfo.get<QString>(NotificationKeys::rssi))
        rssi = *value;
    changed();
}

void ConnectionPopupModel::applyNameChange(const Notification& notification)
{
    if (!link || !isCurrent(link))
        return;
    if (const auto name = notification.userInfo.get<QString>(NotificationKeys::newName)) {
        deviceName = *name;
        changed();
    }
}

void ConnectionPopupModel::chooseTransmitPower(int level)
{
    if (!canChooseTransmitPower())
        return;
    // No dialog stands between the choice and the command, so the link shown now is the right one
    // to pass.
    send(ConnectionPopupCommand::transmitPower(level), link);
}

void ConnectionPopupModel::beginRename()
{
    if (!canSendCommand())
        return;
    // Remembered now and compared in send(), so that the confirmation applies to the connection
    // the user was looking at.
    renameLink = link;
    newDeviceName = deviceName;
    showingRenameAlert = true;
    changed();
}

void ConnectionPopupModel::cancelRename()
{
    newDeviceName.clear();
    showingRenameAlert = false;
    changed();
}

bool ConnectionPopupModel::canConfirmRename() const
{
    return canSendCommand() && validatedDeviceName(newDeviceName).has_value();
}

void ConnectionPopupModel::confirmRename()
{
    showingRenameAlert = false;
    const auto name = validatedDeviceName(newDeviceName);
    // An invalid or unchanged name just closes the dialog: no command is sent and no message
    // shown.
    if (!name || *name == deviceName) {
        changed();
        return;
    }
    send(ConnectionPopupCommand::rename(*name), renameLink);
    // send() may return without announcing anything, and the closed dialog has to be shown either
    // way.
    changed();
}

void ConnectionPopupModel::beginReset()
{
    if (!canSendCommand())
        return;
    // Same guard as for a rename: the reset goes out only if this link is still the current one on
    // confirmation.
    resetLink = link;
    showResetConfirmation = true;
    changed();
}

void ConnectionPopupModel::confirmReset()
{
    showResetConfirmation = false;
    send(ConnectionPopupCommand::reset(), resetLink);
    changed();
}

// Asks for an engine, not for a live link, so the user can also disconnect while the connection is
// still initializing or reconnecting.
bool ConnectionPopupModel::canDisconnect() const
{
    return managedEngine.has_value() && !environment_->linkInputs().firmwareUpdateInProgress;
}

void ConnectionPopupModel::disconnect()
{
    const auto inputs = environment_->linkInputs();
    // Checked against a fresh snapshot: if another engine has taken the place of the one shown,
    // the request is dropped rather than ending the wrong connection.
    if (!inputs.engine || inputs.engine != managedEngine || inputs.firmwareUpdateInProgress)
        return;
    // The popup closes before the request is posted, so it is out of the way when the observers
    // start to take the connection down.
    if (close_)
        close_();
    consoleLine(
        kPrefix + QStringLiteral("User requested disconnection - posting userRequestedDisconnection notification"));
    NotificationCenter::shared().post(Notifications::userRequestedDisconnection);
}

// Reconnecting outranks feedback, and feedback outranks the plain connection states. An engine
// without a live link reads as initializing; no engine at all reads as disconnected. A live link
// with nothing to report has no line.
std::optional<QString> ConnectionPopupModel::statusLine() const
{
    if (feedback.isEmpty() && !reconnecting && link)
        return std::nullopt;
    if (reconnecting)
        return QStringLiteral("Reconnecting to Voltaro\u2026");
    if (!feedback.isEmpty())
        return feedback;
    if (managedEngine)
        return QStringLiteral("Initializing connection\u2026");
    return QStringLiteral("Disconnected");
}

QString ConnectionPopupModel::headerIconName(const std::function<bool(const QString&)>& exists) const
{
    const auto inputs = environment_->linkInputs();
    // The namespace is needed, as the member of the same name hides the free function. Without a
    // peripheral the services are left out, which leads to the default icon.
    return voltaro::headerIconName(inputs.peripheral.isNull() ? std::nullopt : inputs.serviceUUIDs, exists);
}

std::optional<double> ConnectionPopupModel::accentHue() const
{
    const auto inputs = environment_->linkInputs();
    return deviceAccentHue(inputs.peripheral.isNull() ? std::nullopt : std::optional<QUuid>(inputs.peripheral));
}

} // namespace voltaro
