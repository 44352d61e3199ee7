/*
 * Shows notifications through asynchronous D-Bus calls, with no call waiting for its answer. A
 * request given to add() is checked, then either sent at once or kept in `pending_` until its wait
 * on the main queue ends; both paths meet in deliver(). The service's reply carries an id, which
 * `delivered_` ties to the request identifier, and later clicks, closings and replacements are
 * resolved through that table. The Receiver takes the service's signals and is also the context of
 * the reply handlers, so they stop when it is destroyed with its owner.
 */
#include "platform/system/freedesktop_notifications.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QVariantMap>
#include <cmath>

namespace voltaro {

// Receives the service's signals; Qt D-Bus delivers signals only to slots of a QObject.
struct FreedesktopNotifications::Receiver : QObject {
    Q_OBJECT
public:
    explicit Receiver(FreedesktopNotifications* owner)
        : owner_(owner)
    {
    }

public Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey) { owner_->onActionInvoked(id, actionKey); }
    // The reason is dropped because expired, dismissed and withdrawn notifications all end the
    // same way, by forgetting the id.
    void notificationClosed(uint id, uint /*reason*/) { owner_->onClosed(id); }

private:
    // Not owned: the owner holds this receiver through `receiver_`, so the pointer stays valid for
    // the receiver's whole life.
    FreedesktopNotifications* owner_;
};

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName, QString desktopEntry)
    : bus_(std::move(bus))
    , appName_(std::move(appName))
    , desktopEntry_(std::move(desktopEntry))
    , receiver_(std::make_unique<Receiver>(this))
{
    if (bus_.isConnected()) {
        // The SLOT text must match the slot's normalized signature, where `const QString&` is
        // written `QString`; a mismatch shows up only at run time, as a connection that is not
        // made.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
            SLOT(actionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_.get(),
            SLOT(notificationClosed(uint, uint)));
    }
}

namespace {

// Errors that mean nobody on the session shows notifications, as against one that refused a request.
bool isServiceMissing(const QDBusError& error)
{
    // Timeouts count as missing too, since a service that does not answer shows nothing. Any other
    // error leaves the service regarded as present.
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoServer:
    case QDBusError::Disconnected:
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return true;
    default:
        return false;
    }
}

} // namespace

FreedesktopNotifications::~FreedesktopNotifications()
{
    // The waiting callbacks capture `this`, so they must not fire once the object is gone.
    // Notifications already on screen are left there.
    for (auto& p : pending_)
        p.work.cancel();
    if (bus_.isConnected()) {
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), receiver_.get(),
            SLOT(actionInvoked(uint, QString)));
        bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), receiver_.get(),
            SLOT(notificationClosed(uint, uint)));
    }
}

void FreedesktopNotifications::requestAuthorization(AuthorizationCompletion completion)
{
    if (!bus_.isConnected()) {
        setServiceMissing(true);
        const QString error = QStringLiteral("No session bus: notifications cannot be shown");
        MainQueue::post([completion, error]() { completion(false, error); });
        return;
    }
    // The service asks for no permission; an answering notification server counts as consent.
    const auto call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetServerInformation"));
    // The watcher is a child of the receiver, so a reply arriving after destruction finds no
    // handler that could touch `this`.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), receiver_.get());
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, receiver_.get(), [this, completion](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Set before the completion runs, so the completion can read serviceMissing() for this
            // exchange. Each reply sets it afresh: a success or a plain refusal clears an earlier
            // "missing".
            setServiceMissing(w->isError() && isServiceMissing(w->error()));
            if (w->isError())
                completion(false, w->error().message());
            else
                completion(true, std::nullopt);
        });
}

void FreedesktopNotifications::add(const NotificationRequest& request, Completion completion)
{
    auto finish = [completion](std::optional<QString> error) {
        if (completion)
            MainQueue::post([completion, error]() { completion(error); });
    };
    if (request.identifier.isEmpty())
        return finish(QStringLiteral("A notification request needs an identifier"));
    // Infinity passes the comparison with 0 and is stopped only by isfinite; 0, negative values
    // and NaN fail as well. The checks come before the replacement below, so a rejected request
    // leaves a waiting one with the same identifier untouched.
    if (request.timeInterval && !(std::isfinite(*request.timeInterval) && *request.timeInterval > 0))
        return finish(QStringLiteral("The time interval must be greater than 0"));

    // The newest request wins, even when it is immediate. Waits look their entry up by identifier
    // alone, so an old 10 second wait left running would deliver a new 60 second request 50
    // seconds early.
    if (auto it = pending_.find(request.identifier); it != pending_.end()) {
        it->work.cancel();
        pending_.erase(it);
    }
    if (!request.timeInterval) {
        deliver(request, completion);
        return;
    }
    const QString identifier = request.identifier;
    Pending entry;
    entry.request = request;
    entry.work = MainQueue::after(*request.timeInterval, [this, identifier]() {
        auto it = pending_.find(identifier);
        if (it == pending_.end())
            return;
        // Copied first, because erasing destroys the entry that `it` refers to.
        const NotificationRequest due = it->request;
        pending_.erase(it);
        // No completion is left to call: add() already answered when the wait was set up.
        deliver(due, nullptr);
    });
    pending_.insert(identifier, std::move(entry));
    // Success here means scheduled, not shown.
    finish(std::nullopt);
}

void FreedesktopNotifications::deliver(const NotificationRequest& request, Completion completion)
{
    if (!bus_.isConnected()) {
        setServiceMissing(true);
        if (completion)
            MainQueue::post([completion]() { completion(QStringLiteral("No session bus")); });
        return;
    }
    QStringList actions;
    if (const auto cat = category(request.content.categoryIdentifier)) {
        // The service expects a flat list of key and label pairs. With the title "Charged" and one
        // action "open" labelled "Open", it is default, Charged, open, Open. When no category
        // matches, the list stays empty and no click is offered.
        actions << QStringLiteral("default") << request.content.title.trimmed();
        for (const auto& action : cat->actions)
            actions << action.identifier << action.title;
    }
    QVariantMap hints;
    // The specification types this hint as a byte, so a plain int would go out with the wrong
    // D-Bus type; 1 is normal urgency.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
    hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    if (!request.content.defaultSound)
        hints.insert(QStringLiteral("suppress-sound"), true);
    // Zero asks for a new notification, a known id for replacement in place. If `delivered_` maps
    // 7 to "charge", another "charge" request is sent with 7. The table is keyed by id, hence the
    // search by value.
    uint replaces = 0;
    for (auto it = delivered_.cbegin(); it != delivered_.cend(); ++it)
        if (it.value() == request.identifier)
            replaces = it.key();

    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // Order and types must follow the signature of Notify, where the id is unsigned. The final -1
    // leaves the display time to the service.
    call << appName_ << replaces << desktopEntry_ << request.content.title.trimmed() << request.content.body << actions
         << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), receiver_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver_.get(),
        [this, request, completion](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<uint> reply = *w;
            setServiceMissing(reply.isError() && isServiceMissing(reply.error()));
            if (reply.isError()) {
                if (completion)
                    completion(reply.error().message());
                return;
            }
            // Recorded before the handlers run, so they can already withdraw this notification by
            // its identifier.
            delivered_.insert(reply.value(), request.identifier);
            notifyPresented(request);
            if (completion)
                completion(std::nullopt);
        });
}

void FreedesktopNotifications::removePendingNotificationRequests(const QStringList& identifiers)
{
    for (const auto& identifier : identifiers) {
        if (auto it = pending_.find(identifier); it != pending_.end()) {
            it->work.cancel();
            pending_.erase(it);
        }
    }
}

QStringList FreedesktopNotifications::pendingNotificationRequestIdentifiers() const
{
    return pending_.keys();
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString& actionKey)
{
    const auto it = delivered_.constFind(id);
    if (it == delivered_.cend())
        return; // another application's notification
    NotificationResponse response;
    // The entry stays in the table after an action; onClosed() or removeDeliveredNotifications()
    // drops it.
    response.requestIdentifier = it.value();
    response.actionIdentifier
        = actionKey == QLatin1String("default") ? NotificationResponse::defaultActionIdentifier : actionKey;
    deliverResponse(response);
}

void FreedesktopNotifications::removeDeliveredNotifications(const QStringList& identifiers)
{
    // Ids are collected first because removing from the hash while iterating would invalidate the
    // iterator.
    QList<uint> ids;
    for (auto it = delivered_.cbegin(); it != delivered_.cend(); ++it) {
        if (identifiers.contains(it.value()))
            ids.append(it.key());
    }
    for (uint id : ids) {
        // Forgotten without waiting for the service, so a later request with this identifier
        // starts a new notification, and the closing signal that follows finds nothing to remove.
        delivered_.remove(id);
        auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << id;
        bus_.asyncCall(call);
    }
}

void FreedesktopNotifications::onClosed(uint id)
{
    // The signal may concern another application's id; removing an unknown key does nothing.
    delivered_.remove(id);
}

} // namespace voltaro

#include "freedesktop_notifications.moc"
