// The application preferences: one JSON record in the defaults store, read whole or not at all.
#include "common/app_preferences.h"
#include "platform/storage/user_defaults.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

class AppPreferencesTest : public test::VirtualTimeTest {
protected:
    // Puts raw bytes under the preferences key without going through the manager, so a test can
    // store records that the manager would not write. An empty text is stored as an empty value,
    // which is not the same as an absent key.
    void store(const char* text)
    {
        UserDefaults::standard().set(AppPreferencesManager::preferencesKey, QByteArray(text));
    }
    // A new manager for each call, so the result comes from the store and not from what an earlier
    // manager holds in memory.
    AppPreferences loaded() { return AppPreferencesManager().preferences.get(); }
};

TEST_F(AppPreferencesTest, ASavedRecordReadsBackAndLeavesOutWhatIsNotSet)
{
    AppPreferencesManager manager;
    EXPECT_EQ(manager.preferences.get(), AppPreferences {});
    EXPECT_FALSE(UserDefaults::standard().contains(AppPreferencesManager::preferencesKey)) << "written before a save";

    manager.save();
    // Both optional settings are unset at this point. Their names must be missing from the JSON
    // text altogether, not present with a null.
    const QByteArray plain = *UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey);
    EXPECT_FALSE(plain.contains("desktopAppearance"));
    EXPECT_FALSE(plain.contains("desktopChargeLimitStep"));

    auto p = manager.preferences.get();
    p.showLaunchScreen = false;
    p.desktopChargeLimitStep = 5;
    manager.preferences = p;
    // No save() follows: the write made by this setter carries the whole record, including the two
    // fields assigned just before.
    manager.setDesktopAppearance(DesktopAppearance::dark);
    // The second store below reads the same file, so pending writes have to reach the disk first.
    UserDefaults::standard().synchronize();
    UserDefaults reopened(UserDefaults::standard().filePath());
    const auto back = AppPreferences::decodeOrDefault(reopened.dataForKey(AppPreferencesManager::preferencesKey));
    EXPECT_FALSE(back.showLaunchScreen);
    EXPECT_EQ(back.appearance(), DesktopAppearance::dark);
    EXPECT_EQ(back.chargeLimitStep(), 5);
}

TEST_F(AppPreferencesTest, ADamagedRecordReadsAsTheDefaultsAndAnOddOptionalAsItsFallback)
{
    // A wrong type anywhere spoils the whole record, even in an optional field: 1 is no boolean,
    // 2.5 is no whole step and 7 is no appearance name. The first four records hold
    // showLaunchScreen as false, which differs from the default, so a record kept in part would
    // show in the comparison.
    const char* damaged[] = {
        R"({"showLaunchScreen":false})", // a required key missing: nothing of it is kept
        R"({"showLaunchScreen":false,"landscapeModeEnabled":1})",
        R"({"showLaunchScreen":false,"landscapeModeEnabled":true,"desktopChargeLimitStep":2.5})",
        R"({"showLaunchScreen":false,"landscapeModeEnabled":true,"desktopAppearance":7})",
        R"([false,true])",
        "not json",
        "",
    };
    for (const char* text : damaged) {
        SCOPED_TRACE(text);
        store(text);
        EXPECT_EQ(loaded(), AppPreferences {});
    }

    // Here the types are right and only the values are odd, so the record is kept. The accessors
    // supply the fallback: "sepia" reads as the system appearance and a step of 11 as 1.
    store(R"({"showLaunchScreen":false,"landscapeModeEnabled":true,"desktopAppearance":"sepia",)"
          R"("desktopChargeLimitStep":11})");
    const auto odd = loaded();
    EXPECT_FALSE(odd.showLaunchScreen);
    EXPECT_TRUE(odd.landscapeModeEnabled);
    EXPECT_EQ(odd.appearance(), DesktopAppearance::system);
    EXPECT_EQ(odd.desktopAppearance, QStringLiteral("sepia")) << "kept as stored until changed";
    EXPECT_EQ(odd.chargeLimitStep(), 1);
    // A null in an optional field counts as unset, not as a wrong type. The two required fields
    // hold their default values here, so the whole record equals the defaults.
    store(R"({"showLaunchScreen":true,"landscapeModeEnabled":false,"desktopAppearance":null,)"
          R"("desktopChargeLimitStep":null})");
    EXPECT_EQ(loaded(), AppPreferences {});
}

TEST_F(AppPreferencesTest, AppearanceWritesOnlyOnAChangeAndLandscapeAlwaysSavesAndTells)
{
    AppPreferencesManager manager;
    // The system appearance is what a fresh manager already reports, so there is no change to
    // write.
    manager.setDesktopAppearance(DesktopAppearance::system);
    EXPECT_FALSE(UserDefaults::standard().contains(AppPreferencesManager::preferencesKey));

    // Has to exist before the call below, or the post would go unrecorded.
    test::NotificationRecorder changes(AppPreferencesManager::landscapeModeChangedNotification);
    manager.setLandscapeMode(false, true); // already false: saved and told all the same
    ASSERT_EQ(changes.posts.size(), 1u);
    EXPECT_EQ(changes.posts[0].get<bool>(QStringLiteral("enabled")), false);
    // The second argument is not a preference: it travels only in the notification, for whoever
    // resizes the window.
    EXPECT_EQ(changes.posts[0].get<bool>(AppPreferencesManager::resizeWindowKey), true);
    EXPECT_TRUE(UserDefaults::standard().contains(AppPreferencesManager::preferencesKey));
}

} // namespace
} // namespace voltaro
