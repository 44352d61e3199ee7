/*
 * Turns two window flags, visible and focused, into one application state and announces the moves
 * between states. Both setters store their flag and run the same update, which compares the
 * derived state with the stored one and, on a difference, publishes it and then posts the matching
 * notifications. The shared instance is created on first use and registered in the current
 * context, so later calls find it there.
 */
#include "platform/system/app_state.h"

#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"

#include <limits>
#include <memory>

namespace voltaro {

const QString AppStateService::willEnterForegroundNotification = QStringLiteral("applicationWillEnterForeground");
const QString AppStateService::didBecomeActiveNotification = QStringLiteral("applicationDidBecomeActive");
const QString AppStateService::didEnterBackgroundNotification = QStringLiteral("applicationDidEnterBackground");

const char* applicationStateName(ApplicationState state)
{
    switch (state) {
    case ApplicationState::active:
        return "active";
    case ApplicationState::inactive:
        return "inactive";
    case ApplicationState::background:
        return "background";
    }
    return "background";
}

AppStateService& AppStateService::shared()
{
    auto& context = AppContext::current();
    if (auto* installed = context.find<AppStateService>())
        return *installed;
    auto created = std::make_shared<WindowAppStateService>();
    context.set<AppStateService>(created);
    return *created;
}

double WindowAppStateService::backgroundTimeRemaining() const
{
    return std::numeric_limits<double>::infinity();
}

void WindowAppStateService::setMainWindowVisible(bool visible)
{
    visible_ = visible;
    update();
}

void WindowAppStateService::setMainWindowFocused(bool focused)
{
    focused_ = focused;
    update();
}

void WindowAppStateService::update()
{
    const ApplicationState previous = state_.get();
    // Visibility outranks focus: a hidden window with focused_ still set counts as background, and
    // showing it again goes straight to active.
    const ApplicationState next = !visible_ ? ApplicationState::background
        : focused_                          ? ApplicationState::active
                                            : ApplicationState::inactive;
    if (next == previous)
        return;
    // Stored before the posts, so an observer that asks for the state gets the new one. Background
    // to active posts willEnterForeground, then didBecomeActive; active to inactive posts nothing.
    state_ = next;
    auto& center = NotificationCenter::shared();
    if (previous == ApplicationState::background)
        center.post(willEnterForegroundNotification);
    if (next == ApplicationState::active)
        center.post(didBecomeActiveNotification);
    if (next == ApplicationState::background)
        center.post(didEnterBackgroundNotification);
}

} // namespace voltaro
