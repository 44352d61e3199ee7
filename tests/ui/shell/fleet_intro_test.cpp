// The root view lays the registered fleet introduction over the main view when it is due, takes it
// away on either answer, and hands "Get Started" to the main view's pairing sheet.
#include "common/app_preferences.h"
#include "platform/storage/user_defaults.h"
#include "shell_fixture.h"
#include "ui/shell/fleet_presenters.h"
#include "ui/shell/root_view.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class FleetIntroHostTest : public test::ShellTest {
protected:
    FleetIntroHostTest()
    {
        AppPreferences p;
        p.showLaunchScreen = false; // straight to the main view
        AppPreferencesManager::shared().preferences.set(p);
        // FleetPresenters is shared by the whole process, so the presenter found here is kept and
        // put back by the destructor. Otherwise later tests would call a lambda holding a dead
        // fixture.
        saved_ = FleetPresenters::shared().introSplash;
        FleetPresenters::shared().introSplash
            = [this](std::function<void()> onGetStarted, std::function<void()> onDismiss, QWidget* parent) {
                  ++built;
                  auto* splash = new QWidget(parent);
                  auto* start = new QPushButton(QStringLiteral("start"), splash);
                  start->setObjectName(QStringLiteral("start"));
                  // With the splash as context object, the connection ends when the splash is
                  // destroyed.
                  QObject::connect(start, &QPushButton::clicked, splash, std::move(onGetStarted));
                  auto* later = new QPushButton(QStringLiteral("later"), splash);
                  later->setObjectName(QStringLiteral("later"));
                  later->move(0, 40);
                  QObject::connect(later, &QPushButton::clicked, splash, std::move(onDismiss));
                  return splash;
              };
    }
    ~FleetIntroHostTest() override { FleetPresenters::shared().introSplash = saved_; }

    // Finds the splash through its start button, whose parent it is; null when no introduction has
    // been built in this root.
    QWidget* splash(RootView& root)
    {
        return root.findChild<QPushButton*>("start") ? root.findChild<QPushButton*>("start")->parentWidget() : nullptr;
    }

    int built = 0;

private:
    decltype(FleetPresenters::introSplash) saved_;
};

TEST_F(FleetIntroHostTest, ShownOverTheMainViewUntilAnswered)
{
    RootView root(nullptr, {});
    root.resize(800, 600);
    root.show();
    QWidget* shown = splash(root);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->geometry(), root.rect()) << "the whole window";
    root.resize(500, 400);
    // The cover must follow a resize of the window, not just take its size once.
    EXPECT_EQ(shown->geometry(), root.rect());

    // Turns null when the splash is deleted, which a plain pointer could not show.
    QPointer<QWidget> guard(shown);
    QTest::mouseClick(root.findChild<QPushButton*>("start"), Qt::LeftButton);
    EXPECT_FALSE(root.model().showFleetIntro.get());
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(root.mainView()->model().fleet.get().showFleetPairing) << "handed to the pairing sheet";
    // deleteLater() waits for an event loop, which the test does not run, so the deferred
    // deletions are carried out by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(FleetIntroHostTest, NotShownOnceAnsweredOrWithoutTheScreen)
{
    UserDefaults::standard().set(QStringLiteral("fleet_intro_shown"), true);
    {
        RootView root(nullptr, {});
        root.show();
        EXPECT_EQ(built, 0);
    }
    UserDefaults::standard().set(QStringLiteral("fleet_intro_shown"), false);
    {
        RootView root(nullptr, {});
        root.show();
        // The counter covers the whole fixture: still 0 after the first root, so 1 means this root
        // built it.
        ASSERT_EQ(built, 1);
        QTest::mouseClick(root.findChild<QPushButton*>("later"), Qt::LeftButton);
        EXPECT_FALSE(root.model().showFleetIntro.get());
        EXPECT_FALSE(root.mainView()->model().fleet.get().showFleetPairing);
    }
    FleetPresenters::shared().introSplash = nullptr;
    // Marks the introduction as due again, so that the empty presenter is the one reason left for
    // it not to appear.
    UserDefaults::standard().set(QStringLiteral("fleet_intro_shown"), false);
    RootView root(nullptr, {});
    root.show();
    EXPECT_EQ(root.findChild<QPushButton*>("start"), nullptr) << "nothing registered, nothing laid over";
}

} // namespace
