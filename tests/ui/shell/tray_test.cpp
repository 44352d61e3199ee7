/*
 * Checks the tray menu in two halves that meet in a snapshot map. TrayMenu turns such a map into
 * entries and passes a choice to its callbacks together with the snapshot's token. MenuBarActions
 * produces the map from the running engine and later decides whether a choice made with that token
 * still holds. The first test feeds TrayMenu hand-written maps without an application. The fixture
 * tests start the engine in the simulated world and replace the window, the slider and the updater
 * with plain members. A token is good for one choice, from the latest snapshot, on the same
 * connection.
 */
#include "ble/ble_manager.h"
#include "common/global_voltaro_state.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "shell_fixture.h"
#include "support/app_world.h"
#include "ui/shell/menu_bar_actions.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/tray_menu.h"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// The menu's items by title, submenus flattened.
std::map<QString, QAction*> items(QMenu* menu)
{
    // Keyed by title alone, so a title that occurs twice, even in different submenus, keeps just
    // the entry visited last. Lookups in the tests depend on titles being unique across the
    // flattened menu.
    std::map<QString, QAction*> found;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        // The entry that opens a submenu is stored as well as its children, so a test can look at
        // the submenu's own title and state.
        found[a->text()] = a;
        if (a->menu())
            for (auto& [title, sub] : items(a->menu()))
                found[title] = sub;
    }
    return found;
}

} // namespace

// Rebuilds one menu from three maps in turn: a limit with a token, a limit without one, and no
// limit. The token decides whether limits can be chosen, the limit which of them is checked.
TEST(TrayMenuTest, TheLimitItemsFollowTheSnapshot)
{
    std::vector<std::pair<int, QString>> chosen;
    QStringList places;
    // The callbacks are positional: the second receives a chosen limit with its token, the third
    // the id of a place. The empty ones belong to entries that this test does not trigger.
    TrayMenu tray({{}, [&](int limit, const QString& token) { chosen.emplace_back(limit, token); },
        [&](const QString& id) { places << id; }, {}, {}, {}});

    tray.rebuild({{QStringLiteral("status"), QStringLiteral("Battery 64% · Charging")}, {QStringLiteral("limit"), 80},
        {QStringLiteral("limitSnapshot"), QStringLiteral("T1")}});
    // A copy of the menu as it is now. It is taken again after each rebuild, because the old map
    // would go on listing the entries of the earlier build.
    auto menu = items(tray.menu());
    EXPECT_TRUE(menu.count(QStringLiteral("Battery 64% · Charging")));
    EXPECT_TRUE(menu.count(QStringLiteral("Charge limit 80%")));
    EXPECT_TRUE(menu.at(QStringLiteral("80%"))->isChecked());
    EXPECT_FALSE(menu.at(QStringLiteral("70%"))->isChecked());
    EXPECT_TRUE(menu.at(QStringLiteral("Charge to 100%"))->isEnabled());
    EXPECT_EQ(menu.count(QStringLiteral("Release Notes")), 0u);
    // The choice carries the token of the snapshot that the menu was built from, so picking 70%
    // here arrives as the pair 70 and "T1".
    menu.at(QStringLiteral("70%"))->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(70, QStringLiteral("T1")));
    // The callback gets the id "scheduler", not the title shown in the menu.
    menu.at(QStringLiteral("Scheduler…"))->trigger();
    EXPECT_EQ(places, QStringList {QStringLiteral("scheduler")});

    // A limit without a token: shown, checked, not choosable. No limit: the detail line.
    tray.rebuild({{QStringLiteral("status"), QStringLiteral("s")}, {QStringLiteral("limit"), 100}});
    menu = items(tray.menu());
    EXPECT_TRUE(menu.at(QStringLiteral("Charge to 100%"))->isChecked());
    EXPECT_FALSE(menu.at(QStringLiteral("Charge to 100%"))->isEnabled());
    tray.rebuild({{QStringLiteral("status"), QStringLiteral("s")},
        {QStringLiteral("detail"), QStringLiteral("Voltaro disconnected")},
        {QStringLiteral("updateAction"), QStringLiteral("Restart to Update")},
        {QStringLiteral("updateActionEnabled"), false}, {QStringLiteral("releaseNotes"), true}});
    menu = items(tray.menu());
    EXPECT_TRUE(menu.count(QStringLiteral("Voltaro disconnected")));
    // Without a limit the entry stays in the menu but is disabled and has no submenu, so there is
    // no percentage to pick.
    EXPECT_FALSE(menu.at(QStringLiteral("Set Charge Limit"))->isEnabled());
    EXPECT_EQ(menu.at(QStringLiteral("Set Charge Limit"))->menu(), nullptr);
    EXPECT_FALSE(menu.at(QStringLiteral("Pause Charging (0%)"))->isEnabled());
    EXPECT_FALSE(menu.at(QStringLiteral("Restart to Update"))->isEnabled());
    EXPECT_TRUE(menu.count(QStringLiteral("Release Notes")));
    EXPECT_TRUE(menu.count(QStringLiteral("Quit Voltaro")));
}

// Runs MenuBarActions against a real engine, while the window, slider and update sources are
// answered by the members below.
class MenuBarActionsTest : public test::AppWorldTest {
protected:
    void SetUp() override
    {
        graph();
        SettingsStore::shared().setSettings(SettingsStore::shared().readSettings());
        startApplication();
        // Waits up to 120 virtual seconds and stops as soon as the control engine runs. The engine
        // pointer can still be null during the first rounds, hence the check before it is used.
        for (int i = 0; i < 120 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
            advance(1);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use the engine without checking it again.
        ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get()) << "the engine never started";
        advance(5);
        // The lambdas read the members at the time of the call, so a test can flip a flag after
        // SetUp and the next snapshot or choice sees it.
        MenuBarActions::Sources sources;
        sources.applyMenuChargeLimit = [this](int limit) { applied.push_back(limit); };
        sources.isSliderDragging = [this] { return dragging; };
        sources.firmwareUpdateInProgress = [this] { return updating; };
        // The result tells whether there was a window to raise. On false, MenuBarActions goes on
        // to openWindow.
        sources.raiseWindow = [this] { return windowExists; };
        sources.openWindow = [this] { ++windowsOpened; };
        actions.setSources(sources);
    }
    void TearDown() override { quit(); }

    test::ConsoleCapture console;
    MenuBarActions actions;
    std::vector<int> applied;
    bool dragging = false;
    bool updating = false;
    bool windowExists = true;
    int windowsOpened = 0;
};

TEST_F(MenuBarActionsTest, ALimitTokenIsAcceptedOnceAndOnlyForTheSameLink)
{
    const auto first = actions.snapshot();
    ASSERT_TRUE(first.contains(QStringLiteral("limit")))
        << first.value(QStringLiteral("detail")).toString().toStdString();
    EXPECT_EQ(first.value(QStringLiteral("limit")).toInt(), rig->chargeLimit());
    EXPECT_TRUE(first.value(QStringLiteral("status")).toString().startsWith(QStringLiteral("Battery ")));
    EXPECT_FALSE(first.contains(QStringLiteral("updateAction")));
    const QString token1 = first.value(QStringLiteral("limitSnapshot")).toString();

    // Taking a second snapshot is enough to make token1 stale, even though token1 was not used.
    const QString token2 = actions.snapshot().value(QStringLiteral("limitSnapshot")).toString();
    actions.setChargeLimit(70, token1); // replaced by the later snapshot
    EXPECT_TRUE(applied.empty());
    actions.setChargeLimit(70, token2);
    actions.setChargeLimit(60, token2); // used up
    EXPECT_EQ(applied, std::vector<int> {70});

    // A reconnection between opening the menu and choosing: refused.
    const QString token3 = actions.snapshot().value(QStringLiteral("limitSnapshot")).toString();
    // token3 is the latest token and unused, so the changed generation is what is left to refuse
    // it.
    BLEManager::shared().connectionGeneration += 1;
    actions.setChargeLimit(90, token3);
    EXPECT_EQ(applied, std::vector<int> {70});
}

// A dragged slider, a firmware update and the manual switch each replace the limit with a detail
// line of their own.
TEST_F(MenuBarActionsTest, NoLimitIsOfferedWhileSomethingElseOwnsIt)
{
    dragging = true;
    auto snap = actions.snapshot();
    EXPECT_FALSE(snap.contains(QStringLiteral("limit")));
    EXPECT_EQ(snap.value(QStringLiteral("detail")).toString(), QStringLiteral("Charge limit edit in progress"));
    dragging = false;
    // Issued while nothing stands in the way, then offered once an update is running: having had a
    // token does not let the choice through.
    const QString token = actions.snapshot().value(QStringLiteral("limitSnapshot")).toString();
    updating = true;
    EXPECT_EQ(actions.snapshot().value(QStringLiteral("detail")).toString(), QStringLiteral("Update in progress"));
    actions.setChargeLimit(70, token);
    EXPECT_TRUE(applied.empty());
    updating = false;
    GlobalVoltaroState::shared().manualSwitchModeEnabled.set(true);
    EXPECT_EQ(actions.snapshot().value(QStringLiteral("detail")).toString(), QStringLiteral("Manual Switch is active"));
    // The flag lives in a shared object, so it is put back instead of being left set for whatever
    // runs next.
    GlobalVoltaroState::shared().manualSwitchModeEnabled.set(false);
}

// A known place is stored in ShellState in both cases. The notification count and windowsOpened
// tell whether an existing window was told of it or a new one was opened.
TEST_F(MenuBarActionsTest, PlacesAreHandedToTheWindowOrANewOne)
{
    int requested = 0;
    auto token = NotificationCenter::shared().addObserver(
        QStringLiteral("VoltaroMenuDestinationRequested"), [&](const Notification&) { ++requested; });
    actions.openDestination(QStringLiteral("settings")); // not a place
    EXPECT_EQ(requested, 0);
    EXPECT_FALSE(ShellState::shared().menuDestinationWasRequested());
    actions.openDestination(QStringLiteral("scheduler"));
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(ShellState::shared().pendingMenuDestination(), MenuDestination::scheduler);
    windowExists = false;
    // With no window to raise, nothing is posted and the count stays at 1. The place waits in
    // ShellState, where a new window can find it.
    actions.openDestination(QStringLiteral("firmware"));
    EXPECT_EQ(requested, 1);
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_EQ(ShellState::shared().pendingMenuDestination(), MenuDestination::firmware);
    // 101 and -1 lie just outside the range of a percentage and give the unavailable text instead
    // of a number.
    EXPECT_EQ(MenuBarActions::batteryText(101), QStringLiteral("Battery level unavailable"));
    EXPECT_EQ(MenuBarActions::batteryText(-1), QStringLiteral("Battery level unavailable"));
}
