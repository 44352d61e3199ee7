#include "common/notification_names.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "shell_fixture.h"
#include "support/notification_recorder.h"
#include "ui/shell/app_preferences.h"
#include "ui/shell/screen_fit.h"
#include "ui/shell/window_geometry.h"

#include <gtest/gtest.h>

using namespace voltaro;

class WindowGeometryTest : public test::ShellTest {
protected:
    void store(double w, double h, std::optional<QPointF> at = std::nullopt)
    {
        auto& d = UserDefaults::standard();
        d.set(WindowGeometryMemory::widthKey, w);
        d.set(WindowGeometryMemory::heightKey, h);
        if (at) {
            d.set(WindowGeometryMemory::xKey, at->x());
            d.set(WindowGeometryMemory::yKey, at->y());
        }
    }
    const std::vector<QRectF> screens {QRectF(0, 0, 2560, 1440), QRectF(2560, 0, 1920, 1080)};
};

TEST_F(WindowGeometryTest, RestoresAStoredSizeWithinTheLimitsElseTheCentredDefault)
{
    struct Case {
        double w, h;
        QRectF expected;
    };
    const Case cases[] = {
        {1920, 1200, QRectF(100, 50, 1920, 1200)},
        {480, 300, QRectF(100, 50, 480, 300)},
        // Too narrow: the default, centred on the main screen with room for its title bar.
        {479.9, 800, QRectF(640, 300, 1280, 800)},
        {1280, 1201, QRectF(640, 300, 1280, 800)},
        {std::nan(""), 800, QRectF(640, 300, 1280, 800)},
    };
    for (const auto& c : cases) {
        store(c.w, c.h, QPointF(100, 50));
        WindowGeometryMemory memory;
        EXPECT_EQ(memory.restore(screens, true).frame, c.expected) << c.w << "x" << c.h;
    }
    // Without a stored position the window opens at the origin.
    UserDefaults::standard().removeObject(WindowGeometryMemory::xKey);
    UserDefaults::standard().removeObject(WindowGeometryMemory::yKey);
    store(800, 600);
    WindowGeometryMemory memory;
    const auto r = memory.restore(screens, false);
    EXPECT_EQ(r.frame, QRectF(0, 0, 800, 600));
    EXPECT_FALSE(r.positioned); // Wayland places the window itself
}

// A laptop screen smaller than the default window (1366x768, a panel of 32 at the top): the window
// opens inside it, with room for the title bar, where it would otherwise reach below the screen.
TEST_F(WindowGeometryTest, TheDefaultFitsASmallScreen)
{
    store(std::nan(""), std::nan(""));
    WindowGeometryMemory memory;
    const QRectF available(0, 32, 1366, 736);
    const QRectF frame = memory.restore({available}, true).frame;
    EXPECT_EQ(frame.size(), QSizeF(1280, 696));
    // The position is the frame's: the content and the title bar above it fit.
    const QRectF framed(frame.topLeft(), frame.size() + QSizeF(0, WindowGeometryMemory::kTitleBarAllowance));
    EXPECT_TRUE(available.contains(framed)) << frame.x() << "," << frame.y();
}

// What the window manager's frame takes is known once the window shows: the window, or a sheet,
// is then made to fit the screen's free area with its frame (a title bar of 20, borders of 1 and 5
// below, as openbox draws them), and moved into it.
TEST(ScreenFitTest, AFramedWindowIsFittedIntoTheFreeArea)
{
    const QMargins frame(1, 20, 1, 5);
    const QRect laptop(0, 0, 1366, 768);
    const QRect panelled(0, 32, 1366, 736); // a panel along the top
    struct Case {
        const char* what;
        QRect at, area;
        QSize minimum;
        QRect expected;
    };
    const Case cases[] = {
        {"fits: stays", QRect(100, 100, 602, 425), laptop, {}, QRect(100, 100, 602, 425)},
        {"its bottom below the screen", QRect(43, 40, 1282, 753), laptop, {}, QRect(43, 15, 1282, 753)},
        {"taller than the screen, above it", QRect(-1, -20, 522, 793), laptop, {}, QRect(0, 0, 522, 768)},
        {"under a panel", QRect(43, 0, 1282, 753), panelled, {}, QRect(43, 32, 1282, 736)},
        {"wider than the screen", QRect(-50, 10, 1500, 600), laptop, {}, QRect(0, 10, 1366, 600)},
        {"its smallest size is larger than the screen: the screen wins", QRect(0, 0, 502, 305), QRect(0, 0, 640, 200),
            {480, 300}, QRect(0, 0, 502, 200)},
        {"a smaller size than its smallest grows to it", QRect(10, 10, 402, 105), laptop, {400, 300},
            QRect(10, 10, 402, 325)},
        {"a 1920x1080 screen at twice the scale", QRect(0, 0, 962, 665), QRect(0, 0, 960, 540), {960, 640},
            QRect(0, 0, 960, 540)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenFit::fitted(c.at, frame, c.area, c.minimum), c.expected) << c.what;
}

TEST_F(WindowGeometryTest, APositionOnAScreenThatIsGoneIsClampedOntoOne)
{
    struct Case {
        QRectF frame;
        QRectF expected;
    };
    const Case cases[] = {
        {QRectF(3000, 100, 800, 600), QRectF(3000, 100, 800, 600)}, // on the second screen: kept
        {QRectF(5000, 200, 800, 600), QRectF(3680, 200, 800, 600)}, // right of every screen
        {QRectF(100, -900, 800, 600), QRectF(100, 0, 800, 600)}, // above
        {QRectF(2000, 1500, 800, 600), QRectF(1760, 840, 800, 600)}, // below the main screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowGeometryMemory::clampOntoScreens(c.frame, screens), c.expected) << c.frame.x();
}

TEST_F(WindowGeometryTest, RemembersFramesWithinTheLimitsAndFollowsTheShape)
{
    store(1280, 800, QPointF(10, 10));
    WindowGeometryMemory memory;
    memory.restore(screens, true);
    test::NotificationRecorder landscape(Notifications::landscapeModeChanged);
    auto& defaults = UserDefaults::standard();

    memory.geometryChanged(QRectF(10, 10, 1280, 800)); // the restored size: no landscape change
    EXPECT_TRUE(landscape.posts.empty());
    EXPECT_FALSE(memory.restoredWindowSize().has_value());

    memory.geometryChanged(QRectF(40, 20, 1000, 700));
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(WindowGeometryMemory::widthKey), 1000);
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(WindowGeometryMemory::xKey), 40);
    ASSERT_EQ(landscape.posts.size(), 1u);
    EXPECT_EQ(landscape.posts[0].get<bool>(NotificationKeys::resizeWindow), false);
    EXPECT_TRUE(AppPreferencesManager::shared().preferences.get().landscapeModeEnabled);

    memory.geometryChanged(QRectF(90, 90, 1000, 700)); // same size, moved: nothing stored
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(WindowGeometryMemory::xKey), 40);

    memory.geometryChanged(QRectF(0, 0, 2000, 1000)); // beyond the limits: nothing stored or changed
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(WindowGeometryMemory::widthKey), 1000);
    EXPECT_EQ(landscape.posts.size(), 1u);

    memory.geometryChanged(QRectF(0, 0, 700, 900));
    EXPECT_FALSE(AppPreferencesManager::shared().preferences.get().landscapeModeEnabled);
}

TEST_F(WindowGeometryTest, RecordsTheSelectedTab)
{
    WindowGeometryMemory memory;
    memory.observeTabSwitches();
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 4}});
    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, true}});
    EXPECT_EQ(UserDefaults::standard().integerForKey(WindowGeometryMemory::activeTabKey), 4);
}

TEST_F(WindowGeometryTest, PreferencesSurviveAReloadAndRefuseWrongTypes)
{
    AppPreferences p;
    p.showLaunchScreen = false;
    p.desktopAppearance = QStringLiteral("dark");
    EXPECT_EQ(AppPreferences::decodeOrDefault(p.encode()), p);
    EXPECT_EQ(AppPreferences::decodeOrDefault(QByteArray(R"({"showLaunchScreen":1,"landscapeModeEnabled":true})")),
        AppPreferences {});
    EXPECT_EQ(AppPreferences::decodeOrDefault(QByteArray("not json")), AppPreferences {});

    // The window's own writes keep what the settings stored in the same record.
    auto& manager = AppPreferencesManager::shared();
    AppPreferences withStep = manager.preferences.get();
    withStep.desktopChargeLimitStep = 5;
    manager.preferences.set(withStep);
    manager.save();
    manager.setLandscapeMode(true, false);
    EXPECT_EQ(AppPreferencesManager().preferences.get().desktopChargeLimitStep, 5);
}
