#include "common/notification_names.h"
#include "common/settings_store.h"
#include "ota/firmware_update_badge.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "shell_fixture.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/unified_button.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/footer_navigation.h"
#include "ui/shell/main_tab_model.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/shell_state.h"
#include "ui/shell/tab_pages.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace voltaro;

TEST(NavItemsTest, StepsThroughTheBarOrderAndWraps)
{
    EXPECT_EQ(tabOrder(), (std::vector<int> {0, 1, 2, 4, 3, 5}));
    struct Case {
        int tag;
        std::vector<int> order;
        int next, previous;
    };
    const Case cases[] = {
        {4, tabOrder(), 3, 2}, {3, tabOrder(), 5, 4}, {0, tabOrder(), 1, 5}, {5, tabOrder(), 0, 3},
        {9, tabOrder(), 9, 9}, // not in the list
        {2, {2}, 2, 2}, // fewer than two tags
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nextTab(c.tag, c.order), c.next) << c.tag;
        EXPECT_EQ(previousTab(c.tag, c.order), c.previous) << c.tag;
    }
    EXPECT_EQ(footerNavItems()[1].iconName(true), QStringLiteral("tab_glyph_control_selected"));
}

class MainTabModelTest : public test::ShellTest { };

TEST_F(MainTabModelTest, SwipesNeedAClearlyHorizontalMoveAndNeverLeaveControl)
{
    MainTabModel model;
    struct Case {
        int from;
        double w, h;
        int to;
    };
    const Case cases[] = {
        {0, -61, 30, 1}, // next
        {0, -61, 31, 0}, // 61 is not more than 2 x 31
        {0, -60, 0, 0}, // 60 is not more than 60
        {4, -100, 0, 3}, // Schedule -> Settings
        {4, 100, 0, 2}, // Schedule -> HW Mode
        {5, -100, 0, 0}, // Help -> Scan
        {0, 100, 0, 5}, // Scan -> Help
        {1, -300, 0, 1}, // not on Control
        {9, -100, 0, 9}, // an unknown tag stays
    };
    for (const auto& c : cases) {
        model.selectedTab.set(c.from);
        model.handleSwipeEnded(c.w, c.h);
        EXPECT_EQ(model.selectedTab.get(), c.to) << c.from << " " << c.w << "," << c.h;
    }
    // The keyboard steps on every tab, Control included.
    model.selectedTab.set(1);
    model.showNextTab();
    EXPECT_EQ(model.selectedTab.get(), 2);
    model.showPreviousTab();
    model.showPreviousTab();
    EXPECT_EQ(model.selectedTab.get(), 0);
}

TEST_F(MainTabModelTest, SwitchTabBarIndexTakesIntegersOnly)
{
    MainTabModel model;
    auto& center = NotificationCenter::shared();
    center.post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 4}});
    EXPECT_EQ(model.selectedTab.get(), 4);
    EXPECT_FALSE(model.showsPromotionSlot());
    console.clear();
    center.post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, QStringLiteral("2")}});
    center.post(Notifications::switchTabBarIndex);
    EXPECT_EQ(model.selectedTab.get(), 4);
    EXPECT_TRUE(console.lines().isEmpty());
    center.post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 9}});
    EXPECT_EQ(model.selectedTab.get(), 9); // no range check; the view shows the scanner
}

TEST_F(MainTabModelTest, AppearingKeepsSettingsNotYetSavedAndRefreshesLater)
{
    auto& store = SettingsStore::shared();
    // Nothing loaded yet: the bootstrap loads (one default record when nothing is stored).
    MainTabModel model;
    model.appear();
    ASSERT_EQ(store.settings().size(), 1u);
    advance(0.1);

    // A change in memory not saved yet survives the next appearance.
    store.modify(0, [](SettingsStruct& s) { s.chargeLimit = 67; });
    test::NotificationRecorder refreshes(Notifications::settingsStateNeedsRefresh);
    model.appear();
    EXPECT_EQ(store.settings().at(0).chargeLimit, 67);
    EXPECT_EQ(refreshes.posts.size(), 0u);
    advance(0.1);
    EXPECT_EQ(refreshes.posts.size(), 1u);
    EXPECT_TRUE(console.lines().contains(QStringLiteral("VoltaroMainView: Current device scheduler enabled: true")));
}

TEST_F(MainTabModelTest, TrayPlacesAreTakenOnce)
{
    int firmwareOpened = 0;
    MainTabModel model(MainTabModel::Hooks {[&] { ++firmwareOpened; }, {}});
    auto& shell = ShellState::shared();
    shell.requestMenuDestination(MenuDestination::scheduler);
    NotificationCenter::shared().post(Notifications::menuDestinationRequested);
    EXPECT_EQ(model.selectedTab.get(), 4);

    shell.requestMenuDestination(MenuDestination::firmware);
    model.appear();
    EXPECT_EQ(firmwareOpened, 1);
    EXPECT_EQ(model.selectedTab.get(), 4); // the firmware screen leaves the tab alone
    model.appear();
    EXPECT_EQ(firmwareOpened, 1);

    shell.requestMenuDestination(MenuDestination::fleet);
    model.applyMenuDestination();
    EXPECT_TRUE(model.fleet.get().showFleetDashboard);
    EXPECT_TRUE(shell.menuDestinationWasRequested());
}

class MainTabViewTest : public test::ShellTest { };

TEST_F(MainTabViewTest, TheBarAndTheKeyboardChangeTheScreen)
{
    MainTabView view(nullptr);
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    EXPECT_EQ(view.currentPage()->accessibleName(), QStringLiteral("Discover"));
    QTest::mouseClick(view.tabBar()->button(3), Qt::LeftButton);
    EXPECT_EQ(view.model().selectedTab.get(), 3);
    EXPECT_EQ(view.currentPage()->accessibleName(), QStringLiteral("Settings"));
    EXPECT_TRUE(view.tabBar()->button(3)->isSelected());
    EXPECT_FALSE(view.tabBar()->button(0)->isSelected());
    // A screen reader hears page tabs in a tab list, the selected one by its state.
    for (const int tag : {0, 3}) {
        QAccessibleInterface* tab = QAccessible::queryAccessibleInterface(view.tabBar()->button(tag));
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        EXPECT_EQ(tab->parent()->role(), QAccessible::PageTabList);
        EXPECT_TRUE(tab->state().selectable);
        EXPECT_EQ(tab->state().selected, tag == 3) << tag;
        EXPECT_EQ(tab->text(QAccessible::Description), QString()) << tag;
    }

    // A tab chosen from the keyboard takes the focus into its screen, off the tab bar (screens
    // with a control, as the real ones have).
    for (const int tag : {3, 5})
        TabPages::registerScreen(tag, [tag](QWidget* parent) {
            QWidget* page = TabPages::placeholder(tag, parent);
            page->layout()->addWidget(new QPushButton(QStringLiteral("A control"), page));
            return page;
        });
    const auto focusInPage = [&] {
        runPending();
        QWidget* focus = QApplication::focusWidget();
        return focus && view.currentPage()->isAncestorOf(focus);
    };
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(view.model().selectedTab.get(), 5);
    EXPECT_TRUE(focusInPage()) << "Ctrl+Tab";
    view.tabBar()->button(5)->setFocus();
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.model().selectedTab.get(), 3);
    EXPECT_TRUE(focusInPage()) << "Ctrl+Shift+Tab";
    QTest::keyClick(&view, Qt::Key_F1);
    EXPECT_EQ(view.model().selectedTab.get(), TabTag::help);
    EXPECT_TRUE(focusInPage()) << "F1";
    view.focusSelectedTab();
    EXPECT_EQ(QApplication::focusWidget(), view.tabBar()->button(TabTag::help));

    NotificationCenter::shared().post(Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, 9}});
    EXPECT_EQ(view.currentPage()->accessibleName(), QStringLiteral("Discover"));
    for (const auto& item : footerNavItems())
        EXPECT_FALSE(view.tabBar()->button(item.tag)->isSelected());

    // A waiting firmware release marks Settings only, selected or not.
    FirmwareUpdateBadge::shared().pendingVersion.set(42);
    for (const auto& item : footerNavItems())
        EXPECT_EQ(view.tabBar()->button(item.tag)->showsDot(), item.tag == TabTag::settings) << item.tag;
    QWidget* dot = view.tabBar()->button(TabTag::settings)->dot();
    EXPECT_TRUE(dot->isVisibleTo(view.tabBar()));
    EXPECT_EQ(dot->accessibleName(), QStringLiteral("Update for your Voltaro"));
    FirmwareUpdateBadge::shared().pendingVersion.set(std::nullopt);
    EXPECT_FALSE(view.tabBar()->button(TabTag::settings)->showsDot());
    EXPECT_FALSE(dot->isVisibleTo(view.tabBar()));
}

TEST_F(MainTabViewTest, ATabChosenFromTheKeyboardNeverFocusesADestructiveControlFirst)
{
    // Scan while connected starts with "Disconnect"; Schedule, while it loads, with a day's delete
    // button ahead of its disabled switch. Where nothing else takes the focus it stays on the tab.
    TabPages::registerScreen(TabTag::scan, [](QWidget* parent) {
        QWidget* page = TabPages::placeholder(TabTag::scan, parent);
        page->layout()->addWidget(new UnifiedButton(QStringLiteral("Disconnect"), QString(), QColor(),
            UnifiedButton::Style::destructive, UnifiedButton::Size::large, page));
        auto* loading = new QPushButton(QStringLiteral("Enable"), page);
        loading->setEnabled(false);
        page->layout()->addWidget(loading);
        auto* trash = new QPushButton(QStringLiteral("Delete Sunday Schedules"), page);
        KeyboardActions::markDestructive(trash);
        page->layout()->addWidget(trash);
        auto* add = new QPushButton(QStringLiteral("Add Schedule"), page);
        add->setObjectName(QStringLiteral("add"));
        page->layout()->addWidget(add);
        return page;
    });
    TabPages::registerScreen(TabTag::control, [](QWidget* parent) {
        QWidget* page = TabPages::placeholder(TabTag::control, parent);
        page->layout()->addWidget(new UnifiedButton(QStringLiteral("Reset"), QString(), QColor(),
            UnifiedButton::Style::destructive, UnifiedButton::Size::large, page));
        return page;
    });
    MainTabView view(nullptr);
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    view.model().selectTab(TabTag::help);
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    runPending();
    ASSERT_EQ(view.model().selectedTab.get(), TabTag::scan);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("add"));
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    runPending();
    ASSERT_EQ(view.model().selectedTab.get(), TabTag::control);
    EXPECT_EQ(QApplication::focusWidget(), view.tabBar()->button(TabTag::control));
    for (const int tag : {TabTag::scan, TabTag::control})
        TabPages::registerScreen(tag, [tag](QWidget* parent) { return TabPages::placeholder(tag, parent); });
}

// A screen that builds itself as the dongle answers (HW Mode's switch and modes appear above its
// tiles): a tab chosen from the keyboard starts on its first control as it stands once built,
// and the focused control stays in view when the screen grows under it.
TEST_F(MainTabViewTest, ATabStartsOnItsFirstControlOnceBuiltAndTheFocusStaysInView)
{
    struct Page {
        QPointer<QScrollArea> area;
        QPointer<QWidget> limiter, modes, more, tile, nextTile;
    };
    auto page = std::make_shared<Page>();
    TabPages::registerScreen(TabTag::hardware, [page](QWidget* parent) {
        QWidget* screen = TabPages::placeholder(TabTag::hardware, parent);
        auto* area = new QScrollArea(screen);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::NoFocus);
        auto* content = new QWidget();
        auto* column = new QVBoxLayout(content);
        const auto add = [&](QWidget* w, int height, bool shown) {
            w->setFixedHeight(height);
            w->setVisible(shown);
            column->addWidget(w);
            return w;
        };
        page->limiter = add(new QPushButton(QStringLiteral("Hardware Limiter"), content), 40, false);
        page->modes = add(new QWidget(content), 400, false);
        page->more = add(new QWidget(content), 500, false);
        page->tile = add(new QPushButton(QStringLiteral("Cutoff Threshold"), content), 140, true);
        page->nextTile = add(new QPushButton(QStringLiteral("Retry Time"), content), 140, true);
        column->addStretch(1);
        area->setWidget(content);
        static_cast<QBoxLayout*>(screen->layout())->insertWidget(1, area, 1);
        page->area = area;
        return screen;
    });
    MainTabView view(nullptr);
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            QApplication::processEvents();
            runPending();
        }
    };
    const auto inView = [&](QWidget* w) {
        const QRect viewport = page->area->viewport()->rect();
        return viewport.contains(w->mapTo(page->area->viewport(), w->rect().center()));
    };
    view.model().selectTab(TabTag::control);
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    settle();
    ASSERT_EQ(view.model().selectedTab.get(), TabTag::hardware);
    EXPECT_EQ(QApplication::focusWidget(), page->tile.data());

    // The dongle answers: the switch and the modes show above the tiles.
    page->limiter->show();
    page->modes->show();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), page->limiter.data()) << "the first control once built";
    EXPECT_TRUE(inView(page->limiter));

    // Once the person moves on, the focus is theirs: more content above moves it down, and the
    // view follows it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->nextTile.data());
    ASSERT_TRUE(inView(page->nextTile));
    page->more->show();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), page->nextTile.data());
    EXPECT_TRUE(inView(page->nextTile)) << "the focused control scrolled out of view as the screen grew";
    // And as it shrinks again.
    page->more->hide();
    page->modes->hide();
    settle();
    EXPECT_TRUE(inView(page->nextTile)) << "the focused control scrolled out of view as the screen shrank";
    TabPages::registerScreen(
        TabTag::hardware, [](QWidget* parent) { return TabPages::placeholder(TabTag::hardware, parent); });
}

// A control on a screen that changes the tab (Control's "Schedule" card, a link) leaves
// nothing focused behind it: the focus goes into the new screen as it does for Ctrl+Tab. A tab
// chosen on the tab bar keeps the focus there.
TEST_F(MainTabViewTest, ATabChangedFromAScreenPutsTheFocusInTheNewScreen)
{
    const auto withControl = [](int tag, const QString& name) {
        TabPages::registerScreen(tag, [tag, name](QWidget* parent) {
            QWidget* page = TabPages::placeholder(tag, parent);
            auto* button = new QPushButton(name, page);
            button->setObjectName(name);
            QObject::connect(button, &QPushButton::clicked, [] {
                NotificationCenter::shared().post(
                    Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, TabTag::schedule}});
            });
            page->layout()->addWidget(button);
            return page;
        });
    };
    withControl(TabTag::control, QStringLiteral("Schedule card"));
    withControl(TabTag::schedule, QStringLiteral("Add Schedule"));
    MainTabView view(nullptr);
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    const auto focusName = [&] {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
        }
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QString();
    };

    view.model().selectTab(TabTag::control);
    auto* card = view.currentPage()->findChild<QPushButton*>(QStringLiteral("Schedule card"));
    ASSERT_NE(card, nullptr);
    card->setFocus(Qt::TabFocusReason);
    QTest::keyClick(card, Qt::Key_Space);
    ASSERT_EQ(view.model().selectedTab.get(), TabTag::schedule);
    EXPECT_EQ(focusName(), QStringLiteral("Add Schedule")) << "a card that changes the tab";

    // Chosen on the tab bar, by a click or by Space on a page tab: the person stays on the bar.
    QTest::mouseClick(view.tabBar()->button(TabTag::control), Qt::LeftButton);
    ASSERT_EQ(view.model().selectedTab.get(), TabTag::control);
    focusName();
    EXPECT_EQ(QApplication::focusWidget(), view.tabBar()->button(TabTag::control));
    view.tabBar()->button(TabTag::schedule)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.tabBar()->button(TabTag::schedule), Qt::Key_Space);
    ASSERT_EQ(view.model().selectedTab.get(), TabTag::schedule);
    focusName();
    EXPECT_EQ(QApplication::focusWidget(), view.tabBar()->button(TabTag::schedule));

    for (const int tag : {TabTag::control, TabTag::schedule})
        TabPages::registerScreen(tag, [tag](QWidget* parent) { return TabPages::placeholder(tag, parent); });
}

// A tab switched by the program (the connection moving the window to Control, the window coming
// back): the focus goes to the chosen tab, ring drawn, where Space changes nothing, wherever it
// was before and however the new screen builds itself; never to the screen's first control
// (Control's is the limit's step button, which a Space would press).
TEST_F(MainTabViewTest, ATabSwitchedByTheProgramPutsTheFocusOnTheChosenTab)
{
    auto lowered = std::make_shared<int>(0);
    auto later = std::make_shared<QPointer<QWidget>>(); // a control the screen adds once built
    TabPages::registerScreen(TabTag::control, [lowered, later](QWidget* parent) {
        QWidget* page = TabPages::placeholder(TabTag::control, parent);
        auto* minus = new QPushButton(QStringLiteral("Lower charge limit"), page);
        QObject::connect(minus, &QPushButton::clicked, [lowered] { ++*lowered; });
        page->layout()->addWidget(minus);
        auto* more = new QPushButton(QStringLiteral("Raise charge limit"), page);
        more->hide();
        page->layout()->addWidget(more);
        *later = more;
        return page;
    });
    TabPages::registerScreen(TabTag::scan, [](QWidget* parent) {
        QWidget* page = TabPages::placeholder(TabTag::scan, parent);
        auto* button = new QPushButton(QStringLiteral("Start Scanning"), page);
        button->setObjectName(QStringLiteral("start"));
        page->layout()->addWidget(button);
        return page;
    });
    struct Case {
        const char* where; // the focus before the switch
        std::function<void(MainTabView&)> place;
    };
    const Case cases[] = {
        {"on the tab of the first launch", [](MainTabView& v) { v.focusSelectedTab(); }},
        {"in the screen",
            [](MainTabView& v) {
                v.currentPage()->findChild<QPushButton*>(QStringLiteral("start"))->setFocus(Qt::TabFocusReason);
            }},
        {"just taken into the screen by Ctrl+Tab",
            [](MainTabView& v) {
                v.model().selectTab(TabTag::help);
                QTest::keyClick(&v, Qt::Key_Tab, Qt::ControlModifier);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        *lowered = 0;
        MainTabView view(nullptr);
        view.resize(900, 600);
        view.show();
        QApplication::setActiveWindow(&view);
        c.place(view);
        ASSERT_EQ(view.model().selectedTab.get(), TabTag::scan);
        // Out of any key or click, as the connection's timer moves the window.
        (void)MainQueue::after(1.0, [] {
            NotificationCenter::shared().post(
                Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, TabTag::control}});
        });
        advance(1.0);
        ASSERT_EQ(view.model().selectedTab.get(), TabTag::control);
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
        }
        (*later)->show(); // the screen goes on building
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            runPending();
        }
        FooterNavButton* tab = view.tabBar()->button(TabTag::control);
        EXPECT_EQ(QApplication::focusWidget(), tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(*lowered, 0) << "a Space after the switch lowered the limit";
        EXPECT_EQ(view.model().selectedTab.get(), TabTag::control);
    }

    // Hidden (closed to the tray) when the switch comes: the tab has the focus once it shows.
    MainTabView view(nullptr);
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    view.currentPage()->findChild<QPushButton*>(QStringLiteral("start"))->setFocus(Qt::TabFocusReason);
    view.hide();
    NotificationCenter::shared().post(
        Notifications::switchTabBarIndex, UserInfo {{NotificationKeys::index, TabTag::control}});
    runPending();
    view.show();
    QApplication::setActiveWindow(&view);
    runPending();
    EXPECT_EQ(QApplication::focusWidget(), view.tabBar()->button(TabTag::control)) << "shown again";

    for (const int tag : {TabTag::control, TabTag::scan})
        TabPages::registerScreen(tag, [tag](QWidget* parent) { return TabPages::placeholder(tag, parent); });
}

// The arrows move between the page tabs and never out of the bar: past the last tab they would
// reach the charge limit slider, where the next arrow changes the limit.
TEST_F(MainTabViewTest, ArrowsStayInTheTabBar)
{
    QPointer<QSlider> limit;
    TabPages::registerScreen(TabTag::scan, [&limit](QWidget* parent) {
        QWidget* page = TabPages::placeholder(TabTag::scan, parent);
        limit = new QSlider(Qt::Horizontal, page);
        limit->setRange(0, 100);
        limit->setValue(82);
        page->layout()->addWidget(limit);
        return page;
    });
    MainTabView view(nullptr);
    view.resize(900, 600);
    view.show();
    QApplication::setActiveWindow(&view);
    const std::vector<int> bar = tabOrder(); // as the buttons stand, left to right
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    const Case cases[] = {
        {bar.back(), Qt::Key_Right, bar.front()},
        {bar.front(), Qt::Key_Left, bar.back()},
        {bar[1], Qt::Key_Right, bar[2]},
        {bar[2], Qt::Key_Left, bar[1]},
        {bar.back(), Qt::Key_Down, bar.back()},
        {bar.front(), Qt::Key_Up, bar.front()},
        {bar[2], Qt::Key_Home, bar.front()},
        {bar[2], Qt::Key_End, bar.back()},
    };
    for (const auto& c : cases) {
        view.tabBar()->button(c.from)->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(QApplication::focusWidget(), view.tabBar()->button(c.to)) << c.from << " key " << c.key;
    }
    // Three more Rights from the last tab stay in the bar too, and choose nothing.
    view.tabBar()->button(bar.back())->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_TRUE(view.tabBar()->isAncestorOf(QApplication::focusWidget()));
    EXPECT_EQ(view.model().selectedTab.get(), TabTag::scan);
    ASSERT_TRUE(limit);
    EXPECT_EQ(limit->value(), 82);
    TabPages::registerScreen(TabTag::scan, [](QWidget* parent) { return TabPages::placeholder(TabTag::scan, parent); });
}

// Over the tabs (a popup of the control screen covers the tab bar too), a scope holding the
// keyboard is all a reader finds: the page tabs behind it leave the reader's tree while it holds
// the keyboard, and come back after. A toast raised over it stays.
TEST_F(MainTabViewTest, BehindAScopeOverTheTabsAReaderFindsOnlyTheScope)
{
    ScopeContainer page; // as the window holds the tabs
    (new QVBoxLayout(&page))->addWidget(new MainTabView(nullptr, {}, &page));
    page.resize(900, 600);
    page.show();
    QApplication::setActiveWindow(&page);
    const auto heard = [&] {
        QStringList names;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            if (!node || node->state().invisible)
                return;
            if (node->role() == QAccessible::PageTab || node->role() == QAccessible::Button)
                names << node->text(QAccessible::Name);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(&page));
        return names;
    };
    ASSERT_TRUE(heard().contains(QStringLiteral("Control")));
    auto* layer = new QWidget(&page);
    layer->setGeometry(page.rect());
    new QPushButton(QStringLiteral("Close"), layer);
    auto* toast = new QPushButton(QStringLiteral("Undo"), &page);
    layer->show();
    toast->show();
    toast->raise();
    FocusNavigation::holdKeyboard(layer, {});
    EXPECT_EQ(heard(), (QStringList {QStringLiteral("Close"), QStringLiteral("Undo")}));
    FocusNavigation::releaseKeyboard(layer);
    const QStringList after = heard();
    EXPECT_TRUE(after.contains(QStringLiteral("Control"))) << after.join(", ").toStdString();
    EXPECT_TRUE(after.contains(QStringLiteral("Close")));
    delete layer;
    delete toast;
}
