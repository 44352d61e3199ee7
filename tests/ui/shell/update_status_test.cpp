// The application-update widgets: the tray's update section and the restart window follow the
// updater, and a build updated by the package manager shows neither.
#include "app/window_session.h"
#include "common/settings_store.h"
#include "shell_fixture.h"
#include "ui/shell/tray_menu.h"
#include "ui/shell/update_status_views.h"
#include "updates/app_updater.h"
#include "updates/fake_update_driver.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Top level only: a submenu contributes its own title but not its contents.
QStringList titles(QMenu* menu)
{
    QStringList result;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            result << a->text();
    return result;
}

// Gives the first top-level entry whose text matches exactly, including the ellipsis character, or
// null if there is none.
QAction* item(QMenu* menu, const QString& title)
{
    for (QAction* a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

// Builds the application graph at construction but leaves the session to open(), so that a test
// can configure the updater in between.
class UpdateStatusTest : public test::ShellWorldTest {
protected:
    UpdateStatusTest() { graph(); }
    // The session has to go while the graph still exists. Left to the member's own destruction it
    // would outlive quit(), which runs in this body.
    ~UpdateStatusTest() override
    {
        session.reset();
        quit();
    }
    void open()
    {
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
        // False starts the session with its window hidden; the tray and the restart panel work
        // without it.
        session = WindowSession::start(false);
        ASSERT_NE(session, nullptr);
        AppUpdater::shared().start();
    }
    // Rebuilds before handing the menu out, so the entries reflect the updater's state at the time
    // of the call.
    QMenu* tray()
    {
        session->tray()->menu().rebuild();
        return session->tray()->menu().menu();
    }

    std::unique_ptr<WindowSession> session;
};

// No driver is configured here, which leaves the updater unavailable. The restart window is then
// not even created.
TEST_F(UpdateStatusTest, APackageManagerBuildShowsNoUpdateControls)
{
    open();
    EXPECT_FALSE(AppUpdater::shared().isAvailable.get());
    const QStringList shown = titles(tray());
    EXPECT_FALSE(shown.contains(QStringLiteral("Check for Updates…"))) << shown.join(" | ").toStdString();
    EXPECT_EQ(session->restartPanel()->window(), nullptr);
}

TEST_F(UpdateStatusTest, TheTrayAndTheRestartWindowFollowASelfUpdatingBuild)
{
    auto driver = std::make_shared<test::FakeUpdateDriver>();
    // Configured before open(), because open() starts the updater. The running build is 105,
    // version 2.0, and the update staged below is build 106, version 2.1.
    AppUpdater::shared().configure(driver, QStringLiteral("105"), QStringLiteral("2.0"));
    open();
    ASSERT_TRUE(AppUpdater::shared().isAvailable.get());
    QAction* check = item(tray(), QStringLiteral("Check for Updates…"));
    ASSERT_NE(check, nullptr);
    check->trigger();
    EXPECT_EQ(driver->checks, 1);

    // An update staged for the restart: the tray offers it, asking for it brings the window up.
    bool installed = false;
    UpdateItem update;
    update.build = QStringLiteral("106");
    update.displayVersion = QStringLiteral("2.1");
    // The callback is what performs the installation. The updater accepts it now and holds it
    // until the user confirms, so installed stays false through both postponements below.
    ASSERT_TRUE(driver->d().willInstallOnQuit(update, [&installed] { installed = true; }));
    // Staging the update creates the window but leaves it hidden until the user asks for it from
    // the tray.
    RestartPanelWindow* window = session->restartPanel()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // This action is triggered three times below without another tray() call in between, so one
    // lookup serves them.
    QAction* install = item(tray(), QStringLiteral("Install and Restart…"));
    ASSERT_NE(install, nullptr);
    install->trigger();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Voltaro Update");
    EXPECT_TRUE(window->message()->text().startsWith("Voltaro 2.1 is ready to install."))
        << window->message()->text().toStdString();
    EXPECT_EQ(window->mainButton()->text(), "Install and Restart");

    // Closing the window postpones the restart, as "Later" (or Escape) does.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(AppUpdater::shared().statusText.get(), QStringLiteral("Automatic restart was postponed."));
    install->trigger();
    ASSERT_TRUE(window->isVisible());
    QApplication::setActiveWindow(window);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    // The driver's panel has its own visible flag, which must agree with the widget after Escape
    // closes it.
    EXPECT_FALSE(AppUpdater::shared().driver()->panel->visible);

    install->trigger();
    // Confirming runs the stored callback, moves the phase to "restarting" and hides the window.
    QTest::mouseClick(window->mainButton(), Qt::LeftButton);
    EXPECT_TRUE(installed);
    EXPECT_EQ(AppUpdater::shared().phase.get(), QStringLiteral("restarting"));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(item(tray(), QStringLiteral("Check for Updates…"))->isEnabled()) << "nothing to do while restarting";
}

} // namespace
