// Offscreen smoke tests of the limiter widgets: what they show for the model's state and what a
// click or a key does.
#include "common/known_devices.h"
#include "common/notification_names.h"
#include "platform/storage/secret_store.h"
#include "support/redraw_counter.h"
#include "support/text_contrast.h"
#include "support/virtual_time.h"
#include "ui/control/popups/capability_popup.h"
#include "ui/control/status/compact_status_header_card.h"
#include "ui/control/status/smart_mode_info_popup.h"
#include "ui/kit/info_badge.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"
#include "ui/kit/toggle_card.h"
#include "ui/kit/unified_button.h"
#include "ui/limiter/connection_popup_view.h"
#include "ui/limiter/hardware_mode_view.h"
#include "ui/limiter/limiter_widgets.h"
#include "ui/limiter/power_setting_sheet.h"
#include "ui/scanner/known_devices_view.h"
#include "ui/shell/presentation_host.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

using namespace voltaro;
using Mode = HardwareModeViewModel::HardwareLimiterMode;

namespace {

// A plain environment for the model behind the widgets: commands are collected without their
// origin. The engine is reported as not running and hardware mode as inactive, whatever the model
// sets, so the widgets are tested against the model's own paths.
class FixedEnvironment : public HardwareModeEnvironment {
public:
    bool connected = true;
    // 0x5004 joins 0x4, 0x1000 and 0x4000, so the sensor, limiter and injection controls can be
    // used unless a test lowers the mask.
    std::int64_t capabilities = 0x5004;
    bool pdSupply = false;
    QStringList sent;
    bool isConnected() const override { return connected; }
    void sendMessage(const QString& text, const QString&) override { sent.append(text); }
    std::int64_t deviceCapabilities() const override { return capabilities; }
    bool isPdSupply() const override { return pdSupply; }
    bool hardwareModeActive() const override { return false; }
    void setHardwareModeActive(bool) override { }
    bool controlEngineRunning() const override { return false; }
    void disableHardwareModeIfActive(const QString&) override { }
    void executeHardwareModeChargeAction() override { }
};

// Default inputs, no sender and empty names: what the connection popup sees before any dongle is
// connected.
class NoLinkEnvironment : public ConnectionPopupEnvironment {
public:
    ConnectionLinkInputs linkInputs() const override { return {}; }
    bool hasMessageSender() const override { return false; }
    void enqueue(QueuedCommand) override { }
    void requestSignalStrength() override { }
    QString currentDeviceDisplayName() const override { return {}; }
    QString currentDeviceTypeDisplayName() const override { return {}; }
    void saveRenamedDevice(const QString&, const QUuid&) override { }
    // The callback is not kept, so a change of the link would not be announced; the popup works
    // with the state it finds.
    std::vector<Subscription> observeLinkState(std::function<void()>) override { return {}; }
};

// A live link to one dongle whose commands are written when the test drains the queue.
class LiveLinkEnvironment : public ConnectionPopupEnvironment {
public:
    // Describes a settled link, connected with the first queries complete, for which the popup
    // enables its rename, disconnect and level buttons.
    LiveLinkEnvironment()
    {
        inputs.peripheralConnected = true;
        inputs.peripheral = QUuid(QStringLiteral("{00000000-0000-1000-8000-AABBCCDDEEFF}"));
        inputs.engine = 7;
        inputs.engineRunning = true;
        inputs.initialQueriesComplete = true;
        inputs.generation = 1;
    }
    ConnectionLinkInputs inputs;
    std::vector<QueuedCommand> queue;
    ConnectionLinkInputs linkInputs() const override { return inputs; }
    bool hasMessageSender() const override { return true; }
    void enqueue(QueuedCommand command) override { queue.push_back(std::move(command)); }
    void requestSignalStrength() override { }
    QString currentDeviceDisplayName() const override { return QStringLiteral("Voltaro"); }
    QString currentDeviceTypeDisplayName() const override { return QStringLiteral("Voltaro C"); }
    void saveRenamedDevice(const QString&, const QUuid&) override { }
    std::vector<Subscription> observeLinkState(std::function<void()>) override { return {}; }
    // Plays the part of the send path. shouldSend is asked at the time of writing, not of queuing,
    // so a command that has become pointless is dropped; didSend is told the text just as it would
    // be after a real write. The returned list holds just what was written, and the queue is empty
    // afterwards.
    QStringList drain()
    {
        QStringList written;
        for (auto& entry : queue) {
            if (entry.shouldSend && !entry.shouldSend())
                continue;
            written.append(entry.text);
            if (entry.didSend)
                entry.didSend(entry.text);
        }
        queue.clear();
        return written;
    }
};

// What a screen reader hears of a choice: whether it can be chosen and whether it is.
struct Heard {
    bool checkable;
    bool checked;
    bool operator==(const Heard&) const = default;
};
// Asks Qt's accessibility layer, not the widget's own isChecked(), so the tests see what assistive
// software is told. The state's members are one-bit fields, hence the casts: brace initialisation
// does not allow them to narrow to bool.
Heard heard(QWidget* widget)
{
    const QAccessible::State state = QAccessible::queryAccessibleInterface(widget)->state();
    return {static_cast<bool>(state.checkable), static_cast<bool>(state.checked)};
}
// Lets GoogleTest print a failed comparison as "checkable+checked" or "plain" instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Heard& h)
{
    return out << (h.checkable ? "checkable" : "plain") << (h.checked ? "+checked" : "");
}

// Tests create their own models on this environment, since several need the mask, the supply or
// the link set first. Unlike the model test's helper, reply() also delivers the message before it
// returns.
class LimiterWidgetsTest : public test::VirtualTimeTest {
protected:
    std::shared_ptr<FixedEnvironment> env = std::make_shared<FixedEnvironment>();
    // One answer of the dongle, as the link delivers it.
    void reply(const QString& text)
    {
        UserInfo info;
        info.set(NotificationKeys::message, text);
        NotificationCenter::shared().post(Notifications::newMessageNotificationKey, info);
        runPending();
    }
};

TEST_F(LimiterWidgetsTest, TheLimiterCardShowsNeitherPositionUntilTheDongleHasSaid)
{
    auto model = HardwareModeViewModel::create(env);
    HardwareModeView view(model);
    view.resize(800, 1000);
    view.show();
    runPending();
    // No AT+HLEN answer has come, so neither on nor off is known and the switch is hidden instead
    // of showing a guess.
    EXPECT_FALSE(view.limiterSwitch()->isVisible());
    EXPECT_FALSE(view.modeBlock()->isVisible());
    // Showing the view has already sent its queries; without this the check after the click would
    // find them.
    env->sent.clear();
    // The switch's parent is the card. A click there must not be read as "switch on" while the
    // state is unknown.
    QTest::mouseClick(view.limiterSwitch()->parentWidget(), Qt::LeftButton);
    EXPECT_TRUE(env->sent.isEmpty()) << "a click on the card switches on only a limiter known to be off";

    // Off is now known: the switch appears in its off position, while the mode choices wait until
    // the limiter is on.
    reply(QStringLiteral("OK+HLEN:0"));
    EXPECT_TRUE(view.limiterSwitch()->isVisible());
    EXPECT_FALSE(view.limiterSwitch()->isOn());
    EXPECT_FALSE(view.modeBlock()->isVisible());
    reply(QStringLiteral("OK+HLEN:1"));
    EXPECT_TRUE(view.limiterSwitch()->isOn());
    EXPECT_TRUE(view.modeBlock()->isVisible());
}

TEST_F(LimiterWidgetsTest, TheScreenFollowsTheModelAndItsControlsCallIt)
{
    auto model = HardwareModeViewModel::create(env);
    HardwareModeView view(model);
    view.resize(800, 1000);
    view.show();
    runPending();
    EXPECT_TRUE(env->sent.contains("AT+HWVR?")) << "appearing queries the dongle";
    // Brings the switch and the mode block into view. The queries are cleared next so that the
    // later comparison holds the key press's commands alone.
    reply(QStringLiteral("OK+HLEN:1"));
    env->sent.clear();

    // Smart mode needs a USB-PD supply.
    ModeButton* smart = view.modeButton(Mode::smart);
    // pdSupply is false in this environment, so the button is disabled and its caption gives the
    // reason.
    EXPECT_FALSE(smart->isEnabled());
    EXPECT_EQ(smart->caption(), "Requires PD");
    EXPECT_TRUE(view.modeButton(Mode::basic)->isSelected());
    QStringList titles;
    for (ActionCard* tile : view.quickActions())
        titles.append(tile->titleText());
    EXPECT_EQ(titles, QStringList({"Cutoff Threshold", "Retry Time", "Power Injector", "Instant Power"}));
    // The last tile, instant power, only displays a reading and does not react to a press.
    EXPECT_FALSE(view.quickActions().last()->reacts());

    // The switch asks the model; the model switches the limiter off and the mode block goes.
    view.limiterSwitch()->setFocus();
    QTest::keyClick(view.limiterSwitch(), Qt::Key_Space);
    // Two commands, without the AT+AUTO0 of the model test: the limiter was not forced on here, so
    // there is no activation to release.
    EXPECT_EQ(env->sent, QStringList({"AT+HLEN0", "AT+PLEN0"}));
    EXPECT_FALSE(view.modeBlock()->isVisible());
    EXPECT_TRUE(view.forceToggle()->isDisabled());

    // Without a link the switch stays where it is.
    env->connected = false;
    // The switch is off at this point. The click asks for on, the model refuses for want of a
    // link, and the switch must not have moved ahead of that answer.
    QTest::mouseClick(view.limiterSwitch(), Qt::LeftButton);
    EXPECT_FALSE(view.limiterSwitch()->isOn());
    EXPECT_EQ(model->activeAlert, HardwareModeViewModel::AlertType::pleaseConnect);

    // The field is written directly, so changed() has to be emitted by hand before the view
    // follows. In smart mode the first tile becomes "Smart Mode" in place of "Cutoff Threshold".
    model->hardwareLimiterMode = Mode::smart;
    model->changed();
    EXPECT_EQ(view.quickActions().first()->titleText(), "Smart Mode");
}

TEST_F(LimiterWidgetsTest, TheSectionTitlesAreHeadings)
{
    HardwareModeView view(HardwareModeViewModel::create(env));
    view.show();
    // Collects the names of labels whose accessible role is Heading; a label that merely looks
    // like a title would not be found. The interface is tested for null before its role is read.
    QStringList headings;
    for (auto* label : view.findChildren<QLabel*>())
        if (QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(label);
            reader && reader->role() == QAccessible::Heading)
            headings << reader->text(QAccessible::Name);
    EXPECT_TRUE(headings.contains("Configuration")) << headings.join(", ").toStdString();
    EXPECT_TRUE(headings.contains("Quick Actions")) << headings.join(", ").toStdString();
}

// The dongle answers several times a minute with what it said before; the screen follows every
// answer, but only a change of what it shows may redraw it.
TEST_F(LimiterWidgetsTest, ADongleMessageThatChangesNothingShownRedrawsNothing)
{
    auto model = HardwareModeViewModel::create(env);
    HardwareModeView view(model);
    view.resize(800, 1000);
    view.show();
    // Without an exposed window no paint events would come, and a count of zero would prove
    // nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Hides the fixture's reply() on purpose of timing: it posts without delivering, so a whole
    // group of answers arrives in one turn.
    const auto reply = [](const QString& text) {
        UserInfo info;
        info.set(NotificationKeys::message, text);
        NotificationCenter::shared().post(Notifications::newMessageNotificationKey, info);
    };
    // Delivering the messages is not enough, because layouts and repaints are posted as further
    // events. Ten turns of the event loop let those run before anything is counted or compared.
    const auto settle = [this] {
        runPending();
        for (int turn = 0; turn < 10; ++turn)
            QApplication::processEvents();
    };
    // STAT gives 5.00 times 1.20, the 6.00W checked below. The first round may change the screen;
    // the counter is created after it, so only repeats are counted.
    const QStringList heartbeat {"OK+STAT:5.00/1.20", "OK+AUTO:0", "OK+PWGA:3.25", "OK+HLEN:1", "OK+LPWR:7.71"};
    for (const QString& text : heartbeat)
        reply(text);
    settle();
    ActionCard* instantPower = view.quickActions().last();
    ASSERT_EQ(instantPower->valueText(), "6.00W");

    test::RedrawCounter counter(&view);
    for (int beat = 0; beat < 3; ++beat) {
        for (const QString& text : heartbeat)
            reply(text);
        // A reading that rounds to the power shown.
        reply("OK+STAT:5.001/1.2");
        // 5.001 times 1.2 is 6.0012, which also reads 6.00W: the number in the model differs, the
        // text on the tile does not, and so nothing may be redrawn.
        settle();
    }
    // Layouts are counted besides paints, since setting an equal text again could still make the
    // window arrange itself anew.
    EXPECT_EQ(counter.paints, 0);
    EXPECT_EQ(counter.layouts, 0);

    // A real change still shows, on the tile and in the status card.
    reply("OK+STAT:5.00/2.00");
    reply("OK+PWGA:3.50");
    settle();
    EXPECT_EQ(instantPower->valueText(), "10.00W");
    // The injected energy is the last badge found in the status card, so this lookup depends on
    // the order in which the card creates its badges.
    auto* injected = view.findChild<CompactStatusHeaderCard*>()->findChildren<InfoBadge*>().last();
    EXPECT_EQ(injected->value(), "3.50 Wh");
    // Shows that the counter does notice a redraw, which gives the zeros above their meaning.
    EXPECT_GT(counter.paints, 0);
}

// The hardware tab shows the shared status card and popups, not stand-ins of its own. The screen's
// own gates (the smart button ignores clicks without PD, the force toggle is off with no
// capabilities) keep a person from reaching the popups, so the model's choices raise them here.
TEST_F(LimiterWidgetsTest, TheHardwareTabPresentsTheSharedCardAndPopups)
{
    // An empty mask makes forcing the limiter on fail later in the test; the missing supply makes
    // smart mode fail first.
    env->capabilities = 0;
    auto model = HardwareModeViewModel::create(env);
    auto* view = new HardwareModeView(model);
    PresentationHost host(view);
    host.resize(800, 1000);
    host.show();
    runPending();
    auto* card = view->findChild<CompactStatusHeaderCard*>();
    ASSERT_NE(card, nullptr) << "the status card is the shared one";
    EXPECT_EQ(card->titleText(), model->powerHandledByTitle);

    // Calls the model, not the button. The popup is looked up in the host, because that is where
    // the view's popups are presented.
    model->selectHardwareLimiterMode(Mode::smart);
    auto* smart = host.findChild<SmartModeInfoPopup*>();
    ASSERT_NE(smart, nullptr) << "smart mode without PD explains itself in the shared popup";
    // Escape has to do two things: lower the model's flag and take the popup off the host. A flag
    // left raised would keep the model believing that the popup is still open.
    QTest::keyClick(smart, Qt::Key_Escape);
    runPending();
    EXPECT_FALSE(model->showingSmartModeInfoPopup);
    EXPECT_FALSE(host.hasPopup());

    // The capability popup is a card over a dimming layer, in the window: a click on the layer
    // closes it, as does its "Close" button.
    auto shownCapability = [&host]() -> CapabilityNotSupportedPopup* {
        for (auto* popup : host.findChildren<CapabilityNotSupportedPopup*>())
            if (popup->isVisible())
                return popup;
        return nullptr;
    };
    // The second size is lower than the card's limit of 500 pixels, so there the card has to
    // shrink to stay inside the window. Each pass closes its popup again and leaves the model
    // ready for the next.
    for (const QSize size : {QSize(800, 1000), QSize(480, 300)}) {
        host.resize(size);
        model->toggleHardwareLimiterActive(true);
        runPending();
        auto* capability = shownCapability();
        ASSERT_NE(capability, nullptr) << "no capabilities: the shared capability popup";
        EXPECT_FALSE(model->isHardwareLimiterActiveSwitch);
        EXPECT_EQ(capability->geometry(), host.rect()) << "the dimming layer covers the window";
        const QRect card = capability->cardRect();
        EXPECT_LE(card.width(), 380);
        EXPECT_LE(card.height(), 500);
        EXPECT_TRUE(capability->rect().contains(card));
        // A point 60 pixels below the card's top edge lies on the card; the popup must tell it
        // from a click on the layer, although the same widget receives both.
        QTest::mouseClick(capability, Qt::LeftButton, {}, QPoint(card.center().x(), card.top() + 60));
        runPending();
        EXPECT_TRUE(model->showingCapabilityNotSupportedPopup) << "a click on the card does nothing";
        // The window's corner is on the layer, outside the card, and there a click closes the
        // popup and lowers the flag.
        QTest::mouseClick(capability, Qt::LeftButton, {}, QPoint(2, 2));
        runPending();
        EXPECT_FALSE(model->showingCapabilityNotSupportedPopup);
        EXPECT_FALSE(host.hasPopup());
    }
    model->toggleHardwareLimiterActive(true);
    runPending();
    auto* capability = shownCapability();
    ASSERT_NE(capability, nullptr);
    // The button is found by its text among the popup's buttons and stays null if none matches,
    // which the assertion below reports.
    QPushButton* close = nullptr;
    for (auto* button : capability->findChildren<QPushButton*>())
        close = button->text() == "Close" ? button : close;
    ASSERT_NE(close, nullptr);
    close->click();
    runPending();
    EXPECT_FALSE(model->showingCapabilityNotSupportedPopup);
    EXPECT_FALSE(host.hasPopup());
}

TEST_F(LimiterWidgetsTest, TheSettingSheetTakesATypedValueAndCommitsBeforeClosing)
{
    // The sheet keeps no value of its own for the test to read: it works through the getter and
    // setter passed in, in hundredths of a watt, and the callbacks record the order of the calls.
    float value = 771;
    QStringList calls;
    // Range 0 to 1500, step 1 and a divisor of 100: 771 is shown as 7.71W. The secondary callback
    // is given but its title is not, and the title decides whether the button exists.
    PowerSettingSheet sheet(
        {QStringLiteral("Cutoff Threshold"), QStringLiteral("m"), std::nullopt},
        {QStringLiteral("slider.horizontal.3"), [&] { return value; }, [&](float v) { value = v; }, 0, 1500, 1,
            QStringLiteral("%.2fW"), 100.0f, {}},
        [&] { calls.append("commit:" + QString::number(value)); }, [&] { calls.append("secondary"); },
        [&] { calls.append("dismiss"); });
    sheet.show();
    EXPECT_EQ(sheet.valueLabel(), "7.71W");
    EXPECT_EQ(sheet.secondaryButton(), nullptr) << "no secondary button without its title";
    // The field is in the unit the label shows: 12 typed is 12.00 W.
    QDoubleSpinBox* field = sheet.typedValue();
    EXPECT_EQ(field->text(), "7.71 W");
    // The slider moves in hundredths; a reader hears the watts with the slider.
    EXPECT_EQ(sheet.slider()->accessibleDescription(), "7.71 W");
    // Selecting the text first makes the typed digits replace it. 12 is taken as watts, so the
    // setter receives 1200.
    field->selectAll();
    QTest::keyClicks(field, "12");
    EXPECT_EQ(value, 1200);
    EXPECT_EQ(sheet.valueLabel(), "12.00W");
    EXPECT_EQ(sheet.slider()->accessibleDescription(), "12.00 W");
    // Its value too is read in watts, never as the raw "1200".
    QAccessibleValueInterface* reader = QAccessible::queryAccessibleInterface(sheet.slider())->valueInterface();
    ASSERT_NE(reader, nullptr);
    EXPECT_DOUBLE_EQ(reader->currentValue().toDouble(), 12.0);
    EXPECT_DOUBLE_EQ(reader->maximumValue().toDouble(), 15.0);
    EXPECT_DOUBLE_EQ(reader->minimumStepSize().toDouble(), 0.01);
    reader->setCurrentValue(7.5);
    EXPECT_EQ(value, 750);
    // Field, slider, label and stored value have to agree after a change in one of them: 12.34 in
    // the field is 1234 on the slider.
    field->setValue(12.34);
    EXPECT_EQ(value, 1234);
    EXPECT_EQ(sheet.slider()->value(), 1234);
    EXPECT_EQ(sheet.valueLabel(), "12.34W");
    QTest::mouseClick(sheet.commitButton(), Qt::LeftButton);
    // The commit comes before the dismissal and sees the final value; closing first could leave it
    // with nothing to commit from.
    EXPECT_EQ(calls, QStringList({"commit:1234", "dismiss"}));

    // Typing past the maximum stops at it; only 3 s held there extend the range.
    field->selectAll();
    QTest::keyClicks(field, "40");
    EXPECT_LE(value, 1500);
    EXPECT_EQ(field->maximum(), 15.0);
    // 15 W is exactly the maximum, where the hold starts to count. At 2.5 s nothing has changed;
    // one second later the 3 s are over, the value goes to 5000 and the field's limit to 50 W.
    field->setValue(15);
    EXPECT_EQ(value, 1500);
    advance(2.5);
    EXPECT_EQ(value, 1500) << "held for 2.5 s";
    advance(1);
    EXPECT_EQ(value, 5000) << "held for 3 s: the extended maximum";
    EXPECT_EQ(field->maximum(), 50.0);
    EXPECT_EQ(field->text(), "50.00 W");
}

TEST_F(LimiterWidgetsTest, TheRetryPickerHandsOverTheTypedHoursAndMinutes)
{
    // Optional, so that a callback that was not called can be told from one that handed over 0 and
    // 0.
    std::optional<std::pair<long long, long long>> set;
    RetryTimePickerSheet picker(
        2, 5,
        [&](long long h, long long m) {
            set = {h, m};
        },
        [] {});
    EXPECT_EQ(picker.timeText(), "2h5m");
    // The box limits keep the minutes below a full hour, so the pair needs no carrying over: 60
    // minutes has to be entered as one hour.
    EXPECT_EQ(picker.hoursBox()->maximum(), 1000);
    EXPECT_EQ(picker.minutesBox()->maximum(), 59);
    // Zero is a valid choice, the model's "Not Set", and has to be handed over like any other
    // time.
    picker.hoursBox()->setValue(0);
    picker.minutesBox()->setValue(0);
    EXPECT_EQ(picker.timeText(), "0h0m");
    // The button is matched by its text or its accessible name, whichever holds the title.
    for (auto* button : picker.findChildren<UnifiedButton*>())
        if (button->text() == "Set Time" || button->accessibleName() == "Set Time")
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, std::make_pair(0LL, 0LL));
}

// On a short screen (a 960x540 desktop at 2x leaves a sheet some 300 to 450 pixels) a sheet's
// content scrolls, and its own buttons stay whole in sight below it, none cut by the sheet's edge
// or the scrolled area.
TEST_F(LimiterWidgetsTest, ASheetsButtonsStayInSightWhereItsContentScrolls)
{
    float value = 771;
    auto get = [&value] { return value; };
    auto set = [&value](float v) { value = v; };
    // make builds a new sheet for each height and hands it to the caller; buttons lists the titles
    // that have to stay in sight.
    struct Sheet {
        const char* what;
        std::function<QWidget*()> make;
        QStringList buttons;
    };
    const Sheet sheets[] = {
        {"the cut-off threshold",
            [&] {
                return new PowerSettingSheet(
                    {QStringLiteral("Cutoff Threshold"), QStringLiteral("m"), std::nullopt},
                    {QStringLiteral("slider.horizontal.3"), get, set, 0, 1500, 1, QStringLiteral("%.2fW"), 100.0f, {}},
                    [] {}, {}, [] {});
            },
            {"Set Value", "Cancel"}},
        {"the retry time",
            [&] {
                // No format and no divisor: a function turns the value into text instead. The 771
                // counts as minutes here, which is 12 hours 51 minutes.
                return new PowerSettingSheet(
                    {QStringLiteral("Retry Time"), QStringLiteral("m"), std::nullopt},
                    {QStringLiteral("clock.fill"), get, set, 1, 2000, 1, {}, {},
                        [](float v) { return HardwareModeViewModel::hoursMinutesText(static_cast<long long>(v)); }},
                    [] {}, {}, [] {});
            },
            {"Set Value", "Cancel"}},
        {"the power injector",
            [&] {
                // This sheet has a title for its secondary button, so three buttons compete for
                // the little height.
                return new PowerSettingSheet(
                    {QStringLiteral("Power Injector"), QStringLiteral("m"), QStringLiteral("Reset Counter")},
                    {QStringLiteral("battery.100.bolt"), get, set, 0, 2000, 1, QStringLiteral("Limit: %.2fWh"), 100.0f,
                        {}},
                    [] {}, [] {}, [] {});
            },
            {"Set Value", "Reset Counter", "Cancel"}},
        {"the exact retry time",
            [] {
                return new RetryTimePickerSheet(
                    2, 5, [](long long, long long) {}, [] {});
            },
            {"Set Time", "Cancel"}},
    };
    // Checks the widget against each ancestor up to the sheet, because isVisible() stays true for
    // a widget that a scroll area has clipped. A button placed inside the scrolled content would
    // fail at the viewport, one below the sheet's edge at the sheet itself.
    const auto shownWhole = [](QWidget* widget, QWidget* top) {
        for (QWidget* around = widget->parentWidget(); around; around = around->parentWidget()) {
            if (!around->rect().contains(QRect(widget->mapTo(around, QPoint(0, 0)), widget->size())))
                return false;
            if (around == top)
                break;
        }
        return widget->isVisible();
    };
    for (const Sheet& sheet : sheets) {
        for (const int height : {300, 450}) {
            SCOPED_TRACE(std::string(sheet.what) + " at " + std::to_string(height) + " pixels");
            // The factory returns a plain pointer without a parent, so the test owns the sheet and
            // deletes it after each height.
            std::unique_ptr<QWidget> content(sheet.make());
            content->resize(480, height);
            content->show();
            QApplication::processEvents();
            auto* area = content->findChild<QScrollArea*>();
            ASSERT_NE(area, nullptr);
            // A scroll range above zero proves that the content really does not fit at this
            // height. Otherwise the buttons would be in sight without the layout having done
            // anything for it.
            EXPECT_GT(area->verticalScrollBar()->maximum(), 0) << "the content has room enough";
            for (const QString& title : sheet.buttons) {
                UnifiedButton* button = nullptr;
                for (auto* b : content->findChildren<UnifiedButton*>())
                    button = b->text() == title ? b : button;
                ASSERT_NE(button, nullptr) << title.toStdString();
                EXPECT_TRUE(shownWhole(button, content.get())) << title.toStdString() << " is not whole in sight";
            }
        }
    }
}

TEST_F(LimiterWidgetsTest, ThePopupWithoutALinkOffersOnlyWhatNeedsNone)
{
    ConnectionPopupView popup(std::make_shared<NoLinkEnvironment>(), [] {});
    popup.show();
    runPending();
    // With no link the four rows show dashes instead of values left empty or made up.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(popup.rowValue(row), "--");
    EXPECT_EQ(popup.statusText(), "Disconnected");
    EXPECT_FALSE(popup.renameButton()->isEnabled());
    EXPECT_FALSE(popup.resetButton()->isEnabled());
    EXPECT_FALSE(popup.disconnectButton()->isEnabled());
    EXPECT_FALSE(popup.levelButton(0)->isEnabled());
    // The list of known devices is stored locally, so its button stays usable while those that
    // need the dongle are disabled.
    EXPECT_TRUE(popup.knownDevicesButton()->isEnabled());
    QLabel* hint = nullptr;
    for (auto* l : popup.findChildren<QLabel*>())
        hint = l->text() == QLatin1String("Click outside to dismiss") ? l : hint;
    ASSERT_NE(hint, nullptr);
    // Measures the text as drawn against the card's colour, in which a palette change or a
    // translucent text colour would show.
    EXPECT_GE(test::drawnTextContrast(hint, Palette::current().secondaryBackground), 4.5)
        << "the hint reads on the card";
}

TEST_F(LimiterWidgetsTest, KnownDevicesOpensTheSharedSheetWithItsDeleteKeyAndConfirmedClear)
{
    const QUuid one = QUuid::fromString(QStringLiteral("AAAAAAAA-0000-4000-8000-000000000001"));
    const QUuid two = QUuid::fromString(QStringLiteral("BBBBBBBB-0000-4000-8000-000000000002"));
    PreviouslyConnectedDevice first;
    first.uuid = one;
    first.name = QStringLiteral("One");
    PreviouslyConnectedDevice second;
    second.uuid = two;
    second.name = QStringLiteral("Two");
    // Stored before the sheet opens, because the sheet loads the list itself and the popup passes
    // it nothing.
    writePreviouslyConnectedDevices({first, second});
    context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>()); // a forgotten dongle's PIN goes
    auto* popup = new ConnectionPopupView(std::make_shared<NoLinkEnvironment>(), [] {});
    PresentationHost host(popup);
    host.resize(600, 800);
    host.show();
    runPending();

    // The sheet is a dialog of its own, so it is searched among the application's top-level
    // windows and not among the popup's children. Hidden dialogs are skipped, which keeps a sheet
    // closed earlier from being returned at the second opening.
    auto openSheet = [&]() -> KnownDevicesView* {
        popup->knownDevicesButton()->click();
        runPending();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
                if (auto* view = dialog->findChild<KnownDevicesView*>())
                    return view;
        return nullptr;
    };
    KnownDevicesView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr) << "the popup shows the one known-devices sheet";
    EXPECT_TRUE(popup->model().showKnownDevicesManagement);
    ASSERT_EQ(sheet->model().devices.get().size(), 2u) << "the sheet reads the list itself";

    // The row's object name is built from the identifier in its form without braces; the view has
    // to use the same form for this lookup to succeed.
    auto* row = sheet->findChild<QWidget*>(QStringLiteral("row-") + one.toString(QUuid::WithoutBraces));
    ASSERT_NE(row, nullptr);
    row->setFocus();
    // The Delete key acts on the focused row at once: of two stored devices one is left.
    QTest::keyClick(row, Qt::Key_Delete);
    runPending();
    EXPECT_EQ(readPreviouslyConnectedDevices().size(), 1u);

    // The box is returned while still open, so the test can press its button itself. Clearing
    // happens after that press, not when the box is requested.
    QMessageBox* box = sheet->requestClearAll();
    for (auto* button : box->buttons())
        if (button->text() == "Clear All")
            button->click();
    runPending();
    EXPECT_TRUE(readPreviouslyConnectedDevices().empty());

    auto* done = sheet->findChild<QPushButton*>();
    for (auto* button : sheet->findChildren<QPushButton*>())
        if (button->text() == "Done")
            done = button;
    ASSERT_NE(done, nullptr);
    done->click();
    runPending();
    // The flag has to follow the sheet. If it stayed raised, the next click on the button would
    // not change it and the sheet might not open again.
    EXPECT_FALSE(popup->model().showKnownDevicesManagement) << "closing the sheet lowers the flag";
    EXPECT_NE(openSheet(), nullptr) << "and it opens again";
}

// Each choice says whether it is the one chosen, the mark follows what the model has (not a
// click the dongle has yet to confirm), and the arrows stay among the choices.
TEST_F(LimiterWidgetsTest, TheModeAndLevelChoicesSayWhichIsChosen)
{
    // Smart mode has to be selectable, otherwise its button would be disabled and the comparison
    // would be about that.
    env->pdSupply = true;
    auto model = HardwareModeViewModel::create(env);
    HardwareModeView view(model);
    view.resize(800, 1000);
    view.show();
    reply(QStringLiteral("OK+HLEN:1"));
    ModeButton* basic = view.modeButton(Mode::basic);
    ModeButton* smart = view.modeButton(Mode::smart);
    EXPECT_EQ(heard(basic), (Heard {true, true}));
    EXPECT_EQ(heard(smart), (Heard {true, false}));
    // The change is made in the model, without a click, so the mark can only have moved because
    // the view read the model.
    model->hardwareLimiterMode = Mode::smart;
    model->changed();
    EXPECT_EQ(heard(basic), (Heard {true, false}));
    EXPECT_EQ(heard(smart), (Heard {true, true}));

    auto link = std::make_shared<LiveLinkEnvironment>();
    ConnectionPopupView popup(link, [] {});
    popup.show();
    popup.activateWindow();
    // The arrow keys below move the keyboard focus, which a widget holds only while its window is
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
    runPending();
    // Discards what the popup queued on opening, so that the later drain returns the click's
    // command alone.
    link->drain();
    reply(QStringLiteral("OK+POWE:2"));
    const auto levels = [&] {
        std::vector<Heard> out;
        for (int level = 0; level < 4; ++level)
            out.push_back(heard(popup.levelButton(level)));
        return out;
    };
    const Heard chosen {true, true}, other {true, false};
    // The levels count from 0, so the answer 2 marks the third button.
    EXPECT_EQ(levels(), (std::vector<Heard> {other, other, chosen, other}));
    QTest::mouseClick(popup.levelButton(0), Qt::LeftButton);
    // The click queues AT+POWE0 but moves no mark. If the command were lost, a mark moved at the
    // click would show a level the dongle does not have.
    EXPECT_EQ(link->drain(), QStringList {"AT+POWE0"});
    EXPECT_EQ(levels(), (std::vector<Heard> {other, other, chosen, other})) << "the dongle has not confirmed yet";
    reply(QStringLiteral("OK+POWE:0"));
    EXPECT_EQ(levels(), (std::vector<Heard> {chosen, other, other, other}));

    // Right from the last level goes round to the first: the arrows never leave the row.
    popup.levelButton(3)->setFocus();
    QTest::keyClick(popup.levelButton(3), Qt::Key_Right);
    EXPECT_TRUE(popup.levelButton(0)->hasFocus());
    QTest::keyClick(popup.levelButton(0), Qt::Key_Left);
    EXPECT_TRUE(popup.levelButton(3)->hasFocus());
}

// Each row of choices is one Tab stop, on the chosen one; the arrows read the row and command
// nothing; Space chooses the focused choice, which goes to the dongle.
TEST_F(LimiterWidgetsTest, TheModeAndLevelRowsAreReadByArrowsWithoutCommandingTheDongle)
{
    env->pdSupply = true;
    auto model = HardwareModeViewModel::create(env);
    HardwareModeView view(model);
    view.resize(800, 1000);
    view.show();
    reply(QStringLiteral("OK+HLEN:1"));
    auto link = std::make_shared<LiveLinkEnvironment>();
    ConnectionPopupView popup(link, [] {});
    popup.show();
    runPending();
    reply(QStringLiteral("OK+POWE:2"));
    link->drain();

    // Describes a row so that one sequence of keys can test both. chosen is an index into choices;
    // sent returns the commands since its last call and empties the log.
    struct Row {
        const char* what;
        QWidget* window;
        std::vector<QAbstractButton*> choices;
        std::size_t chosen;
        std::function<QStringList()> sent;
    };
    const Row rows[] = {
        {"operating mode", &view, {view.modeButton(Mode::basic), view.modeButton(Mode::smart)}, 0,
            [&] { return std::exchange(env->sent, {}); }},
        {"TX power level", &popup,
            {popup.levelButton(0), popup.levelButton(1), popup.levelButton(2), popup.levelButton(3)}, 2,
            [&] { return link->drain(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(row.window));
        // Throws away commands from opening the windows, so that the emptiness check after the
        // arrows speaks of the arrows alone.
        row.sent();
        // The Tab stop sits on the chosen button and on no other: index 0 for the modes, index 2
        // for the levels.
        for (std::size_t i = 0; i < row.choices.size(); ++i)
            EXPECT_EQ((row.choices[i]->focusPolicy() & Qt::TabFocus) != 0, i == row.chosen)
                << "Tab stops at choice " << i;
        QAbstractButton* chosen = row.choices[row.chosen];
        chosen->setFocus(Qt::TabFocusReason);
        // As many steps as there are choices lead once round and back to the start: from level 2
        // the focus goes to 3, 0, 1 and 2.
        for (std::size_t step = 1; step <= row.choices.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            EXPECT_EQ(QApplication::focusWidget(), row.choices[(row.chosen + step) % row.choices.size()]);
        }
        // Moves off the chosen button, to smart mode in the first row and to level 1 in the
        // second, so that Space below lands on a choice not yet taken.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        runPending();
        EXPECT_TRUE(row.sent().isEmpty()) << "reading the row commanded the dongle";
        // The focus has moved through the row, but the mark has stayed: with ordinary exclusive
        // buttons the arrow keys would also check what they reach.
        EXPECT_TRUE(chosen->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        runPending();
        EXPECT_FALSE(row.sent().isEmpty()) << "Space on the focused choice chooses it";
    }
}

// A reader's action on a mode or a level (its toggle or its press) chooses it as a click does, and
// the choice heard is the model's: Qt's toggle moved the mark alone, the dongle untold. The mode is
// the model's at once; a level only once the dongle has confirmed it.
TEST_F(LimiterWidgetsTest, AReadersActionOnAModeOrALevelChoosesItAsAClickDoes)
{
    env->pdSupply = true;
    // Models and windows are built anew for each action, since the first one already changes the
    // mode and would leave the second nothing to choose.
    for (const QString& action :
        {QAccessibleActionInterface::toggleAction(), QAccessibleActionInterface::pressAction()}) {
        auto model = HardwareModeViewModel::create(env);
        HardwareModeView view(model);
        view.resize(800, 1000);
        view.show();
        reply(QStringLiteral("OK+HLEN:1"));
        auto link = std::make_shared<LiveLinkEnvironment>();
        ConnectionPopupView popup(link, [] {});
        popup.show();
        runPending();
        reply(QStringLiteral("OK+POWE:2"));
        link->drain();
        env->sent.clear();
        struct Row {
            const char* what;
            QAbstractButton* chosen;
            QAbstractButton* other;
            std::function<QStringList()> sent;
            // Says when the mark moves: at once for a mode, which the model itself holds, and
            // after the dongle's answer for a level, which is not sent in this test.
            bool takenAtOnce;
        };
        const Row rows[] = {
            {"operating mode", view.modeButton(Mode::basic), view.modeButton(Mode::smart),
                [&] { return std::exchange(env->sent, {}); }, true},
            {"TX power level", popup.levelButton(2), popup.levelButton(0), [&] { return link->drain(); }, false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", " + action.toStdString());
            // Calls the accessible action directly, a path that does not pass through mouse or key
            // events. It therefore has to lead to the same command by itself.
            QAccessible::queryAccessibleInterface(row.other)->actionInterface()->doAction(action);
            runPending();
            EXPECT_FALSE(row.sent().isEmpty()) << "the reader's action chose nothing";
            // For the mode the marks have changed places, so the other button is checked. For the
            // level they have not: level 2 is still marked although AT+POWE0 is on its way.
            EXPECT_EQ(heard(row.other), (Heard {true, row.takenAtOnce}));
            EXPECT_EQ(heard(row.chosen), (Heard {true, !row.takenAtOnce}));
        }
    }
}

// The focus ring of a filled button is drawn outside it, on the card, in a colour that stands out
// from the card: inside a red or blue fill it was lost.
TEST_F(LimiterWidgetsTest, TheFocusRingOfAColouredButtonStandsOutFromTheCard)
{
    for (const char* scheme : {"light", "dark"}) {
        // The scheme is set before the palette is read and the popup is built, so both use the
        // same colours.
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        const QColor card = Palette::current().secondaryBackground;
        auto link = std::make_shared<LiveLinkEnvironment>();
        ConnectionPopupView popup(link, [] {});
        popup.resize(400, 900);
        popup.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
        runPending();
        // Marks level 3 as chosen, which makes it one of the filled buttons whose ring is tested.
        reply(QStringLiteral("OK+POWE:3"));
        for (QPushButton* button : {popup.disconnectButton(), popup.renameButton(), popup.levelButton(3)}) {
            ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
            button->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // The strongest contrast with the card in the band just outside the button.
            QImage image(popup.size(), QImage::Format_RGB32);
            // The image starts out in the card's colour and only the children are rendered on it,
            // so whatever differs from that colour beside a button was drawn there.
            image.fill(card);
            popup.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            const QRect edge = button->geometry();
            double best = 1;
            // Samples the second and third pixel columns outside the button on both sides. right()
            // is the last column inside, so +2 there matches -2 at left(). Ten rows at the top and
            // bottom are left out to keep clear of the corners.
            for (int y = edge.top() + 10; y < edge.bottom() - 10; ++y)
                for (int x : {edge.left() - 3, edge.left() - 2, edge.right() + 2, edge.right() + 3})
                    best = std::max(best, contrastRatio(image.pixelColor(x, y), card));
            EXPECT_GE(best, 3.0) << scheme << " " << button->text().toStdString();
        }
    }
    // The theme is shared by the whole process; clearing the preference keeps the last scheme from
    // reaching the tests that follow.
    Theme::shared().setPreference(std::nullopt);
}

// The Cutoff Threshold and Power Injector sheets open on their slider; its focus shows as the ring
// the other controls get, standing out from the sheet, not as the style's thin highlight alone.
TEST_F(LimiterWidgetsTest, TheSettingSheetsFirstFocusOnTheSliderShowsTheRing)
{
    for (const char* scheme : {"light", "dark"}) {
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        const QColor background = Palette::current().background;
        // The two formats match the two sheets, watts and the injection limit; the ring has to
        // show whatever label accompanies the slider.
        for (const char* format : {"%.2fW", "Limit: %.2fWh"}) {
            // 500 of 1500 puts the handle a third of the way along, away from both ends where the
            // ring is sampled.
            float value = 500;
            PowerSettingSheet sheet(
                {QStringLiteral("Cutoff Threshold"), QStringLiteral("m"), std::nullopt},
                {QStringLiteral("slider.horizontal.3"), [&] { return value; }, [&](float v) { value = v; }, 0, 1500, 1,
                    QString::fromLatin1(format), 100.0f, {}},
                [] {}, [] {}, [] {});
            sheet.resize(480, 760);
            sheet.show();
            // Needed for the sheet to have a focused widget at all. The test sets no focus itself,
            // because the subject is where the sheet puts it on opening.
            QApplication::setActiveWindow(&sheet);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
            QApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), sheet.slider()) << format;
            QImage image(sheet.size(), QImage::Format_RGB32);
            image.fill(background);
            sheet.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            // The slider's position is translated into the sheet's coordinates, those of the
            // rendered image; its own geometry is relative to its parent.
            const QRect edge(sheet.slider()->mapTo(&sheet, QPoint(0, 0)), sheet.slider()->size());
            double best = 1;
            // One row at half height is enough here, two pixels deep on each side; the best of the
            // four contrasts counts, since the ring need not fill the whole band.
            for (int x : {edge.left() - 3, edge.left() - 2, edge.right() + 2, edge.right() + 3})
                best = std::max(best, contrastRatio(image.pixelColor(x, edge.center().y()), background));
            EXPECT_GE(best, 3.0) << scheme << " " << format;
        }
    }
    Theme::shared().setPreference(std::nullopt);
}

// A reader hears each tile's value in words; the instant power tile does nothing when pressed, so
// it is a text with its value in its name, which Tab passes by.
TEST_F(LimiterWidgetsTest, TheTilesSayTheirValuesAndOnlyThoseThatActAreButtons)
{
    auto model = HardwareModeViewModel::create(env);
    HardwareModeView view(model);
    view.resize(800, 1000);
    view.show();
    // Gives the tiles known values: 5.00 times 9.00 is 45.00 watts, 65 minutes is 1 hour 5
    // minutes, and 7.71 is spoken with its unit written out.
    for (const char* text : {"OK+STAT:5.00/9.00", "OK+LPWR:7.71", "OK+RETR:65", "OK+HLEN:1"})
        reply(QString::fromLatin1(text));
    // tile is the position among the quick actions: 0 threshold, 1 retry time, 3 instant power.
    // focusable tells whether the keyboard can reach it.
    struct Case {
        int tile;
        QAccessible::Role role;
        const char* name;
        const char* description;
        bool focusable;
    };
    // A tile that acts keeps its value in the description, apart from its name. The instant power
    // tile has no action, so its value goes into the name and the description is empty.
    for (const Case& c : {Case {0, QAccessible::Button, "Cutoff Threshold", "Cuts off below 7.71 watts", true},
             Case {1, QAccessible::Button, "Retry Time", "1 hour 5 minutes", true},
             Case {3, QAccessible::StaticText, "Instant Power: 45.00 watts", "", false}}) {
        ActionCard* tile = view.quickActions()[c.tile];
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(tile);
        EXPECT_EQ(reader->role(), c.role) << c.name;
        EXPECT_EQ(reader->text(QAccessible::Name), c.name);
        EXPECT_EQ(reader->text(QAccessible::Description), c.description) << c.name;
        EXPECT_EQ(tile->focusPolicy() != Qt::NoFocus, c.focusable) << c.name;
    }
}

// The off switch shows its track on the card in both schemes, not only its white knob.
TEST_F(LimiterWidgetsTest, TheOffSwitchShowsItsTrackOnTheCard)
{
    for (const char* scheme : {"light", "dark"}) {
        Theme::shared().setPreference(QString::fromLatin1(scheme));
        LimiterSwitch toggle;
        toggle.setOn(false);
        // The limiter card's glass over the screen's black or white.
        const QColor card = Theme::shared().isDark() ? QColor(0x1C, 0x1C, 0x1E) : QColor(Qt::white);
        QImage image(toggle.size(), QImage::Format_RGB32);
        image.fill(card);
        toggle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The track's far end, where the knob is not.
        double best = 1;
        // Columns 36 to 50 lie towards the right end, away from the knob in its off position, so
        // the white knob cannot supply the contrast that the track itself has to show.
        for (int y = 4; y < 27; ++y)
            for (int x = 36; x < 51; ++x)
                best = std::max(best, contrastRatio(image.pixelColor(x, y), card));
        EXPECT_GE(best, 3.0) << scheme;
    }
    // Clears the shared theme's preference again, so that no later test inherits the dark scheme.
    Theme::shared().setPreference(std::nullopt);
}

} // namespace
