/*
 * Tests the welcome screen from its size arithmetic and feature cards up to the root view that
 * swaps it with the tabs. Timed steps are moved on with advance(), and screens are opened and
 * closed by notifications, keys and clicks as in use. Preferences, user defaults, registered tab
 * pages and fleet presenters are shared by the whole process. A test therefore sets them before it
 * builds a root, which picks its first layer on construction, and puts back the pages and
 * presenters it replaced.
 */
#include "common/app_preferences.h"
#include "common/notification_names.h"
#include "common/tab_switch_keys.h"
#include "platform/runtime/main_queue.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "shell_fixture.h"
#include "support/notification_recorder.h"
#include "ui/kit/icon_button.h"
#include "ui/shell/feature_card_view.h"
#include "ui/shell/feature_cards.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/focus_navigation.h"
#include "ui/shell/footer_navigation.h"
#include "ui/shell/launch_screen.h"
#include "ui/shell/launch_screen_model.h"
#include "ui/shell/main_tab_view.h"
#include "ui/shell/nav_items.h"
#include "ui/shell/root_view.h"
#include "ui/shell/root_view_model.h"
#include "ui/shell/tab_pages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace voltaro;

TEST(ResponsiveSizeTest, BandsAndMeasures)
{
    using Band = ResponsiveSize::Band;
    struct Case {
        double w, h;
        Band band;
        double S, T, hero, logo, card;
    };
    // The rows sit on the edges of the bands: 1001 wide is large even at a height of 400, while
    // 1000 is not; 850 high is still medium and 850.5 is tall; 699.5 high is small.
    const Case cases[] = {
        {1200, 800, Band::large, 28, 40, 44, 128, 336},
        {900, 800, Band::medium, 20, 28, 32, 112, 304},
        {1001, 400, Band::large, 14, 40, 44, 64, 168},
        {1000, 1100, Band::tall, 33, 32, 36, 140, 340},
        {300, 600, Band::small, 9, 15, 18, 48, 168},
        {800, 699.5, Band::small, 0.015 * 699.5, 18, 22, 0.08 * 699.5, 0.28 * 699.5},
        {800, 850, Band::medium, 21.25, 28, 32, 119, 320},
        {800, 850.5, Band::tall, 25.515, 32, 36, 127.575, 340},
    };
    for (const auto& c : cases) {
        // Height comes before width here, the reverse of the order in Case.
        const ResponsiveSize r {c.h, c.w, 0, 0};
        EXPECT_EQ(r.band(), c.band) << c.w << "x" << c.h;
        // Products such as 0.015 * 699.5 have no exact binary form, so the sizes are compared with
        // a few units of rounding allowed.
        EXPECT_DOUBLE_EQ(r.spacing(), c.S) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(r.titleFontSize(), c.T) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(r.heroFontSize(), c.hero) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(r.logoSize(), c.logo) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(r.cardHeight(), c.card) << c.w << "x" << c.h;
    }
    const ResponsiveSize narrow {600, 300, 0, 0};
    EXPECT_DOUBLE_EQ(narrow.horizontalPadding(), 20);
    EXPECT_DOUBLE_EQ(narrow.iconSize(), 75);
}

TEST(FeatureCardsTest, SevenCardsAndOnlyProductsWithAnAddressOpenOne)
{
    ASSERT_EQ(featureCards().size(), 7u);
    EXPECT_EQ(featureCards()[0].title, QStringLiteral("Advanced Charging Protection"));
    EXPECT_TRUE(featureCards()[5].viewProductURL()->endsWith(QStringLiteral("/product/voltaro-for-notebooks/")));

    // A copy, so that the edits below leave the list from featureCards() as it is.
    FeatureCard card = featureCards()[4];
    card.productURL.reset();
    EXPECT_FALSE(card.viewProductURL()); // a product without an address
    card = featureCards()[0];
    card.productURL = QStringLiteral("https://shop.voltaro.app/x/");
    EXPECT_FALSE(card.viewProductURL()); // not a product
    card = featureCards()[4];
    card.productURL = QStringLiteral("not a url at all");
    EXPECT_FALSE(card.viewProductURL());
    // Well formed, yet still refused: being a valid URL is not enough to be opened.
    card.productURL = QStringLiteral("file:///etc/passwd");
    EXPECT_FALSE(card.viewProductURL());
}

TEST(FeatureCardsTest, TheButtonOpensTheShopPageAndNothingElse)
{
    QStringList opened;
    // Replaces the opener for all card views and holds a reference to the local list, so it must
    // be replaced again before this test returns.
    FeatureCardView::setUrlOpenerForTesting([&](const QString& url) {
        opened << url;
        return true;
    });
    FeatureCardView product(featureCards()[6]);
    ASSERT_NE(product.productButton(), nullptr);
    product.show();
    QTest::mouseClick(static_cast<QAbstractButton*>(product.productButton()), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/product/voltaro-solo/")));

    FeatureCard broken = featureCards()[6];
    broken.productURL = QStringLiteral("javascript:alert(1)");
    FeatureCardView silent(broken);
    // Called directly rather than through a button, so the check on the address itself is what
    // keeps the opener from being called.
    silent.openProductURL();
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(FeatureCardView(featureCards()[0]).productButton(), nullptr);
    // The opener left behind refers to nothing local and opens nothing.
    FeatureCardView::setUrlOpenerForTesting([](const QString&) { return false; });
}

class LaunchScreenTest : public test::ShellTest { };

TEST_F(LaunchScreenTest, TheEntranceShowsCardsThenGetStartedAndPagingIsBounded)
{
    LaunchScreenModel model(false);
    model.handleSwipeEnded(-200); // before the cards are shown: nothing
    EXPECT_EQ(model.state.get().currentCardIndex, 0);
    model.startEntranceAnimation();
    // Stops just short of the 0.8 second step, then crosses it with the next 0.01. The button
    // follows 0.3 later, at 1.1 seconds in total.
    advance(0.79);
    EXPECT_FALSE(model.state.get().showCards);
    advance(0.01);
    EXPECT_TRUE(model.state.get().showCards);
    EXPECT_FALSE(model.state.get().showGetStarted);
    advance(0.3);
    EXPECT_TRUE(model.state.get().showGetStarted);

    struct Step {
        double x;
        int index;
    };
    // A swipe has to pass 50 in either direction, and exactly 50 does nothing. A negative distance
    // goes forward and a positive one back: 51 on card 0 stays at 0, -51 moves to 1, 50 stays
    // there and 51 returns to 0.
    const Step steps[] = {{51, 0}, {-50, 0}, {-51, 1}, {50, 1}, {51, 0}};
    for (const auto& s : steps) {
        model.handleSwipeEnded(s.x);
        EXPECT_EQ(model.state.get().currentCardIndex, s.index) << s.x;
    }
    // Ten steps from card 0 would reach 10; paging stops at 6, the last of the seven cards.
    for (int i = 0; i < 10; ++i)
        model.showNextCard();
    EXPECT_EQ(model.state.get().currentCardIndex, 6);
    model.handleSwipeEnded(51);
    EXPECT_EQ(model.state.get().currentCardIndex, 5);
}

TEST_F(LaunchScreenTest, ClosingEarlyLeavesNoLateChange)
{
    // Held by pointer so that it can be destroyed in the middle of the entrance, at 0.5 seconds,
    // with the cards at 0.8 and the button at 1.1 still to come.
    auto model = std::make_unique<LaunchScreenModel>(false);
    model->startEntranceAnimation();
    advance(0.5);
    model.reset();
    advance(2); // the pending steps must not touch a screen that is gone (the sanitizer would see it)
}

TEST_F(LaunchScreenTest, DontShowAgainIsStoredOnlyWhenTickedAndNotFromSettings)
{
    struct Case {
        bool fromSettings;
        bool tick;
        bool storedAfter;
    };
    // The middle value is the tick. Only the first row, ticked at a real launch, turns the screen
    // off; in the last row the tick is ignored because the screen was opened from Settings.
    const Case cases[] = {{false, true, false}, {false, false, true}, {true, true, true}};
    for (const auto& c : cases) {
        // Both the stored bytes and the value in memory are put back, or the first row's choice
        // would carry over into the next ones.
        UserDefaults::standard().removeObject(AppPreferencesManager::preferencesKey);
        AppPreferencesManager::shared().preferences.set(AppPreferences {});
        test::NotificationRecorder dismissed(Notifications::dismissLaunchScreen);
        LaunchScreenModel model(c.fromSettings);
        if (c.tick)
            model.toggleDontShowAgain();
        model.finishLaunchScreen();
        // The dismissal is posted once in each case, whatever was ticked.
        EXPECT_EQ(dismissed.posts.size(), 1u);
        EXPECT_EQ(AppPreferencesManager::shared().preferences.get().showLaunchScreen, c.storedAfter);
        const auto stored = UserDefaults::standard().dataForKey(AppPreferencesManager::preferencesKey);
        // When the choice is not to be kept, nothing at all is written, not even the default
        // preferences.
        EXPECT_EQ(stored.has_value(), !c.storedAfter);
        if (stored) {
            EXPECT_FALSE(AppPreferences::decodeOrDefault(*stored).showLaunchScreen);
        }
    }
}

TEST_F(LaunchScreenTest, TheScreenIsKeyboardReachableAndTheCloseButtonFinishesLikeGetStarted)
{
    LaunchScreen screen(false);
    screen.resize(1000, 760);
    screen.show();
    // Past the whole entrance, so the cards and the controls are there before the focus order is
    // read.
    advance(2);
    EXPECT_FALSE(screen.previousButton()->isEnabled());
    // The close button at the top is the first stop, as it is read, and has the focus: the screen
    // around it is no stop (a reader would hear a focused filler).
    const QList<QWidget*> stops = FocusNavigation::readingOrder(&screen);
    ASSERT_GE(stops.size(), 2);
    EXPECT_EQ(stops[0], screen.closeButton());
    EXPECT_FALSE(stops.contains(&screen));
    // Focus is given only within the active window, so without this hasFocus() below could not
    // become true.
    QApplication::setActiveWindow(&screen);
    EXPECT_TRUE(screen.closeButton()->hasFocus());
    // The arrows page from the focused control.
    QTest::keyClick(screen.closeButton(), Qt::Key_Right);
    EXPECT_EQ(screen.model().state.get().currentCardIndex, 1);
    EXPECT_TRUE(screen.closeButton()->hasFocus()) << "the arrow moved the focus instead";
    EXPECT_TRUE(screen.previousButton()->isEnabled());
    EXPECT_EQ(screen.currentCard()->feature().title, QStringLiteral("Overtemperature Protection"));

    ASSERT_NE(screen.dontShowAgainButton(), nullptr);
    QTest::keyClick(screen.dontShowAgainButton(), Qt::Key_Space);
    EXPECT_TRUE(screen.model().state.get().dontShowAgain);
    // Starts listening just before the click, so the one post counted comes from the close button.
    test::NotificationRecorder dismissed(Notifications::dismissLaunchScreen);
    QTest::mouseClick(screen.closeButton(), Qt::LeftButton);
    EXPECT_EQ(dismissed.posts.size(), 1u);
    EXPECT_FALSE(AppPreferencesManager::shared().preferences.get().showLaunchScreen);

    // Opened from Settings the choice has no effect, so the button for it is not made.
    LaunchScreen fromSettings(true);
    EXPECT_EQ(fromSettings.dontShowAgainButton(), nullptr);
}

// Scrolls through the whole content at three window sizes and checks that no visible label is ever
// drawn where the close button stands. The smallest size leaves the least room and so the most to
// scroll.
TEST_F(LaunchScreenTest, NoTextScrollsUnderTheCloseButton)
{
    for (const QSize size : {QSize(480, 300), QSize(700, 520), QSize(1000, 760)}) {
        LaunchScreen screen(false);
        screen.resize(size);
        screen.show();
        advance(2);
        auto* scroll = screen.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        // Viewport, labels and button are compared in the screen's coordinates. geometry() is
        // relative to the button's parent, so it fits here as long as the button is placed
        // directly in the screen.
        const QRect shown(scroll->viewport()->mapTo(&screen, QPoint(0, 0)), scroll->viewport()->size());
        const QRect button = screen.closeButton()->geometry();
        for (int at = bar->minimum(); at <= bar->maximum(); at += 5) {
            bar->setValue(at);
            for (QLabel* label : screen.findChildren<QLabel*>()) {
                if (!label->isVisibleTo(&screen) || label->text().isEmpty())
                    continue;
                // Cut to the viewport, because a label scrolled out of it keeps its geometry but
                // is not drawn. An empty rectangle intersects nothing.
                const QRect drawn = QRect(label->mapTo(&screen, QPoint(0, 0)), label->size()) & shown;
                EXPECT_FALSE(drawn.intersects(button)) << size.width() << "x" << size.height() << " scrolled " << at
                                                       << ": \"" << label->text().toStdString() << "\"";
            }
        }
    }
}

TEST_F(LaunchScreenTest, TheRootShowsTheLaunchScreenUntilDismissedAndAgainOnRequest)
{
    RootViewModel root;
    EXPECT_EQ(root.layer.get(), RootViewModel::Layer::launch);
    NotificationCenter::shared().post(Notifications::showLaunchScreen); // not observed on this layer
    NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
    EXPECT_EQ(root.layer.get(), RootViewModel::Layer::main);
    // Had the first showLaunchScreen post been taken while the launch layer was up, this would be
    // true: the flag tells a screen asked for later from the one at start.
    EXPECT_FALSE(root.launchedFromSettings());
    NotificationCenter::shared().post(Notifications::showLaunchScreen);
    EXPECT_EQ(root.layer.get(), RootViewModel::Layer::launch);
    EXPECT_TRUE(root.launchedFromSettings());
    NotificationCenter::shared().post(Notifications::dismissLaunchScreen);
    EXPECT_EQ(root.layer.get(), RootViewModel::Layer::main);

    // A stored "don't show" starts on the main view at once.
    AppPreferences p;
    p.showLaunchScreen = false;
    AppPreferencesManager::shared().preferences.set(p);
    // A second model is needed, since the preference decides the layer when the model is built.
    RootViewModel later;
    EXPECT_EQ(later.layer.get(), RootViewModel::Layer::main);
}

TEST_F(LaunchScreenTest, OpenedFromATabItClosesBackOntoThatTab)
{
    AppPreferences p;
    p.showLaunchScreen = false;
    AppPreferencesManager::shared().preferences.set(p);
    RootView root(nullptr, {});
    root.resize(900, 700);
    root.show();
    ASSERT_TRUE(root.mainView());
    // A tab other than the first, so that returning to it cannot be mistaken for a fresh start on
    // Scan.
    root.mainView()->model().selectedTab.set(TabTag::settings);
    // "Browse Products & Features", then Escape.
    NotificationCenter::shared().post(Notifications::showLaunchScreen);
    ASSERT_TRUE(root.launchScreen());
    QTest::keyClick(root.launchScreen(), Qt::Key_Escape);
    ASSERT_TRUE(root.mainView());
    EXPECT_EQ(root.mainView()->model().selectedTab.get(), TabTag::settings);

    // Shown at the first launch, it closes onto the first tab.
    p.showLaunchScreen = true;
    AppPreferencesManager::shared().preferences.set(p);
    RootView fresh(nullptr, {});
    fresh.show();
    ASSERT_TRUE(fresh.launchScreen());
    QTest::keyClick(fresh.launchScreen(), Qt::Key_Escape);
    ASSERT_TRUE(fresh.mainView());
    // Here no tab was chosen before the screen came up, so the main view starts on Scan.
    EXPECT_EQ(fresh.mainView()->model().selectedTab.get(), TabTag::scan);
}

// "Browse Products & Features", far down Settings, opens the screen on its first control with its
// ring shown; Escape gives the focus back to that button, with Settings scrolled where it was.
TEST_F(LaunchScreenTest, OpenedFromAControlItOpensOnItsFirstControlAndGivesTheFocusBack)
{
    AppPreferences p;
    p.showLaunchScreen = false;
    AppPreferencesManager::shared().preferences.set(p);
    // The page registered for this test puts the button 2250 pixels down, far outside a window 700
    // high, with 600 more below it. Reaching the button therefore has to scroll the page.
    TabPages::registerScreen(TabTag::settings, [](QWidget* parent) {
        auto* area = new QScrollArea(parent);
        area->setWidgetResizable(true);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->addSpacing(2250);
        auto* browse = new QPushButton(QStringLiteral("Browse Products & Features"), column);
        browse->setObjectName(QStringLiteral("browse"));
        layout->addWidget(browse);
        layout->addSpacing(600);
        area->setWidget(column);
        return area;
    });
    // Its event handling is what scrolls a newly focused control into view, so it has to be in
    // place before the button gets the focus.
    FocusNavigation::install();
    RootView root(nullptr, {});
    root.resize(900, 700);
    root.show();
    QApplication::setActiveWindow(&root);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    root.mainView()->model().selectedTab.set(TabTag::settings);
    runPending();
    // Goes null if the page is destroyed, which is how a rebuilt Settings page is told from one
    // that was kept.
    QPointer<QWidget> browse = root.mainView()->findChild<QWidget*>(QStringLiteral("browse"));
    ASSERT_TRUE(browse);
    browse->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QScrollBar* bar = root.mainView()->findChild<QScrollArea*>()->verticalScrollBar();
    const int scrolled = bar->value();
    // Without a real scroll position the comparison at the end would hold as 0 equal to 0.
    ASSERT_GT(scrolled, 1000);

    // The Tab focus above may have set this attribute already. Clearing it makes the later check
    // show that opening the screen turns the ring on.
    root.setAttribute(Qt::WA_KeyboardFocusChange, false);
    NotificationCenter::shared().post(Notifications::showLaunchScreen);
    ASSERT_TRUE(root.launchScreen());
    advance(2);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), root.launchScreen()->closeButton());
    EXPECT_TRUE(root.testAttribute(Qt::WA_KeyboardFocusChange)) << "the first focus shows no ring";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    runPending();
    QApplication::processEvents();
    ASSERT_TRUE(root.mainView());
    EXPECT_EQ(root.mainView()->model().selectedTab.get(), TabTag::settings);
    // Has to come before the scroll bar is read: bar is a plain pointer into the same page and
    // would dangle if the page had been rebuilt.
    ASSERT_TRUE(browse) << "Settings was built anew";
    EXPECT_TRUE(browse->hasFocus());
    EXPECT_EQ(bar->value(), scrolled);
    // The registry outlives the test, so the tall page is replaced by the placeholder again.
    TabPages::registerScreen(
        TabTag::settings, [](QWidget* parent) { return TabPages::placeholder(TabTag::settings, parent); });
}

// A first launch read slowly: the dongle connects while the welcome screen or the fleet
// introduction is up, and the window opens on the Control tab once they are closed, the focus on
// that tab, where a Space changes nothing, as after any switch made on connecting.
TEST_F(LaunchScreenTest, AConnectionMadeBehindTheFirstLaunchCoversOpensTheControlTab)
{
    // Shared ownership, because the counter is captured by the registered page maker and by each
    // button's handler, which may outlive this scope.
    auto lowered = std::make_shared<int>(0);
    // Adds a button that counts its presses to the Control page, so a Space that lands in the page
    // instead of on the tab shows up in the count.
    TabPages::registerScreen(TabTag::control, [lowered](QWidget* parent) {
        QWidget* page = TabPages::placeholder(TabTag::control, parent);
        auto* minus = new QPushButton(QStringLiteral("Lower charge limit"), page);
        QObject::connect(minus, &QPushButton::clicked, [lowered] { ++*lowered; });
        page->layout()->addWidget(minus);
        return page;
    });
    const auto savedIntro = FleetPresenters::shared().introSplash;
    // Only the dismissing answer is wired up; the callback for starting the pairing is left
    // unused.
    FleetPresenters::shared().introSplash
        = [](std::function<void()>, std::function<void()> onDismiss, QWidget* parent) {
              auto* splash = new QWidget(parent);
              splash->setObjectName(QStringLiteral("intro"));
              auto* later = new QPushButton(QStringLiteral("Maybe Later"), splash);
              QObject::connect(later, &QPushButton::clicked, splash, std::move(onDismiss));
              return splash;
          };
    FocusNavigation::install();
    struct Case {
        const char* covers;
        bool welcome, intro;
    };
    const Case cases[] = {
        {"the welcome screen", true, false},
        {"the fleet introduction", false, true},
        {"the welcome screen, then the fleet introduction", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.covers);
        *lowered = 0;
        AppPreferences p;
        p.showLaunchScreen = c.welcome;
        AppPreferencesManager::shared().preferences.set(p);
        // The flag records that the introduction has been shown, so it is the opposite of wanting
        // it in this case.
        UserDefaults::standard().set(QStringLiteral("fleet_intro_shown"), !c.intro);
        RootView root(nullptr, {});
        root.resize(900, 700);
        root.show();
        QApplication::setActiveWindow(&root);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        ASSERT_EQ(root.launchScreen() != nullptr, c.welcome);
        // As the connection moves the window a second after the engine starts: from Scan only.
        (void)MainQueue::after(1.0, [] {
            UserInfo info;
            info.set(NotificationKeys::index, std::int64_t {TabTag::control});
            // Limits the switch to a window that is still on Scan, so a tab the user picked in the
            // meantime would be kept.
            info.set(NotificationKeys::onlyFromTab, std::int64_t {TabTag::scan});
            NotificationCenter::shared().post(Notifications::switchTabBarIndex, info);
        });
        // Runs far beyond the 1.0 second delay, so the switch is posted while the covers are still
        // up.
        advance(15);
        // The covers are closed in the order they lie: the welcome screen first, as the
        // introduction is looked for over the main view that follows it.
        if (c.welcome) {
            QTest::keyClick(root.launchScreen(), Qt::Key_Escape);
            runPending();
            QApplication::processEvents();
        }
        if (c.intro) {
            auto* intro = root.findChild<QWidget*>(QStringLiteral("intro"));
            ASSERT_TRUE(intro && intro->isVisible());
            QTest::mouseClick(intro->findChild<QPushButton*>(), Qt::LeftButton);
            runPending();
            QApplication::processEvents();
        }
        ASSERT_TRUE(root.mainView());
        EXPECT_EQ(root.mainView()->model().selectedTab.get(), TabTag::control);
        FooterNavButton* tab = root.mainView()->tabBar()->button(TabTag::control);
        // The focus belongs on the tab button and not on the page's first control, where the next
        // Space would press "Lower charge limit".
        EXPECT_EQ(QApplication::focusWidget(), tab);
        // On the tab button a Space selects the tab that is already selected, so neither the
        // counter nor the tab may change.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        EXPECT_EQ(*lowered, 0) << "a Space after the covers lowered the limit";
        EXPECT_EQ(root.mainView()->model().selectedTab.get(), TabTag::control);
    }
    // Both replacements are process-wide and are undone once all three cases have run.
    FleetPresenters::shared().introSplash = savedIntro;
    TabPages::registerScreen(
        TabTag::control, [](QWidget* parent) { return TabPages::placeholder(TabTag::control, parent); });
}
