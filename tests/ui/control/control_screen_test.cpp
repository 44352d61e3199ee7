// The control screen offscreen: keyboard and pointer on the slider and the quick row, the layout
// choice, the hidden debug sequence, section visibility through registered cards and the
// keyboard reorder; and end to end on the simulated dongle.
#include "ui/control/control_screen.h"

#include "app/composition_root.h"
#include "app/simulation_rig.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "fake_control_environment.h"
#include "platform/storage/secret_store.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "ui/control/control_parts.h"
#include "ui/control/control_section_row.h"
#include "ui/control/model/control_view_model.h"
#include "ui/control/slider/charge_limit_slider.h"
#include "ui/control/slider/quick_controls_section.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"
#include "ui/shell/focus_navigation.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// A card that records what the screen hands it.
class RecordingCard : public ControlCard {
public:
    using ControlCard::ControlCard;
    void setInputs(const QVariantMap& inputs) override { last = inputs; }
    QSize sizeHint() const override { return {200, 60}; }
    QVariantMap last;
};

void registerRecordingCards()
{
    for (const char* name : {"HardwareModeWarning", "SchedulerNotificationView", "ChargingStatusView",
             "CompactStatusCardsSection", "AllowedChargeDropSection", "DidYouKnowCard"})
        ControlParts::registerCard(QString::fromLatin1(name),
            [](ControlScreenState&, QWidget* parent) -> ControlCard* { return new RecordingCard(parent); });
}

class ControlScreenTest : public test::VirtualTimeTest {
protected:
    ControlScreenTest()
    {
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        SettingsStruct record;
        record.chargeLimit = 80;
        SettingsStore::shared().setSettings({record});
        context_.context().set<ControlViewModel>(std::make_shared<ControlViewModel>(env));
        registerRecordingCards();
        screen = std::make_unique<ControlScreen>(nullptr, [] { return 0.5; });
        screen->resize(430, 900);
        screen->show();
        runPending();
    }
    ~ControlScreenTest() override
    {
        screen.reset();
        runPending();
    }
    ControlViewModel& vm() { return ControlViewModel::shared(); }
    std::int64_t stored() const { return SettingsStore::shared().settings().at(0).chargeLimit; }
    bool rendered(SectionType type) { return screen->sectionOrder().rendered.count(type) != 0; }

    std::shared_ptr<test::FakeControlEnvironment> env = std::make_shared<test::FakeControlEnvironment>();
    std::unique_ptr<ControlScreen> screen;
    test::NotificationRecorder limitSet {Notifications::manualChargeLimitSet};
};

TEST_F(ControlScreenTest, TheSliderTakesKeysAndSpeaksAsASlider)
{
    ChargeLimitSlider* slider = screen->slider();
    slider->setFocus();
    const struct {
        Qt::Key key;
        std::int64_t expected;
    } keys[] = {{Qt::Key_Right, 81}, {Qt::Key_Down, 80}, {Qt::Key_PageDown, 70}, {Qt::Key_End, 100}, {Qt::Key_Home, 0},
        {Qt::Key_Up, 1}};
    for (const auto& k : keys) {
        QTest::keyClick(slider, k.key);
        EXPECT_EQ(stored(), k.expected) << k.key; // each key step is one edit, committed at once
    }
    EXPECT_EQ(limitSet.posts.size(), std::size(keys));

    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(slider);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Slider);
    EXPECT_EQ(a11y->text(QAccessible::Name), "Charge limit");
    EXPECT_EQ(a11y->text(QAccessible::Value), "1%");
    ASSERT_NE(a11y->actionInterface(), nullptr);
    a11y->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(stored(), 2);
    ASSERT_NE(a11y->valueInterface(), nullptr);
    EXPECT_EQ(a11y->valueInterface()->maximumValue().toInt(), 100);
}

TEST_F(ControlScreenTest, AWheelNotchIsOneStepAndADragCommitsOnceAtRelease)
{
    ChargeLimitSlider* slider = screen->slider();
    QWheelEvent notch(QPointF(10, 10), slider->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &notch);
    EXPECT_EQ(vm().chargeLimit.get(), 81);
    advance(0.5); // a scroll commits after the pause
    EXPECT_EQ(stored(), 81);

    const int w = screen->sliderTrackSize().width();
    const int y = slider->height() / 2;
    limitSet.posts.clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.81), y));
    QTest::mouseMove(slider, QPoint(static_cast<int>(w * 0.75), y));
    QTest::mouseMove(slider, QPoint(static_cast<int>(w * 0.70), y));
    EXPECT_TRUE(limitSet.posts.empty()); // nothing while the thumb is held
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.70), y));
    advance(1);
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(stored(), 70);

    // Escape during a drag cancels it: the stored limit shows again.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.70), y));
    QTest::mouseMove(slider, QPoint(static_cast<int>(w * 0.40), y));
    QTest::keyClick(slider, Qt::Key_Escape);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.40), y));
    advance(1);
    EXPECT_EQ(vm().chargeLimit.get(), 70);
    EXPECT_EQ(limitSet.posts.size(), 1u);
}

TEST_F(ControlScreenTest, QuickButtonsStepTheLimit)
{
    QTest::mouseClick(screen->quickControls()->minusButton(), Qt::LeftButton);
    EXPECT_EQ(stored(), 79);
    screen->quickControls()->plusButton()->setFocus();
    QTest::keyClick(screen->quickControls()->plusButton(), Qt::Key_Space);
    EXPECT_EQ(stored(), 80);
    runPending();
    EXPECT_EQ(screen->quickControls()->limitText(), "80%");
}

TEST_F(ControlScreenTest, ALiveSchemeSwitchRepaintsTheQuickRowInTheNewPalette)
{
    Theme::shared().setPreference(QStringLiteral("light"));
    QuickControlsSection* quick = screen->quickControls();
    EXPECT_EQ(quick->minusButton()->color(), Palette::of(ColorScheme::light).orange);
    Theme::shared().setPreference(QStringLiteral("dark"));
    const Palette& dark = Palette::of(ColorScheme::dark);
    EXPECT_EQ(quick->minusButton()->color(), dark.orange);
    EXPECT_EQ(quick->plusButton()->color(), dark.green);
    QLabel* limit = nullptr;
    for (auto* l : quick->findChildren<QLabel*>())
        if (l->text() == quick->limitText())
            limit = l;
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(limit->palette().color(QPalette::WindowText), dark.blue);
    Theme::shared().setPreference(std::nullopt);
}

TEST_F(ControlScreenTest, LayoutFollowsTheWindowShape)
{
    screen->resize(800, 800);
    EXPECT_FALSE(screen->isLandscape());
    EXPECT_TRUE(rendered(SectionType::batterySlider));
    screen->resize(801, 800);
    EXPECT_TRUE(screen->isLandscape());
    EXPECT_FALSE(rendered(SectionType::batterySlider)); // the slider column has no section rows
    EXPECT_TRUE(screen->slider()->isVisible());
    // The measures of a phone-sized window.
    screen->resize(390, 844);
    EXPECT_DOUBLE_EQ(screen->cardMaxWidth(), 360);
}

TEST_F(ControlScreenTest, TenHeaderTapsOpenTheDebugView)
{
    for (int i = 0; i < 9; ++i) {
        screen->handleHeaderTap();
        advance(10);
    }
    EXPECT_FALSE(screen->state().showDebugView.get());
    screen->handleHeaderTap();
    EXPECT_TRUE(screen->state().showDebugView.get());
    EXPECT_EQ(screen->debugTapCount(), 0);
    screen->handleHeaderTap();
    advance(10.5);
    screen->handleHeaderTap(); // a long gap starts again
    EXPECT_EQ(screen->debugTapCount(), 1);

    // From the keyboard: Ctrl+Shift+D while the screen is on view.
    screen->state().showDebugView = false;
    QApplication::setActiveWindow(screen.get());
    QTest::keyClick(screen.get(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(screen->state().showDebugView.get());
}

TEST_F(ControlScreenTest, SectionsShowByTheirRulesWithTheirInputs)
{
    EXPECT_TRUE(rendered(SectionType::statusCards));
    EXPECT_TRUE(rendered(SectionType::didYouKnow));
    EXPECT_FALSE(rendered(SectionType::voltaroCloud)); // nothing registered: left out
    EXPECT_FALSE(rendered(SectionType::chargingStatus));

    vm().chargingStatusText = "Charging";
    vm().schedulerNotice = SchedulerNotice {600, 80, false};
    vm().currentSoC = 80;
    env->hardwareMode = true;
    vm().updateHardwareModeState();
    runPending();
    EXPECT_TRUE(rendered(SectionType::chargingStatus));
    EXPECT_TRUE(rendered(SectionType::hardwareModeWarning));
    EXPECT_FALSE(rendered(SectionType::schedulerNotification)); // the level already reached the top-up
    vm().currentSoC = 79;
    runPending();
    EXPECT_TRUE(rendered(SectionType::schedulerNotification));
    auto* card = static_cast<RecordingCard*>(screen->row(SectionType::schedulerNotification)->card());
    EXPECT_EQ(card->last.value("seconds").toLongLong(), 600);
    auto* status = static_cast<RecordingCard*>(screen->row(SectionType::statusCards)->card());
    EXPECT_EQ(status->last.value("statDisplay").toString(), "-- W");
    EXPECT_TRUE(status->last.contains("screenWidth"));

    screen->state().dismissedHardwareModeWarning = true;
    runPending();
    EXPECT_FALSE(rendered(SectionType::hardwareModeWarning));

    // A card's action raises the screen's flags.
    status->act("onShowTemperaturePopup");
    EXPECT_TRUE(screen->state().showTemperaturePopup.get());
}

// A reader walking the screen meets its controls in the order Tab takes them, whatever the
// window's shapes before did to it (the pair moves in and out of the scrolled area and the slider
// column) and after a section moved.
TEST_F(ControlScreenTest, AReaderMeetsTheControlsInTheOrderTabTakesThem)
{
    vm().chargingStatusText = "Charging";
    runPending();
    const auto said = [](const QList<QWidget*>& widgets) {
        QStringList names;
        for (const QWidget* w : widgets)
            names << (w->accessibleName().isEmpty() ? w->objectName() : w->accessibleName());
        return names;
    };
    const auto heardAndTabbed = [&] {
        QCoreApplication::sendPostedEvents();
        runPending();
        QList<QWidget*> stops;
        for (QWidget* w : FocusNavigation::readingOrder(screen.get()))
            if (w->isVisible())
                stops << w;
        QList<QWidget*> heard;
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount(); ++i)
                if (QAccessibleInterface* child = node->child(i)) {
                    auto* w = qobject_cast<QWidget*>(child->object());
                    if (w && stops.contains(w) && !heard.contains(w))
                        heard << w;
                    walk(child);
                }
        };
        walk(QAccessible::queryAccessibleInterface(screen.get()));
        EXPECT_GE(heard.size(), 5) << said(stops).join(", ").toStdString();
        stops.removeIf([&](QWidget* w) { return !heard.contains(w); }); // inside a control heard whole
        return std::pair(said(heard).join(", "), said(stops).join(", "));
    };
    for (const QSize size : {QSize(430, 900), QSize(430, 380), QSize(430, 900), QSize(1366, 700), QSize(430, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        screen->resize(size);
        const auto [heard, tabbed] = heardAndTabbed();
        EXPECT_EQ(heard.toStdString(), tabbed.toStdString());
    }
    ControlSectionRow* row = screen->row(SectionType::statusCards);
    ASSERT_TRUE(row);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Up, Qt::AltModifier);
    const auto [heard, tabbed] = heardAndTabbed();
    EXPECT_EQ(heard.toStdString(), tabbed.toStdString()) << "after a move";
}

// Counts the layout passes asked for anywhere in a widget tree.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget* root)
        : root_(root)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()
            && (watched == root_ || root_->isAncestorOf(static_cast<QWidget*>(watched))))
            ++count;
        return false;
    }
    int count = 0;

private:
    QWidget* root_;
};

TEST_F(ControlScreenTest, AQuietRefreshLaysNothingOutAndAScreenBehindAnotherTabCatchesUpWhenShown)
{
    LayoutRequests layouts(screen.get());
    // A layout pass can ask for the one of its parent on the next turn: a few turns settle them.
    const auto settle = [this] {
        runPending();
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
    };
    vm().chargingStatusText = "Charging";
    settle();
    layouts.count = 0;
    // The model publishes its figures once a second, changed or not.
    for (int second = 0; second < 3; ++second) {
        vm().currentSoC = vm().currentSoC.get();
        vm().chargingStatusText = "Charging";
        settle();
    }
    EXPECT_EQ(layouts.count, 0);

    screen->hide();
    vm().schedulerNotice = SchedulerNotice {600, 80, false};
    vm().currentSoC = 79;
    settle();
    EXPECT_FALSE(rendered(SectionType::schedulerNotification));
    screen->show();
    settle();
    EXPECT_TRUE(rendered(SectionType::schedulerNotification));
    EXPECT_GT(layouts.count, 0);
}

// A movable section's context menu (the Menu key) is heard while open as the section's last child,
// named after it, with its two moves.
TEST_F(ControlScreenTest, ASectionsContextMenuIsHeardUnderItsSection)
{
    vm().chargingStatusText = "Charging";
    runPending();
    ControlSectionRow* row = screen->row(SectionType::statusCards);
    ASSERT_TRUE(row);
    bool under = false;
    QString name;
    QStringList items;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAccessibleInterface* heard = QAccessible::queryAccessibleInterface(row);
            QAccessibleInterface* last = heard->child(heard->childCount() - 1);
            under = menu && last && last->object() == menu && last->role() == QAccessible::PopupMenu
                && heard->indexOfChild(last) == heard->childCount() - 1;
            if (under) {
                name = last->text(QAccessible::Name);
                for (int i = 0; i < last->childCount(); ++i)
                    items << last->child(i)->text(QAccessible::Name);
            }
            if (menu)
                menu->close();
        },
        Qt::QueuedConnection);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), row->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(row, &event);
    EXPECT_TRUE(under) << "the menu is not under its section";
    EXPECT_EQ(name.toStdString(), "Power and connection section");
    EXPECT_EQ(items, (QStringList {"Move section earlier", "Move section later"}));
}

TEST_F(ControlScreenTest, AltArrowsMoveAFocusedSection)
{
    vm().chargingStatusText = "Charging";
    runPending();
    ControlSectionRow* row = screen->row(SectionType::statusCards);
    ASSERT_TRUE(row);
    row->setFocus();
    const auto position = [&](SectionType type) {
        const auto& order = screen->sectionOrder().order;
        return std::find(order.begin(), order.end(), type) - order.begin();
    };
    const auto cards = position(SectionType::statusCards);
    const auto status = position(SectionType::chargingStatus);
    QTest::keyClick(row, Qt::Key_Up); // without Alt: nothing
    QTest::keyClick(row, Qt::Key_Up, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(position(SectionType::statusCards), cards);
    // The built neighbour before it trades places with it; unbuilt sections keep their slots.
    QTest::keyClick(row, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(position(SectionType::statusCards), status);
    EXPECT_EQ(position(SectionType::chargingStatus), cards);
    // A held key moves it once: its repeats do nothing.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier, QString(), true);
    QApplication::sendEvent(row, &repeat);
    EXPECT_EQ(position(SectionType::statusCards), status);

    // A section whose cards take the focus is no Tab stop of its own; Alt+arrows on a focused card
    // (a button, which would take arrows as a focus hop) move its section.
    QApplication::setActiveWindow(screen.get());
    const QList<QWidget*> stops = FocusNavigation::readingOrder(screen.get());
    ControlSectionRow* quick = screen->row(SectionType::quickControls);
    ASSERT_TRUE(quick);
    QWidget* button = nullptr;
    for (QWidget* w : stops)
        if (!button && quick->isAncestorOf(w))
            button = w;
    ASSERT_TRUE(qobject_cast<QAbstractButton*>(button));
    EXPECT_FALSE(stops.contains(quick));
    button->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), button);
    const auto quickAt = position(SectionType::quickControls);
    QTest::keyClick(button, Qt::Key_Down, Qt::AltModifier);
    EXPECT_GT(position(SectionType::quickControls), quickAt);
    EXPECT_EQ(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(position(SectionType::quickControls), quickAt);

    // A screen reader hears a name and finds the two moves as actions.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(row);
    ASSERT_TRUE(spoken && spoken->actionInterface());
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("Power and connection section"));
    const QStringList actions = spoken->actionInterface()->actionNames();
    EXPECT_TRUE(actions.contains("Move section earlier") && actions.contains("Move section later"));
    spoken->actionInterface()->doAction("Move section later");
    EXPECT_EQ(position(SectionType::statusCards), cards);
    spoken->actionInterface()->doAction("Move section earlier");
    EXPECT_EQ(position(SectionType::statusCards), status);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(screen->row(SectionType::batterySlider));
    EXPECT_EQ(slider->text(QAccessible::Name), QStringLiteral("Charge limit section"));
    EXPECT_FALSE(slider->actionInterface() && slider->actionInterface()->actionNames().contains("Move section later"))
        << "the slider does not move";

    // The disappear handler's cancel restores the order from before a drag.
    const auto order = screen->sectionOrder().order;
    screen->sectionOrder().beginDrag(SectionType::statusCards);
    screen->sectionOrder().order = {};
    screen->state().hooks.cancelSectionDrag();
    EXPECT_EQ(screen->sectionOrder().order, order);
}

TEST_F(ControlScreenTest, HooksReachTheScreenAndTheModel)
{
    auto& hooks = screen->state().hooks;
    ASSERT_TRUE(hooks.loadSectionOrder && hooks.cancelSectionDrag && hooks.refreshConnectionState
        && hooks.flushPendingLimitCommit && hooks.presentToast);
    hooks.presentToast("Hello");
    runPending();
    EXPECT_TRUE(screen->state().showToast.get());
    EXPECT_EQ(screen->state().toastMessage.get(), "Hello");
}

// ---- End to end on the simulated dongle ----

class ControlScreenEndToEndTest : public test::AppWorldTest {
protected:
    std::unique_ptr<ControlScreen> screen;
};

TEST_F(ControlScreenEndToEndTest, DraggingTheSliderToSeventyCutsThePowerAtSeventy)
{
    startApplication({.startLevel = 60, .chargeLimit = 80});
    for (int i = 0; i < 300 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
        advance(1);
    ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get());
    advance(5);
    ASSERT_TRUE(rig->dongle().outputOn()) << "charging towards 80";

    test::NotificationRecorder limitSet(Notifications::manualChargeLimitSet);
    screen = std::make_unique<ControlScreen>(nullptr, [] { return 0.5; });
    screen->resize(430, 900);
    screen->show();
    runPending();
    ChargeLimitSlider* slider = screen->slider();
    const int w = screen->sliderTrackSize().width();
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(w * 0.80), y));
    for (double f = 0.79; f >= 0.70; f -= 0.01)
        QTest::mouseMove(slider, QPoint(static_cast<int>(std::round(w * f)), y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(static_cast<int>(std::round(w * 0.70)), y));
    advance(1);
    ASSERT_EQ(limitSet.posts.size(), 1u);
    EXPECT_EQ(limitSet.posts[0].get<int>("limit"), 70);
    EXPECT_EQ(SettingsStore::shared().settings().at(0).chargeLimit, 70);
    EXPECT_EQ(rig->engine()->getActiveLimit(), 70);

    double highest = 0;
    bool cut = false;
    for (int i = 0; i < 4 * 3600 && !cut; i += 5) {
        advance(5);
        highest = std::max(highest, rig->host().exactLevel());
        cut = !rig->dongle().outputOn();
    }
    ASSERT_TRUE(cut) << "the power was never cut";
    EXPECT_NEAR(rig->host().exactLevel(), 70, 1.0);
    EXPECT_LE(highest, 71.0);
    EXPECT_EQ(limitSet.posts.size(), 1u);
}

// Left held on the slider for 2 s (a key repeating 25 times a second after 660 ms, as X11's default
// autorepeat does) takes the limit from 90 to 55 in 35 steps, each a limit set. The dongle gets the
// charge deadline the limit settles on, not one write per step in a backlog that keeps it busy for
// seconds after the key is let go. Charging below every step
// (a deadline each), and above the last ones on the other model (a cut and the deadline's clear).
struct HeldKeyCase {
    const char* model;
    double level;
};

class HeldKeyOnTheLimitTest : public test::AppWorldTest, public ::testing::WithParamInterface<HeldKeyCase> {
protected:
    std::unique_ptr<ControlScreen> screen;
};

TEST_P(HeldKeyOnTheLimitTest, TheDongleGetsTheLimitItSettlesOn)
{
    const HeldKeyCase c = GetParam();
    startApplication({.startLevel = c.level, .chargeLimit = 90, .model = QString::fromLatin1(c.model)});
    for (int i = 0; i < 300 && !(rig->engine() && rig->engine()->controlEngineRunning.get()); ++i)
        advance(1);
    ASSERT_TRUE(rig->engine() && rig->engine()->controlEngineRunning.get());
    advance(30);
    screen = std::make_unique<ControlScreen>(nullptr, [] { return 0.5; });
    screen->resize(430, 900);
    screen->show();
    runPending();
    ChargeLimitSlider* slider = screen->slider();
    slider->setFocus();
    const qsizetype seen = rig->commandsReceived().size();
    for (int i = 0; i < 35; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, QString(), i > 0);
        QApplication::sendEvent(slider, &press);
        advance(i == 0 ? 0.66 : 0.04);
    }
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(slider, &release);
    ASSERT_EQ(SettingsStore::shared().settings().at(0).chargeLimit, 55);
    advance(1);
    const qsizetype settled = rig->commandsReceived().size();
    advance(20);

    const QStringList received = rig->commandsReceived().mid(seen);
    const auto deadline = [](const QString& command) { return command.startsWith(QLatin1String("AT+LDLN")); };
    QString lastDeadline;
    int deadlines = 0;
    for (qsizetype i = 0; i < received.size(); ++i) {
        const QString& command = received[i];
        if (!deadline(command))
            continue;
        ++deadlines;
        lastDeadline = command;
        // A second after the key is let go only the limit it settled on goes out (or its clear).
        if (seen + i >= settled) {
            EXPECT_TRUE(command == QLatin1String("AT+LDLN0") || command.mid(10, 3) == QLatin1String("055"))
                << "a step of the held key still written after it was let go: " << command.toStdString();
        }
    }
    EXPECT_FALSE(lastDeadline.isEmpty()) << "no deadline written";
    // The queue writes once every 0.2 s: at most one deadline a write while the key was held, and
    // the one it settled on.
    EXPECT_LE(deadlines, 2.0 / 0.2 + 2) << received.join(QLatin1Char(' ')).toStdString();
    if (c.level < 55) {
        EXPECT_EQ(lastDeadline.mid(10, 3).toStdString(), "055");
    } else {
        EXPECT_FALSE(rig->dongle().outputOn()) << "no cut at 55 % with the laptop at " << c.level << " %";
    }
}

INSTANTIATE_TEST_SUITE_P(Models, HeldKeyOnTheLimitTest,
    ::testing::Values(HeldKeyCase {"ffd6", 50}, HeldKeyCase {"ffaa", 70}), [](const auto& info) {
        return std::string(info.param.model) + "At" + std::to_string(static_cast<int>(info.param.level));
    });

} // namespace

// The battery's level changes about once a minute while the window idles: only the level written
// in the battery is drawn again, not the whole battery and the screen behind it, yet every pixel
// that changes is drawn (a wider text stands out of the level's box).
TEST_F(ControlScreenTest, ABatteryLevelChangeRedrawsOnlyTheLevelInTheBattery)
{
    auto* slider = screen->findChild<ChargeLimitSlider*>();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    const auto settle = [this] {
        runPending();
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
    };
    struct PaintedArea : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    for (const auto& [from, to] : std::vector<std::pair<int, int>> {{41, 42}, {99, 100}, {100, 9}}) {
        vm().currentSoC = from;
        settle();
        const QImage before = slider->grab().toImage();
        PaintedArea painted;
        slider->installEventFilter(&painted);
        vm().currentSoC = to;
        settle();
        slider->removeEventFilter(&painted);
        EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("Battery %1%").arg(to));
        const QImage after = slider->grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        int missed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y) && !painted.region.contains(QPoint(x, y)))
                    ++missed;
        EXPECT_EQ(missed, 0) << from << "% to " << to << "%: pixels left as they were";
        const QRect box = painted.region.boundingRect();
        EXPECT_LT(box.width() * box.height(), slider->width() * slider->height() / 4)
            << from << "% to " << to << "%: drawn again " << box.width() << "x" << box.height() << " of "
            << slider->width() << "x" << slider->height();
    }
}

// The battery follows the model at once, whatever changes it and with no tab switched: the quick
// row's "-", the stored limit changed from outside (a command, a schedule), the dongle's own
// limiter dimming it, a schedule's base window tinting it. Every pixel that changes is drawn again
// (and something does change: the zone above the limit moves).
TEST_F(ControlScreenTest, TheBatteryIsDrawnAgainForEveryChangeOfTheLimitAndItsStates)
{
    ChargeLimitSlider* slider = screen->slider();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    const auto settle = [this] {
        runPending();
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
    };
    struct PaintedArea : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                region += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    };
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"ten presses of \"-\"",
            [this] {
                for (int i = 0; i < 10; ++i)
                    QTest::mouseClick(screen->quickControls()->minusButton(), Qt::LeftButton);
            }},
        {"the stored limit set to 65 from outside",
            [] {
                SettingsStore::shared().modify(0, [](SettingsStruct& r) { r.chargeLimit = 65; });
                NotificationCenter::shared().post(Notifications::didUpdateVoltaroSettings);
            }},
        {"the limit set by the model", [this] { vm().chargeLimit = 55; }},
        {"the dongle's limiter taking over", [this] { vm().isHardwareModeForced = true; }},
        {"a schedule's base window", [this] { vm().isSchedulerInBaseEnforcementWindow = true; }},
    };
    settle();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        const QImage before = slider->grab().toImage();
        PaintedArea painted;
        slider->installEventFilter(&painted);
        change.make();
        settle();
        slider->removeEventFilter(&painted);
        const QImage after = slider->grab().toImage();
        ASSERT_EQ(before.size(), after.size());
        // What the window shows of the slider (the outer glow may stand outside its column).
        const QRegion seen = slider->visibleRegion();
        int changed = 0, missed = 0;
        for (int y = 0; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (seen.contains(QPoint(x, y)) && before.pixel(x, y) != after.pixel(x, y)) {
                    ++changed;
                    missed += painted.region.contains(QPoint(x, y)) ? 0 : 1;
                }
        EXPECT_GT(changed, 0) << "the battery looks as it did";
        EXPECT_EQ(missed, 0) << "pixels left as they were until something else draws them";
    }
    EXPECT_EQ(screen->quickControls()->limitText(), QStringLiteral("55%"));
}

// The level written in the battery reads at 4.5:1 or better against the fill behind it, whether
// the limit puts the green or the red there, light and dark.
TEST_F(ControlScreenTest, TheLevelReadsOnTheBatterysFillInBothSchemes)
{
    const auto luminance = [](QRgb rgb) {
        const auto channel = [](int v) {
            const double c = v / 255.0;
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
    };
    for (const char* scheme : {"light", "dark"}) {
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        for (const float limit : {95.0f, 5.0f}) {
            ChargeLimitSlider slider;
            slider.input().value = [limit] { return limit; };
            slider.setTrackSize({300, 190});
            const auto drawn = [&](const QString& level) {
                slider.setSocText(level);
                QImage image(slider.size(), QImage::Format_RGB32);
                image.fill(Palette::current().background);
                slider.render(&image);
                return image;
            };
            const QImage bare = drawn({});
            const QImage written = drawn(QStringLiteral("79%"));
            double best = 1;
            for (int y = 0; y < bare.height(); ++y)
                for (int x = 0; x < bare.width(); ++x) {
                    const double a = luminance(bare.pixel(x, y));
                    const double b = luminance(written.pixel(x, y));
                    best = std::max(best, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
                }
            EXPECT_GE(best, 4.5) << scheme << ", limit " << limit;
        }
    }
    Theme::shared().setPreference(std::nullopt);
}

// The battery's outline is kept from one paint to the next: a slider whose track changes size
// draws what one made at that size draws.
TEST_F(ControlScreenTest, AResizedBatteryDrawsAsOneMadeAtItsSize)
{
    ChargeLimitSlider resized;
    resized.setSocText(QStringLiteral("57%"));
    resized.setTrackSize({300, 190});
    (void)resized.grab();
    resized.setTrackSize({240, 150});
    ChargeLimitSlider fresh;
    fresh.setSocText(QStringLiteral("57%"));
    fresh.setTrackSize({240, 150});
    EXPECT_EQ(resized.grab().toImage(), fresh.grab().toImage());
}
