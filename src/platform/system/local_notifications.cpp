/*
 * Holds what does not depend on the notification backend: finding or creating the instance of the
 * current AppContext, the category list, and passing responses and presentations to handlers,
 * which may be unset. Backends look categories up when building a notification and report back
 * through the two protected methods.
 */
#include "platform/system/local_notifications.h"

#include "platform/runtime/app_context.h"
#include "platform/system/freedesktop_notifications.h"

#include <algorithm>

namespace voltaro {

LocalNotifications& LocalNotifications::shared()
{
    auto& context = AppContext::current();
    if (auto* existing = context.find<LocalNotifications>())
        return *existing;
    auto created = std::make_shared<FreedesktopNotifications>();
    // Taken before the move, which leaves `created` empty; the context then keeps the object
    // alive.
    LocalNotifications& ref = *created;
    context.set<LocalNotifications>(std::move(created));
    return ref;
}

void LocalNotifications::registerCategory(const NotificationCategory& category)
{
    auto it = std::find_if(categories_.begin(), categories_.end(),
        [&](const NotificationCategory& c) { return c.identifier == category.identifier; });
    // Replaced in place, so identifiers stay unique and the order is kept.
    if (it != categories_.end())
        *it = category;
    else
        categories_.push_back(category);
}

std::optional<NotificationCategory> LocalNotifications::category(const QString& identifier) const
{
    for (const auto& c : categories_)
        if (c.identifier == identifier)
            return c;
    return std::nullopt;
}

void LocalNotifications::deliverResponse(const NotificationResponse& response)
{
    if (responseHandler_)
        responseHandler_(response);
}

void LocalNotifications::notifyPresented(const NotificationRequest& request)
{
    if (presentationHandler_)
        presentationHandler_(request);
}

} // namespace voltaro
