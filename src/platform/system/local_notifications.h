#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace voltaro {

struct NotificationAction {
    QString identifier;
    QString title;
    bool bringsAppToForeground = false;
    bool operator==(const NotificationAction&) const = default;
};

struct NotificationCategory {
    QString identifier;
    std::vector<NotificationAction> actions;
    bool operator==(const NotificationCategory&) const = default;
};

struct NotificationContent {
    QString title;
    QString body;
    bool defaultSound = true;
    std::optional<int> badge;
    QString categoryIdentifier; // empty: no category, no actions
    bool operator==(const NotificationContent&) const = default;
};

struct NotificationRequest {
    QString identifier;
    NotificationContent content;
    // Seconds from now until delivery; none delivers at once. A delay must be above zero.
    std::optional<double> timeInterval;
    bool operator==(const NotificationRequest&) const = default;
};

struct NotificationResponse {
    static inline const QString defaultActionIdentifier = QStringLiteral("default");
    QString requestIdentifier;
    QString actionIdentifier; // an action's identifier, or defaultActionIdentifier for a click
};

// Local notifications of the desktop session: requests delivered now or after a delay, grouped in
// categories whose actions come back as responses. Shared instance per AppContext.
class LocalNotifications {
public:
    using Completion = std::function<void(std::optional<QString> error)>;
    using AuthorizationCompletion = std::function<void(bool granted, std::optional<QString> error)>;
    using ResponseHandler = std::function<void(const NotificationResponse&)>;
    using PresentationHandler = std::function<void(const NotificationRequest&)>;

    virtual ~LocalNotifications() = default;

    // The installed instance, else the org.freedesktop.Notifications backend on the session bus.
    static LocalNotifications& shared();

    // Completions run on the main queue, never inside the call.
    virtual void requestAuthorization(AuthorizationCompletion completion) = 0;
    virtual void add(const NotificationRequest& request, Completion completion) = 0;
    // Withdraws requests not yet delivered; delivered ones stay.
    virtual void removePendingNotificationRequests(const QStringList& identifiers) = 0;
    // Closes delivered notifications of these requests that are still shown.
    virtual void removeDeliveredNotifications(const QStringList& identifiers) { (void)identifiers; }
    virtual QStringList pendingNotificationRequestIdentifiers() const = 0;
    virtual void setBadgeCount(int count) = 0;

    // Categories are shared by every part of the application: registerCategory adds one or
    // replaces the one with the same identifier, and leaves the others in place.
    void registerCategory(const NotificationCategory& category);
    void setNotificationCategories(std::vector<NotificationCategory> categories)
    {
        categories_ = std::move(categories);
    }
    const std::vector<NotificationCategory>& notificationCategories() const { return categories_; }
    std::optional<NotificationCategory> category(const QString& identifier) const;

    // Whether the last exchange with the desktop found no notification service on the session (no
    // session bus, or nobody there owns the service's name): nothing shows until one answers.
    bool serviceMissing() const { return serviceMissing_; }
    // The person is told once a run that notifications will not show (kServiceMissingNotice): true
    // for the first caller, who says it; later failures of that kind are no news to them.
    bool takeServiceMissingNotice() { return !std::exchange(serviceMissingNoticeTaken_, true); }
    static inline const QString kServiceMissingNotice
        = QStringLiteral("No notification service answers on this session: Voltaro's notifications will not show");

    // The user's answer to a delivered notification, and each delivery while the app runs.
    void setResponseHandler(ResponseHandler handler) { responseHandler_ = std::move(handler); }
    void setPresentationHandler(PresentationHandler handler) { presentationHandler_ = std::move(handler); }

protected:
    void setServiceMissing(bool missing) { serviceMissing_ = missing; }
    void deliverResponse(const NotificationResponse& response);
    void notifyPresented(const NotificationRequest& request);

private:
    std::vector<NotificationCategory> categories_;
    ResponseHandler responseHandler_;
    PresentationHandler presentationHandler_;
    bool serviceMissing_ = false;
    bool serviceMissingNoticeTaken_ = false;
};

} // namespace voltaro
