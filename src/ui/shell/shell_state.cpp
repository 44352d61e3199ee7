/*
 * Keeps one waiting link and one waiting menu place until someone takes them. Taking empties the
 * slot in the same step, so a second taker gets nothing, and a newer request overwrites one still
 * waiting. Only the link is announced by a notification.
 */
#include "ui/shell/shell_state.h"

#include "common/notification_names.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"

namespace voltaro {

std::optional<MenuDestination> menuDestinationFromId(const QString& id)
{
    if (id == QLatin1String("control"))
        return MenuDestination::control;
    if (id == QLatin1String("scheduler"))
        return MenuDestination::scheduler;
    if (id == QLatin1String("fleet"))
        return MenuDestination::fleet;
    if (id == QLatin1String("firmware"))
        return MenuDestination::firmware;
    return std::nullopt;
}

ShellState& ShellState::shared()
{
    return AppContext::current().get<ShellState>();
}

void ShellState::storeDeepLink(const QUrl& url)
{
    // Stored before the post, so an observer that reacts at once finds the link.
    pendingDeepLink_ = url;
    NotificationCenter::shared().post(Notifications::deepLinkReceived);
}

std::optional<QUrl> ShellState::takePendingDeepLink()
{
    return std::exchange(pendingDeepLink_, std::nullopt);
}

void ShellState::clearPendingDeepLink(const QUrl& ifMatching)
{
    // An empty slot equals no URL, and a different link that arrived in the meantime is left
    // waiting.
    if (pendingDeepLink_ == ifMatching)
        pendingDeepLink_.reset();
}

void ShellState::requestMenuDestination(MenuDestination destination)
{
    pendingMenuDestination_ = destination;
    menuDestinationWasRequested_ = true;
}

MenuDestination ShellState::takePendingMenuDestination()
{
    return std::exchange(pendingMenuDestination_, MenuDestination::none);
}

} // namespace voltaro
