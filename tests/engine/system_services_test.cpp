// The window-derived application state.
#include "platform/runtime/notification_center.h"
#include "platform/system/app_state.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace voltaro;

namespace {

class AppStateTest : public test::VirtualTimeTest { };

TEST_F(AppStateTest, StateFollowsTheMainWindowAndAnnouncesTransitions)
{
    // Filled in order of arrival, so the comparisons below check order and number as well as
    // names. It is declared before the tokens and the service and therefore outlives them, as the
    // observers hold it by reference.
    QStringList posted;
    auto& center = NotificationCenter::shared();
    std::vector<ObserverToken> tokens;
    for (const auto& name : {AppStateService::willEnterForegroundNotification,
             AppStateService::didBecomeActiveNotification, AppStateService::didEnterBackgroundNotification})
        tokens.push_back(center.addObserver(name, [&](const Notification& n) { posted << n.name; }));

    WindowAppStateService service;
    // Before any window is shown the state is background, and no time limit applies to it.
    EXPECT_EQ(service.applicationState(), ApplicationState::background);
    EXPECT_EQ(service.backgroundTimeRemaining(), std::numeric_limits<double>::infinity());

    // Visible without focus is only inactive: this step announces the foreground, and the focus
    // after it announces active.
    service.setMainWindowVisible(true);
    EXPECT_EQ(service.applicationState(), ApplicationState::inactive);
    service.setMainWindowFocused(true);
    EXPECT_EQ(service.applicationState(), ApplicationState::active);
    // Hiding outranks focus. The focus flag is not cleared here, and the last block depends on
    // that.
    service.setMainWindowVisible(false); // to the tray
    EXPECT_EQ(service.applicationState(), ApplicationState::background);
    EXPECT_EQ(posted,
        (QStringList {AppStateService::willEnterForegroundNotification, AppStateService::didBecomeActiveNotification,
            AppStateService::didEnterBackgroundNotification}));

    // Shown again while still focused: straight to active.
    posted.clear();
    service.setMainWindowVisible(true);
    EXPECT_EQ(posted,
        (QStringList {AppStateService::willEnterForegroundNotification, AppStateService::didBecomeActiveNotification}));
}

} // namespace
