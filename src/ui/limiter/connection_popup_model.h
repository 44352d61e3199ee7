#pragma once

#include "platform/runtime/notification_center.h"
#include "platform/runtime/published.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace voltaro {

// One of the popup's dongle commands and the exact echo that confirms it.
struct ConnectionPopupCommand {
    enum class Kind { rename, transmitPower, reset };
    Kind kind = Kind::reset;
    QString name; // rename: the validated name
    int level = 0; // transmitPower: 0 to 3

    static ConnectionPopupCommand rename(QString name) { return {Kind::rename, std::move(name), 0}; }
    static ConnectionPopupCommand transmitPower(int level) { return {Kind::transmitPower, {}, level}; }
    static ConnectionPopupCommand reset() { return {Kind::reset, {}, 0}; }

    QString commandText() const;
    QString expectedReply() const;
    // Whole-text, case-sensitive comparison after trimming white space and NUL padding.
    bool matchesReply(const QString& text) const;
};

// The name to send for the raw text of the rename field, or nothing: 1 to 12 bytes of printable
// ASCII (0x20-0x7E) without "?", after trimming.
std::optional<QString> validatedDeviceName(const QString& raw);

// The lower-case short id ("ffd6") of a 16-bit service UUID in either text form, or nothing.
std::optional<QString> shortServiceID(const QString& serviceUUID);

// The header image: the first service whose short id names an image, else "battery.100.bolt".
QString headerIconName(
    const std::optional<QStringList>& serviceUUIDs, const std::function<bool(const QString&)>& exists);

// The hue (0 to 1) of a dongle's header dot, or nothing for grey (no dongle). Our identifiers
// carry the Bluetooth address in their last group, so the hue is taken from that part.
std::optional<double> deviceAccentHue(const std::optional<QUuid>& identifier);

// One live connection: the dongle, the link number and the control engine running it.
struct ConnectionLink {
    QUuid device;
    std::uint64_t generation = 0;
    std::uint64_t engine = 0; // the engine's serial
    bool operator==(const ConnectionLink&) const = default;
};

// What decides whether a connection counts as live.
struct ConnectionLinkInputs {
    bool peripheralConnected = false;
    QUuid peripheral;
    std::optional<QStringList> serviceUUIDs;
    bool intentionalDisconnect = false;
    bool connectionInProgress = false;
    bool isReconnecting = false;
    bool firmwareUpdateInProgress = false;
    std::optional<std::uint64_t> engine; // serial of the engine the orchestration holds
    bool engineRunning = false;
    bool initialQueriesComplete = false;
    std::uint64_t generation = 0;
};

std::optional<ConnectionLink> liveLink(const ConnectionLinkInputs& inputs);

// The rest of the application as the popup sees it. The live one reads the link, the engine and
// the send queue; tests give a recording stand-in.
class ConnectionPopupEnvironment {
public:
    struct QueuedCommand {
        QString text;
        std::function<bool()> shouldSend;
        std::function<void(const QString&)> didSend;
    };

    virtual ~ConnectionPopupEnvironment() = default;
    virtual ConnectionLinkInputs linkInputs() const = 0;
    virtual bool hasMessageSender() const = 0;
    // Appends at the back of the send queue (as a connection action) and starts the queue.
    virtual void enqueue(QueuedCommand command) = 0;
    // Asks for the signal strength; the answer comes as "updateBluetoothPopup".
    virtual void requestSignalStrength() = 0;
    virtual QString currentDeviceDisplayName() const = 0;
    virtual QString currentDeviceTypeDisplayName() const = 0;
    virtual void saveRenamedDevice(const QString& name, const QUuid& device) = 0;
    // Calls `changed` on a later turn whenever the reconnection flag, the engine handshake or the
    // link's connected flag changes.
    [[nodiscard]] virtual std::vector<Subscription> observeLinkState(std::function<void()> changed) = 0;

    static std::shared_ptr<ConnectionPopupEnvironment> live();
};

// The connected-device popup's state and its command protocol: every command is bound to the
// link it was issued on, at most one is outstanding, it is confirmed only by its exact echo and
// expires after 6 s; every change of link starts the popup over. One per presentation.
class ConnectionPopupModel : public std::enable_shared_from_this<ConnectionPopupModel> {
public:
    static constexpr double confirmationTimeout = 6.0;
    static inline const QString placeholder = QStringLiteral("--");

    struct PendingCommand {
        QUuid id;
        ConnectionPopupCommand command;
        ConnectionLink link;
        bool sent = false;
    };

    // `close` lowers the presenter's flag.
    static std::shared_ptr<ConnectionPopupModel> create(
        std::shared_ptr<ConnectionPopupEnvironment> environment, std::function<void()> close = {});
    ~ConnectionPopupModel();

    std::optional<ConnectionLink> link;
    std::optional<std::uint64_t> managedEngine;
    std::optional<ConnectionLink> renameLink;
    std::optional<ConnectionLink> resetLink;
    std::optional<PendingCommand> pending;
    QString feedback;
    bool reconnecting = false;
    QString deviceName = placeholder;
    QString deviceType = placeholder;
    QString rssi = placeholder;
    QString txPower = placeholder;
    float txPowerLevel = 3.0f;
    bool showingRenameAlert = false;
    bool showResetConfirmation = false;
    bool showKnownDevicesManagement = false;
    QString newDeviceName;
    QString dismissPopupHintText = QStringLiteral("Click outside to dismiss");

    Published<std::uint64_t> revision {0};
    void changed();

    // Appearing: refresh, then observers. Disappearing: pending cleared, observers removed.
    void appear();
    void disappear();

    std::optional<ConnectionLink> currentLink() const;
    bool isCurrent(const std::optional<ConnectionLink>& candidate) const;
    bool canSendCommand() const;
    // The transmit power row is usable: a command may go and a level is known.
    bool canChooseTransmitPower() const;
    void send(const ConnectionPopupCommand& command, const std::optional<ConnectionLink>& on);
    void refreshLinkState();
    void handleIncomingText(const QString& text);
    void handleCommandReply(const QString& text);
    void handleConfirmationTimeout(const PendingCommand& command);
    void applyConfirmedRename(const QString& name, const QUuid& device);
    void markPendingSent(const PendingCommand& command);
    bool shouldSendPending(const PendingCommand& command, const ConnectionLink& on) const;
    void applyBluetoothUpdate(const Notification& notification);
    void applyNameChange(const Notification& notification);

    // The controls.
    void chooseTransmitPower(int level);
    void beginRename();
    void cancelRename();
    void confirmRename();
    bool canConfirmRename() const;
    void beginReset();
    void confirmReset();
    bool canDisconnect() const;
    void disconnect();
    // The status line, or nothing when hidden.
    std::optional<QString> statusLine() const;
    QString headerIconName(const std::function<bool(const QString&)>& exists) const;
    std::optional<double> accentHue() const;

private:
    explicit ConnectionPopupModel(std::shared_ptr<ConnectionPopupEnvironment> environment, std::function<void()> close);
    void installObservers();
    void removeObservers();

    std::shared_ptr<ConnectionPopupEnvironment> environment_;
    std::function<void()> close_;
    std::vector<ObserverToken> observerTokens_;
    std::vector<Subscription> linkSubscriptions_;
};

} // namespace voltaro
