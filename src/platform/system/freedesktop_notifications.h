#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/system/local_notifications.h"

#include <QDBusConnection>
#include <QHash>
#include <memory>

namespace voltaro {

// Local notifications through the desktop's org.freedesktop.Notifications service. Delayed
// requests wait in this process (the service only shows notifications) and are withdrawn by
// cancelling their wait. A category's actions become the notification's actions; the service's
// ActionInvoked signal comes back as a response. The service has no badge, so the badge count is
// only kept.
class FreedesktopNotifications final : public LocalNotifications {
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

    // `desktopEntry`: the application's desktop entry without ".desktop"; its icon is installed
    // under the same name, so the desktop can group, style and badge the notifications.
    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
        QString appName = QStringLiteral("Voltaro"), QString desktopEntry = QStringLiteral("com.voltaro.app"));
    ~FreedesktopNotifications() override;

    void requestAuthorization(AuthorizationCompletion completion) override;
    void add(const NotificationRequest& request, Completion completion) override;
    void removePendingNotificationRequests(const QStringList& identifiers) override;
    QStringList pendingNotificationRequestIdentifiers() const override;
    void removeDeliveredNotifications(const QStringList& identifiers) override;
    void setBadgeCount(int count) override { badgeCount_ = count; }
    int badgeCount() const { return badgeCount_; }

private:
    struct Receiver;
    void deliver(const NotificationRequest& request, Completion completion);
    void onActionInvoked(uint id, const QString& actionKey);
    void onClosed(uint id);

    QDBusConnection bus_;
    QString appName_;
    QString desktopEntry_;
    std::unique_ptr<Receiver> receiver_;
    struct Pending {
        NotificationRequest request;
        WorkItem work;
    };
    QHash<QString, Pending> pending_;
    QHash<uint, QString> delivered_; // service id -> request identifier
    int badgeCount_ = 0;
};

} // namespace voltaro
