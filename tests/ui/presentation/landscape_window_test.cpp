// Settings → Landscape Mode on the program's own window, wired as the program wires it: the window
// session's hooks in the application delegate. The window takes the landscape size with its top-left
// corner kept where the screen has room for it, and as much of it as the screen has otherwise.
#include "app/app_delegate.h"
#include "app/window_session.h"
#include "common/app_preferences.h"
#include "common/log_capture.h"
#include "support/app_world.h"
#include "ui/shell/main_window.h"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class LandscapeWindowTest : public AppWorldTest { };

// The offscreen screen of that size.
QScreen* screenSized(const QSize& size)
{
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().size() == size)
            return s;
    return nullptr;
}

TEST_F(LandscapeWindowTest, TheToggleResizesTheWindowInsideItsScreen)
{
    graph();
    auto session = WindowSession::start();
    ASSERT_TRUE(session && session->window());
    ShellHooks hooks;
    session->installHooks(hooks);
    AppDelegate delegate(std::move(hooks));
    delegate.setupNotificationObservers();
    MainWindow* window = session->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The frame the platform puts around the window, as a window manager would.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize landscape = QSize(1200, 750) + frame;
    struct Case {
        const char* what;
        QSize screen;
        QPoint at; // the frame's corner, from the screen's
        QRect expected; // the frame, from the screen's corner
    };
    const Case cases[] = {
        {"room for it", {1366, 768}, {100, 10}, QRect(QPoint(100, 10), landscape)},
        {"too low for it: moved up", {1366, 768}, {100, 60}, QRect(QPoint(100, 768 - landscape.height()), landscape)},
        {"a 1920x1080 screen at twice the scale", {960, 540}, {20, 20}, QRect(0, 0, 960, 540)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QScreen* screen = screenSized(c.screen);
        ASSERT_TRUE(screen);
        const QPoint corner = screen->availableGeometry().topLeft();
        window->resize(640, 400);
        window->move(corner + c.at);
        QApplication::processEvents();
        runPending();
        ASSERT_EQ(window->frameGeometry().topLeft(), corner + c.at);
        log.clear();
        // What the Settings toggle does.
        AppPreferencesManager::shared().setLandscapeMode(true, true);
        runPending();
        QApplication::processEvents();
        EXPECT_EQ(window->frameGeometry(), c.expected.translated(corner));
        EXPECT_TRUE(log.contains(QStringLiteral("Successfully resized window to landscape layout")));
        EXPECT_FALSE(log.contains(QStringLiteral("Failed to resize window")));
        EXPECT_TRUE(AppPreferencesManager::shared().preferences.get().landscapeModeEnabled);
    }
}

} // namespace
} // namespace voltaro::test
