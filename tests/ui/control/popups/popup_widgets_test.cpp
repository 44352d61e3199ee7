/*
 * Drives the control screen's popups, notices and summary cards as real widgets, with simulated
 * mouse and key input. Input reaches a widget, which calls a callback, changes the shared screen
 * state or settings, or posts a notification, and the tests read the result there and in the
 * widget's geometry, focus and text. Popups on the layer are opened by raising a flag in the
 * state, and closing one lowers its flag again. Delays run on virtual time that the tests advance
 * themselves. Settings, theme and popup registration are reached through shared access points, so
 * the fixture sets up settings and popups anew and tests that change the theme put it back.
 */
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/storage/secret_store.h"
#include "support/notification_recorder.h"
#include "support/text_contrast.h"
#include "support/virtual_time.h"
#include "ui/control/control_parts.h"
#include "ui/control/control_screen_state.h"
#include "ui/control/fake_control_environment.h"
#include "ui/control/model/control_view_model.h"
#include "ui/control/notices/notice_cards.h"
#include "ui/control/notices/swipe_dismissible.h"
#include "ui/control/popups/capability_popup.h"
#include "ui/control/popups/control_popup_layer.h"
#include "ui/control/popups/control_popups.h"
#include "ui/control/popups/temperature_popup.h"
#include "ui/control/popups/voltage_watcher_popup.h"
#include "ui/control/summaries/summary_cards.h"
#include "ui/kit/message_views.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace voltaro::test {
namespace {

class PopupWidgetsTest : public VirtualTimeTest {
protected:
    PopupWidgetsTest()
    {
        // Secrets stay in memory, so the tests leave the system's own secret storage alone.
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        // One default record replaces whatever an earlier test left behind. Tests that read
        // settings()[0] depend on it being there.
        SettingsStore::shared().setSettings({SettingsStruct {}});
        registerControlPopups();
    }
    ConsoleCapture console;
};

// A stand-in popup of another folder: a button that closes it.
QWidget* buttonPopup(const QString& name, std::function<void()> close, QWidget* parent)
{
    // Owned by the parent, as usual in Qt. The popup is also the context of the connection, so the
    // click handler goes away with it.
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    auto* button = new QPushButton(name, w);
    QObject::connect(button, &QPushButton::clicked, w, [close] { close(); });
    return w;
}

TEST_F(PopupWidgetsTest, RaisedPopupsStackInOrderEscapeClosesTheTopAndFocusReturns)
{
    // Replaces two popups with simple ones. The temperature popup keeps its registered form, whose
    // slider takes the focus later in the test.
    for (const char* flag : {"showBluetoothPopup", "showManualSwitchDisableConfirmation"})
        ControlParts::registerPopup(QString::fromLatin1(flag),
            [name = QString::fromLatin1(flag)](ControlScreenState&, std::function<void()> close, QWidget* parent) {
                return buttonPopup(name, std::move(close), parent);
            });
    ControlScreenState state;
    QWidget screen;
    screen.resize(800, 600);
    auto* field = new QPushButton(QStringLiteral("field"), &screen);
    auto* layer = new ControlPopupLayer(state, &screen);
    screen.show();
    // Qt gives keyboard focus only inside the active window; without this the focus checks would
    // have nothing to look at.
    QApplication::setActiveWindow(&screen);
    // Focused before any popup opens, because this is where the focus has to return once the last
    // one has closed.
    field->setFocus();

    state.showManualSwitchDisableConfirmation = true;
    state.showBluetoothPopup = true; // raised later, still stacked lower
    state.showTemperaturePopup = true;
    state.showTemperaturePopup = true; // twice: one popup
    ASSERT_TRUE(layer->popup("showBluetoothPopup"));
    EXPECT_EQ(layer->topPopup()->objectName(), "showManualSwitchDisableConfirmation");
    // Qt paints later siblings above earlier ones, so the position in the child list is the
    // stacking order.
    const auto children = layer->layerWidget()->children();
    EXPECT_LT(
        children.indexOf(layer->popup("showBluetoothPopup")), children.indexOf(layer->popup("showTemperaturePopup")));
    EXPECT_LT(children.indexOf(layer->popup("showTemperaturePopup")), children.indexOf(layer->topPopup()));
    EXPECT_TRUE(layer->topPopup()->isAncestorOf(QApplication::focusWidget()));

    // The key goes to the focused widget inside the top popup, and only that popup's flag may
    // fall.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(state.showManualSwitchDisableConfirmation.get());
    EXPECT_TRUE(state.showTemperaturePopup.get());
    EXPECT_TRUE(layer->topPopup()->isAncestorOf(QApplication::focusWidget())); // the slider of the next one

    // Closes the temperature popup, which leaves the lowest one to be closed through its own
    // button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::mouseClick(layer->popup("showBluetoothPopup")->findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_FALSE(state.showBluetoothPopup.get());
    EXPECT_FALSE(layer->layerWidget()->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// A screen that owns its state, as the control screen does.
class OwningScreen : public QWidget {
    Q_OBJECT
public:
    // The list is captured by reference and used by the hook, so it must outlive the screen.
    explicit OwningScreen(QStringList& calls)
    {
        state.hooks.cancelSectionDrag = [&calls] { calls << "cancel"; };
        // The layer is a child of the screen and keeps working on the state it was given, so its
        // parent's teardown order matters.
        new ControlPopupLayer(state, this);
    }
    // A member is destroyed before the QWidget base, so this state is already gone while the base
    // hides the screen and deletes the layer.
    ControlScreenState state;
};

TEST_F(PopupWidgetsTest, DestroyingAVisibleScreenRunsNoStepOnItsGoneState)
{
    // Declared before the screen so that it still exists if a hook were to run during destruction.
    QStringList calls;
    auto screen = std::make_unique<OwningScreen>(calls);
    screen->show();
    // Leaves something open on the visible screen, so the teardown has a sheet to deal with as
    // well.
    screen->state.showDebugView = true;
    screen.reset(); // its base hides it after the state is gone
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PopupWidgetsTest, ScreenShowAndHideRunTheAppearAndDisappearStepsAndOverlaysFollowTheState)
{
    ControlScreenState state;
    QStringList calls;
    state.hooks.loadSectionOrder = [&] { calls << "load"; };
    state.hooks.flushPendingLimitCommit = [&] { calls << "flush"; };
    QWidget screen;
    screen.resize(700, 500);
    auto* layer = new ControlPopupLayer(state, &screen);
    screen.show();
    screen.hide();
    // One show and one hide run one step each, in that order.
    EXPECT_EQ(calls, QStringList({"load", "flush"}));

    // Shown again because isVisible() is false for a child of a hidden window, whatever the state
    // says.
    screen.show();
    state.errorMessage = QStringLiteral("Connection failed");
    state.toastMessage = QStringLiteral("Saved");
    // The toast needs its flag besides its message, while the error banner follows its message
    // alone.
    state.showToast = true;
    EXPECT_TRUE(layer->errorBanner()->isVisible());
    EXPECT_EQ(layer->errorBanner()->message(), "Connection failed");
    EXPECT_TRUE(layer->toast()->isVisible());
    EXPECT_GT(layer->toast()->y(), screen.height() / 2);
    // An empty message takes the banner away. The toast goes with its flag, although its message
    // is still set.
    state.errorMessage = QString();
    state.showToast = false;
    EXPECT_FALSE(layer->errorBanner()->isVisible());
    EXPECT_FALSE(layer->toast()->isVisible());
}

TEST_F(PopupWidgetsTest, DebugSheetOpensOnTheFlagAndClosingItLowersTheFlag)
{
    ControlScreenState state;
    QWidget screen;
    auto* layer = new ControlPopupLayer(state, &screen);
    screen.show();
    state.showDebugView = true;
    ASSERT_TRUE(layer->debugSheet());
    auto* done = layer->debugSheet()->findChild<QPushButton*>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text(), "Done");
    // Closing has to lower the flag in the state, otherwise raising it again below would be no
    // change and could not reopen the sheet.
    done->click();
    EXPECT_FALSE(state.showDebugView.get());
    // The values can be selected and copied.
    state.showDebugView = true;
    for (auto* value : layer->debugSheet()->findChildren<QLabel*>()) {
        if (value->accessibleName() == QLatin1String("BLE Connected")) {
            EXPECT_TRUE(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
}

TEST_F(PopupWidgetsTest, DraggingANoticeFarEnoughDismissesItAfterTheFlyOut)
{
    int dismissed = 0;
    QWidget window;
    window.resize(500, 200);
    auto* content = new QLabel(QStringLiteral("notice"));
    auto* notice = new SwipeDismissible(
        content, [&] { ++dismissed; }, &window);
    // The wrapper is 400 by 100, so the press at (200, 50) and the drags of 60 and 81 stay inside
    // it.
    notice->setGeometry(20, 20, 400, 100);
    window.show();

    // In the wrapper's coordinates, which do not move with the content.
    const QPoint start(200, 50);
    QTest::mousePress(notice, Qt::LeftButton, {}, start);
    // 60 is past the drag distance, so the content follows the pointer, but it is short of the 80
    // needed to dismiss.
    QTest::mouseMove(notice, start + QPoint(60, 0));
    EXPECT_EQ(content->x(), 60);
    EXPECT_DOUBLE_EQ(notice->tracker().opacity(), 0.7);
    QTest::mouseRelease(notice, Qt::LeftButton, {}, start + QPoint(60, 0));
    EXPECT_EQ(content->x(), 0); // back at rest

    QTest::mousePress(notice, Qt::LeftButton, {}, start);
    // One past the limit of 80, this time to the left, so the content flies out to -300.
    QTest::mouseMove(notice, start - QPoint(81, 0));
    QTest::mouseRelease(notice, Qt::LeftButton, {}, start - QPoint(81, 0));
    EXPECT_EQ(content->x(), -300);
    // The callback waits for the fly-out: nothing has happened after 0.19 seconds, and it has run
    // once after 0.21.
    advance(0.19);
    EXPECT_EQ(dismissed, 0);
    advance(0.02);
    EXPECT_EQ(dismissed, 1);

    int byKey = 0;
    auto* other = new SwipeDismissible(
        new QLabel(QStringLiteral("other")), [&] { ++byKey; }, &window);
    other->show();
    // The Delete key dismisses without a drag, so the notice can be removed from the keyboard too.
    QTest::keyClick(other, Qt::Key_Delete);
    advance(0.2);
    EXPECT_EQ(byKey, 1);
}

TEST_F(PopupWidgetsTest, NoticeClickAsksForTheTapButADragDoesNot)
{
    QStringList actions;
    QWidget window;
    window.resize(600, 200);
    auto* card = new SchedulerNotificationCard;
    card->act = [&](const QString& a) { actions << a; };
    card->setInputs({{QStringLiteral("seconds"), 3601}, {QStringLiteral("inProgress"), false}});
    // The card sits in the swipe wrapper here, because the two must agree on whether a press was a
    // click or a drag.
    auto* notice = new SwipeDismissible(
        card, [] {}, &window);
    notice->setGeometry(0, 0, 560, 120);
    window.show();
    EXPECT_EQ(card->titleText(), "Top-up starts in 1h 0m");

    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(100, 40));
    // Sent to the card itself, not to the wrapper. The 50 to the right is past the drag distance,
    // so this release must not count as a tap.
    QTest::mousePress(card, Qt::LeftButton, {}, QPoint(100, 40));
    QTest::mouseMove(card, QPoint(150, 40));
    QTest::mouseRelease(card, Qt::LeftButton, {}, QPoint(150, 40));
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    // One tap comes from the plain click and one from the Space key; the drag between them adds
    // none.
    EXPECT_EQ(actions, QStringList({"onTap", "onTap"}));
}

TEST_F(PopupWidgetsTest, TemperatureKeyboardStepCommitsAndAClickOutsideClosesWithoutSaving)
{
    int closes = 0;
    // The callback only counts, so the popup stays open and can be used again after asking to
    // close.
    TemperaturePopup popup([&] { ++closes; });
    popup.resize(700, 600);
    popup.show();
    NotificationRecorder requests(Notifications::requestTakeChargeAction);
    QTest::mouseClick(&popup, Qt::LeftButton, {}, popup.cardRect().center());
    EXPECT_EQ(closes, 0);
    // A single key step is committed at once: the stored cutoff becomes 2 and one request is
    // posted, with no release or confirmation needed.
    QTest::keyClick(popup.slider(), Qt::Key_Left);
    EXPECT_EQ(SettingsStore::shared().settings()[0].cutoffTemperature, 2);
    EXPECT_EQ(requests.posts.size(), 1u);
    // The point (5, 5) lies outside the card. The request count staying at 1 shows that closing
    // commits nothing further.
    QTest::mouseClick(&popup, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(requests.posts.size(), 1u);
}

// The hint under a popup's card is small: it still reads at 4.5:1 on the card, light and dark.
TEST_F(PopupWidgetsTest, TheDismissHintReadsOnTheCard)
{
    for (const char* scheme : {"light", "dark"}) {
        // Set before the popups are built, so they are drawn in this scheme from the start.
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        TemperaturePopup temperature([] {});
        VoltageWatcherPopup voltage([] {});
        for (QWidget* popup : std::initializer_list<QWidget*> {&temperature, &voltage}) {
            popup->resize(700, 600);
            popup->show();
            QLabel* hint = nullptr;
            // Keeps an earlier match when a later label has a different text.
            for (auto* l : popup->findChildren<QLabel*>())
                hint = l->text() == QLatin1String("Click outside to dismiss") ? l : hint;
            ASSERT_NE(hint, nullptr);
            EXPECT_GE(drawnTextContrast(hint, Palette::current().secondaryBackground), 4.5)
                << scheme << " " << popup->metaObject()->className();
        }
    }
    // Clears the shared preference, so later tests do not inherit the dark scheme.
    Theme::shared().setPreference(std::nullopt);
}

TEST_F(PopupWidgetsTest, VoltageReadingFollowsUpdatesThatCarryBothValues)
{
    VoltageWatcherPopup popup([] {});
    EXPECT_EQ(popup.voltageText(), "0.0V");
    UserInfo info;
    info.set(QStringLiteral("voltage"), 9.1);
    NotificationCenter::shared().post(VoltageWatcherPopup::updateNotification, info);
    // Lets the posted update arrive first; an unchanged reading would prove nothing while the
    // update was still waiting.
    runPending();
    EXPECT_EQ(popup.voltageText(), "0.0V");
    // Completes the same update. The value is an integer, the type the voltage model asks for.
    info.set(QStringLiteral("timeRemaining"), 12);
    NotificationCenter::shared().post(VoltageWatcherPopup::updateNotification, info);
    runPending();
    EXPECT_EQ(popup.voltageText(), "9.1V");

    // A change of scheme keeps the reading's meaning: green in the dark palette's green.
    Theme::shared().setPreference(QStringLiteral("dark"));
    QLabel* value = nullptr;
    for (auto* l : popup.findChildren<QLabel*>())
        if (l->text() == QLatin1String("9.1V"))
            value = l;
    ASSERT_TRUE(value);
    // 9.1 is above the limit of 6.0, hence green. Comparing with the dark palette by name proves
    // that the label was recoloured after the switch.
    EXPECT_EQ(value->palette().color(QPalette::WindowText), Palette::of(ColorScheme::dark).green);
    Theme::shared().setPreference(std::nullopt);
}

TEST_F(PopupWidgetsTest, ScheduleRowOpensTheScheduleTab)
{
    // Put into the context before the card is built, so that the card can find it there.
    context_.context().set<ControlViewModel>(
        std::make_shared<ControlViewModel>(std::make_shared<FakeControlEnvironment>()));
    NotificationRecorder switches(Notifications::switchTabBarIndex);
    SchedulerSummaryCard card;
    card.show();
    // The default record has the scheduler on and no entries, which gives this text.
    EXPECT_EQ(card.detail(), "Enabled · No upcoming schedule");
    auto* summary = card.findChild<SummaryRow*>();
    ASSERT_TRUE(summary);
    QApplication::setActiveWindow(&card);
    summary->setFocus();
    EXPECT_TRUE(summary->hasFocus());
    EXPECT_FALSE(card.hasFocus()) << "the card around the row is read as focused too";
    QTest::keyClick(summary, Qt::Key_Return);
    // Stops here if nothing was posted, since posts[0] is read next.
    ASSERT_EQ(switches.posts.size(), 1u);
    EXPECT_EQ(switches.posts[0].get<int>(QStringLiteral("index")), 4);

    // Too narrow for title and state line side by side: the title stands above the whole state
    // line, which wraps, and the row grows to hold both; wide enough again, they stand side by side.
    auto* title = card.findChild<QLabel*>(QStringLiteral("title"));
    auto* shown = card.findChild<QLabel*>(QStringLiteral("detail"));
    auto* row = card.findChild<SummaryRow*>();
    ASSERT_TRUE(title && shown && row);
    // A label on one line fits if its whole text is no wider than the label. A wrapped one needs
    // every single word to fit, because wrapping at spaces cannot shorten a word, and enough
    // height for all its lines.
    const auto fits = [](QLabel* l) {
        if (!l->wordWrap())
            return l->fontMetrics().horizontalAdvance(l->text()) <= l->width();
        for (const QString& word : l->text().split(u' ', Qt::SkipEmptyParts))
            if (l->fontMetrics().horizontalAdvance(word) > l->width())
                return false;
        return l->heightForWidth(l->width()) <= l->height();
    };
    // The height with both labels side by side, used as the measure that the narrow layouts must
    // exceed.
    const int wideHeight = card.heightForWidth(600);
    for (int width : {230, 190}) {
        card.resize(width, card.heightForWidth(width));
        // Lets the pending layout work finish before positions and sizes are read.
        QApplication::processEvents();
        EXPECT_FALSE(row->isSideBySide()) << width;
        EXPECT_EQ(shown->text(), card.detail());
        EXPECT_GE(shown->y(), title->geometry().bottom()) << width;
        EXPECT_TRUE(fits(title) && fits(shown)) << width;
        EXPECT_GT(card.height(), wideHeight) << width;
    }
    // Widening again shows that the stacked layout is not kept once there is room.
    card.resize(600, card.heightForWidth(600));
    QApplication::processEvents();
    EXPECT_TRUE(row->isSideBySide());
    EXPECT_EQ(shown->text(), card.detail());
    EXPECT_GT(shown->x(), title->geometry().right());
    EXPECT_TRUE(fits(title) && fits(shown));
}

TEST_F(PopupWidgetsTest, ShopButtonOpensTheShopAndClosesTheCapabilityPopup)
{
    QList<QUrl> opened;
    // Records the link instead of opening a browser. The function refers to a local list, so it
    // has to be removed again at the end of the test.
    CapabilityNotSupportedPopup::setUrlOpenerForTesting([&](const QUrl& url) { opened << url; });
    int closes = 0;
    CapabilityNotSupportedPopup popup(CapabilityPopupContent::Feature::hardwareLimiter, [&] { ++closes; });
    popup.resize(700, 700);
    popup.show();
    // A click on the card itself must not count as a click outside.
    QTest::mouseClick(&popup, Qt::LeftButton, {}, popup.cardRect().center());
    EXPECT_EQ(closes, 0);
    // Found by its label. The close callback only counts, so the popup and its buttons stay alive
    // while the loop goes on.
    for (auto* button : popup.findChildren<QAbstractButton*>())
        if (button->text() == QLatin1String("View Compatible Devices"))
            button->click();
    EXPECT_EQ(opened, QList<QUrl>({CapabilityPopupContent::shopURL()}));
    EXPECT_EQ(closes, 1);
    CapabilityNotSupportedPopup::setUrlOpenerForTesting({});
}

} // namespace
} // namespace voltaro::test

#include "popup_widgets_test.moc"
