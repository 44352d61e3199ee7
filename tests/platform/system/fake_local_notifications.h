/*
 * Keeps notification requests in public vectors for a test to inspect, with grants and refusals
 * set beforehand through fields. Completions are posted, so a caller gets no answer until the main
 * queue runs. In the other direction, respond() and present() hand events to the base class as if
 * they came from the system.
 */
#pragma once

#include "platform/runtime/main_queue.h"
#include "platform/system/local_notifications.h"

#include <QStringList>
#include <vector>

namespace voltaro::test {

// Records requests instead of showing them. A request can be refused, and responses and
// deliveries can be played back. Completions run on the main queue like the real ones.
class FakeLocalNotifications final : public LocalNotifications {
public:
    void requestAuthorization(AuthorizationCompletion completion) override
    {
        ++authorizationRequests;
        // Read at the time of the call, so changing grantAuthorization before the posted
        // completion runs does not alter this answer.
        const bool granted = grantAuthorization;
        MainQueue::post([completion, granted]() {
            completion(granted, granted ? std::nullopt : std::optional<QString>(QStringLiteral("Denied by test")));
        });
    }
    void add(const NotificationRequest& request, Completion completion) override
    {
        // A refused request leaves no entry in added; an accepted one is appended even when its
        // identifier is already there.
        std::optional<QString> error;
        if (refusedIdentifiers.contains(request.identifier))
            error = QStringLiteral("Refused by test");
        else
            added.push_back(request);
        if (completion)
            MainQueue::post([completion, error]() { completion(error); });
    }
    void removePendingNotificationRequests(const QStringList& identifiers) override
    {
        removed.push_back(identifiers);
        std::erase_if(added, [&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
    }
    QStringList pendingNotificationRequestIdentifiers() const override
    {
        QStringList ids;
        for (const auto& r : added)
            if (r.timeInterval)
                ids << r.identifier;
        return ids;
    }
    void setBadgeCount(int count) override { badgeCount = count; }
    void removeDeliveredNotifications(const QStringList& identifiers) override
    {
        removedDelivered.push_back(identifiers);
        std::erase_if(added, [&](const NotificationRequest& r) { return identifiers.contains(r.identifier); });
    }

    void respond(const QString& requestIdentifier, const QString& actionIdentifier)
    {
        deliverResponse({requestIdentifier, actionIdentifier});
    }
    void present(const NotificationRequest& request) { notifyPresented(request); }

    // Holds timed and immediate requests alike, so both removal calls erase from it, taking every
    // entry with a matching identifier.
    std::vector<NotificationRequest> added;
    std::vector<QStringList> removed;
    std::vector<QStringList> removedDelivered;
    QStringList refusedIdentifiers;
    bool grantAuthorization = true;
    int authorizationRequests = 0;
    // Starts at -1 so that a test can tell a badge never set from one set to 0.
    int badgeCount = -1;
};

} // namespace voltaro::test
