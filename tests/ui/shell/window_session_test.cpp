#include "app/app_delegate.h"
#include "app/composition_root.h"
#include "app/gui_module.h"
#include "app/window_session.h"
#include "battery/alert_presenter.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/system/app_state.h"
#include "shell_fixture.h"
#include "ui/shell/main_window.h"
#include "ui/shell/presentation_host.h"
#include "ui/shell/tray_menu.h"

#include <QMessageBox>
#include <gtest/gtest.h>

using namespace voltaro;

TEST(WindowSessionTest, AWindowOpensOnlyWithADisplayAndWithoutHeadless)
{
    struct Case {
        std::vector<const char*> args;
        bool wanted;
    };
    const Case cases[] = {
        {{"voltaro"}, true},
        {{"voltaro", "--simulate"}, true},
        {{"voltaro", "--simulate", "--headless"}, false},
        {{"voltaro", "--headless"}, false},
        {{"voltaro", "ctl", "status"}, false},
        {{"voltaro", "--simulate", "--speed", "max", "--for", "1h"}, false},
    };
    qputenv("QT_QPA_PLATFORM", "offscreen"); // the test's display
    for (const auto& c : cases) {
        std::vector<char*> argv;
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        EXPECT_EQ(GuiModule::wanted(static_cast<int>(argv.size()), argv.data()), c.wanted) << c.args.back();
    }
}

class WindowSessionAppTest : public test::ShellTest { };

TEST_F(WindowSessionAppTest, TheWindowTakesTheAlertsWhileItLives)
{
    CompositionRoot graph(Backends::simulated());
    graph.build();
    SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
    EXPECT_FALSE(AlertPresenter::current().present(QStringLiteral("t"), QStringLiteral("m"), {}));
    {
        auto session = WindowSession::start();
        ASSERT_NE(session, nullptr);
        ASSERT_NE(session->window(), nullptr);
        EXPECT_TRUE(session->window()->isVisible());
        EXPECT_EQ(session->window()->windowTitle(), QStringLiteral("Voltaro"));
        EXPECT_EQ(session->window()->minimumSize(), QSize(480, 300));
        EXPECT_EQ(session->window()->maximumSize(), QSize(1920, 1200));
        ASSERT_NE(session->tray(), nullptr); // offscreen has no tray to show it in; nothing else changes
        EXPECT_TRUE(
            AlertPresenter::current().present(QStringLiteral("Battery is hot"), QStringLiteral("<b>m</b>"), {}));
        auto* box = session->window()->findChild<QMessageBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        box->close();
    }
    EXPECT_FALSE(AlertPresenter::current().present(QStringLiteral("t"), QStringLiteral("m"), {}));
    graph.teardown();
}

TEST_F(WindowSessionAppTest, TheApplicationIsInTheBackgroundExactlyWhileTheWindowIsHidden)
{
    CompositionRoot graph(Backends::simulated());
    graph.build();
    SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
    int wentToBackground = 0;
    auto observer = NotificationCenter::shared().addObserver(
        AppStateService::didEnterBackgroundNotification, [&](const Notification&) { ++wentToBackground; });
    {
        auto session = WindowSession::start(false);
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(AppStateService::shared().applicationState(), ApplicationState::background);
        ShellHooks hooks;
        session->installHooks(hooks);
        hooks.showWindow(); // as the launch or a second start does
        EXPECT_NE(AppStateService::shared().applicationState(), ApplicationState::background);
        session->window()->close(); // closing hides; the application keeps running
        EXPECT_EQ(AppStateService::shared().applicationState(), ApplicationState::background);
        EXPECT_EQ(wentToBackground, 1);
    }
    graph.teardown();
}
