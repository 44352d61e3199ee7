#include "fake_update_driver.h"
#include "platform/storage/user_defaults.h"
#include "platform/system/fake_local_notifications.h"
#include "support/virtual_time.h"
#include "updates/app_updater.h"

#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class UpdateHostTest : public VirtualTimeTest {
protected:
    UpdateHostTest() { context_.context().set<LocalNotifications>(notifications); }
    AppUpdater& host() { return AppUpdater::shared(); }

    std::shared_ptr<FakeLocalNotifications> notifications = std::make_shared<FakeLocalNotifications>();
};

TEST_F(UpdateHostTest, APackageManagedBuildShowsNoUpdateControls)
{
    host().configure(std::make_shared<PackageManagerUpdateDriver>(), "3", "1.2.3");
    host().start();
    host().checkForUpdates();
    EXPECT_EQ(host().driver(), nullptr);
    EXPECT_FALSE(host().isAvailable.get());
    EXPECT_EQ(host().phase.get(), "idle");
    EXPECT_EQ(host().menuTitle(), "Check for Updates…");
}

TEST_F(UpdateHostTest, MirrorsTheUpdaterAndForwardsMessages)
{
    auto driver = std::make_shared<FakeUpdateDriver>();
    host().configure(driver, "105", "2.0");
    int phaseChanges = 0;
    auto sub = host().phase.subscribe([&](const QString&) { ++phaseChanges; });
    host().start();
    host().start();
    EXPECT_EQ(driver->starts, 1);
    EXPECT_TRUE(host().isAvailable.get());

    host().checkForUpdates();
    EXPECT_EQ(host().phase.get(), "checking");
    EXPECT_EQ(host().statusText.get(), "Checking for updates…");
    host().setAutomaticUpdates(true);
    EXPECT_TRUE(host().automaticallyInstalls.get());

    // The same state again notifies nobody.
    const int before = phaseChanges;
    host().didChangeUpdate(UpdateStatus {true, true, "checking", QStringLiteral("Checking for updates…"), false});
    EXPECT_EQ(phaseChanges, before);

    struct Title {
        const char* phase;
        const char* title;
    };
    for (const Title t : {Title {"available", "Update Available…"}, Title {"ready", "Install and Restart…"},
             Title {"countdown", "Install and Restart…"}, Title {"error", "Retry Update"},
             Title {"downloading", "Check for Updates…"}}) {
        host().didChangeUpdate(UpdateStatus {true, true, t.phase});
        EXPECT_EQ(host().menuTitle(), t.title) << t.phase;
    }

    // A click on the "available" notification checks again.
    host().handleNotificationResponse(AppUpdater::notificationPrefix + "available");
    EXPECT_EQ(driver->checks, 2);
}

TEST_F(UpdateHostTest, AnnouncesEachBuildOnce)
{
    host().notifyAboutUpdate(UpdateNotice {"106", "2.1", false, false});
    host().notifyAboutUpdate(UpdateNotice {"106", "2.1", false, false}); // still being prepared
    EXPECT_EQ(host().notificationRequests().size(), 1);
    runPending();
    ASSERT_EQ(notifications->added.size(), 1u);
    const NotificationRequest& r = notifications->added[0];
    EXPECT_EQ(r.identifier, "voltaro.mac.app-update.available");
    EXPECT_EQ(r.content.title, "Voltaro 2.1 is available");
    EXPECT_EQ(r.content.body, "Open Voltaro to review the update.");
    EXPECT_FALSE(r.content.defaultSound);
    EXPECT_TRUE(host().notificationRequests().isEmpty());
    EXPECT_EQ(UserDefaults::standard().stringForKey("VoltaroAppUpdateNotification.available"), "106");

    host().notifyAboutUpdate(UpdateNotice {"106", "2.1", false, false});
    host().notifyAboutUpdate(UpdateNotice {"", "2.1", true, false});
    runPending();
    EXPECT_EQ(notifications->added.size(), 1u);

    // Without permission nothing is stored, so the next announcement tries again.
    notifications->grantAuthorization = false;
    host().notifyAboutUpdate(UpdateNotice {"107", "2.2", true, true});
    runPending();
    EXPECT_EQ(notifications->added.size(), 1u);
    EXPECT_TRUE(host().notificationRequests().isEmpty());
    notifications->grantAuthorization = true;
    host().notifyAboutUpdate(UpdateNotice {"107", "2.2", true, true});
    runPending();
    ASSERT_EQ(notifications->added.size(), 2u);
    EXPECT_EQ(notifications->added[1].content.title, "Voltaro updated to 2.2");
    EXPECT_EQ(notifications->added[1].content.body, "Open release notes to see what changed.");
}

TEST_F(UpdateHostTest, TheUpdatedNoteComesOnceAfterTheVersionChanged)
{
    auto note = [&](const QString& version) {
        host().configure(std::make_shared<PackageManagerUpdateDriver>(), {}, version);
        host().announceVersionChange();
        runPending();
    };
    note("1.2.0"); // first run: nothing to compare with
    EXPECT_TRUE(notifications->added.empty());
    note("1.2.0");
    EXPECT_TRUE(notifications->added.empty());
    note("1.3.0");
    ASSERT_EQ(notifications->added.size(), 1u);
    EXPECT_EQ(notifications->added[0].identifier, "voltaro.mac.app-update.installed");
    EXPECT_EQ(notifications->added[0].content.title, "Voltaro updated to 1.3.0");
    EXPECT_EQ(notifications->added[0].content.body, "Voltaro is running the new version.");
    note("1.3.0");
    EXPECT_EQ(notifications->added.size(), 1u);
    // A click on it does nothing without release notes and without an updater.
    host().handleNotificationResponse(AppUpdater::notificationPrefix + "installed");
}

} // namespace
} // namespace voltaro::test
