#include "common/app_preferences.h"
#include "platform/storage/user_defaults.h"
#include "settings_fixture.h"
#include "ui/settings/settings_view.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

class SettingsViewTest : public test::SettingsTest { };

TEST_F(SettingsViewTest, ListsItsSectionsAndShowsTheDebugSectionOnceUnlocked)
{
    SettingsView view(hooks());
    view.resize(900, 1200);
    view.show();
    const QStringList locked = view.sectionTitles();
    EXPECT_EQ(locked.size(), 11);
    EXPECT_EQ(locked.first(), QStringLiteral("☁️ Voltaro Fleet"));
    EXPECT_EQ(locked.indexOf(QStringLiteral("💬 Support")), 6);
    EXPECT_EQ(locked.last(), QStringLiteral("ℹ️ About Voltaro"));

    // Held with the mouse for ten seconds, the support header unlocks the logs section before it.
    QTest::mousePress(view.supportHeader(), Qt::LeftButton);
    advance(6);
    EXPECT_EQ(view.supportHeader()->text(), QStringLiteral("🔓 4s..."));
    advance(4);
    QTest::mouseRelease(view.supportHeader(), Qt::LeftButton);
    const QStringList unlocked = view.sectionTitles();
    EXPECT_EQ(unlocked.size(), 12);
    EXPECT_EQ(unlocked.indexOf(QStringLiteral("📋 Debug")), 6);
    EXPECT_EQ(unlocked.indexOf(QStringLiteral("💬 Support")), 7);
}

TEST_F(SettingsViewTest, TheAppearancePickerStoresOnlyARealChoice)
{
    SettingsView view(hooks());
    view.show();
    QComboBox* picker = nullptr;
    for (auto* box : view.findChildren<QComboBox*>())
        if (box->accessibleName() == QLatin1String("Appearance"))
            picker = box;
    ASSERT_TRUE(picker);
    UserDefaults::standard().removeObject(AppPreferencesManager::preferencesKey);
    picker->activated(picker->findText(QStringLiteral("System")));
    EXPECT_FALSE(UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey));
    picker->setCurrentIndex(picker->findText(QStringLiteral("Dark")));
    picker->activated(picker->currentIndex());
    EXPECT_EQ(AppPreferencesManager::shared().preferences.get().desktopAppearance, QStringLiteral("dark"));
    EXPECT_TRUE(UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey));
}
