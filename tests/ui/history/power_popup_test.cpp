// The power popup's modes, restrictions, supply query cool-down, values and sentence, and the
// charts of the stored charging profile, against fake services in virtual time.
#include "platform/runtime/clock.h"
#include "support/text_contrast.h"
#include "support/virtual_time.h"
#include "ui/history/line_chart_view.h"
#include "ui/history/power_popup_overlay.h"
#include "ui/history/power_popup_services.h"
#include "ui/history/power_view_popup.h"
#include "ui/history/power_view_popup_model.h"
#include "ui/kit/keyboard_actions.h"
#include "ui/kit/palette.h"
#include "ui/kit/theme.h"
#include "ui/shell/presentation_host.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

using Model = PowerViewPopupModel;

// Each query is answered from a public field, so a test arranges a supply, engine or link state by
// plain assignment and then reads what the model asked for from applies, queued and records.
// Assigning a field tells nobody; setPdSupply() is the one way here to change a value and notify
// the observer as well.
class FakePowerServices : public PowerPopupServices {
public:
    // One default record makes index 0 valid from the start, which record() in the fixture relies
    // on.
    std::vector<SettingsStruct> records {SettingsStruct {}};
    int index = 0;
    bool pdSupply = true;
    bool lastDischarging = false;
    bool engine = true;
    bool running = true;
    bool paused = false;
    bool commandedDischarging = false;
    std::optional<int> applied;
    std::optional<USBPowerReading> sample;
    int applies = 0;
    bool connected = true;
    QStringList queued;
    bool charging = true;

    const std::vector<SettingsStruct>& settings() const override { return records; }
    int selectedDeviceIndex() const override { return index; }
    bool isPdSupply() const override { return pdSupply; }
    // There is one observer slot: a second registration replaces the first, and releasing either
    // subscription clears it. A test that depends on the notification should keep a single
    // observer open.
    Subscription observeVoltaroState(std::function<void()> changed) override
    {
        stateChanged = std::move(changed);
        // The release captures this, so the fake has to outlive the subscription. Clearing the
        // slot is also what lets a test see that observation has ended.
        return Subscription([this] { stateChanged = nullptr; });
    }
    // A write to the shared flags, as the engine makes it.
    void setPdSupply(bool value)
    {
        pdSupply = value;
        // The slot is empty before anyone observes and after release; the flag still changes then,
        // silently.
        if (stateChanged)
            stateChanged();
    }
    std::function<void()> stateChanged;
    bool lastPowerStateDischarging() const override { return lastDischarging; }
    bool hasEngine() const override { return engine; }
    bool engineRunning() const override { return running; }
    bool chargingIntentionallyPaused() const override { return paused; }
    bool lastCommandedDischarging() const override { return commandedDischarging; }
    std::optional<int> lastAppliedPowerMode() const override { return applied; }
    std::optional<USBPowerReading> currentPowerSample(Date) const override { return sample; }
    // Counts the request and leaves applied alone, so the mode the engine is said to run changes
    // only when a test writes it.
    void applyStoredPowerMode() override { ++applies; }
    bool linkConnected() const override { return connected; }
    // Despite the name the command is appended, so queued reads in the order of asking, not in the
    // order of sending.
    void enqueueAtFront(const QString& command) override { queued.append(command); }
    bool hostBatteryCharging() override { return charging; }
    // The index is used unchecked, so the model has to reject one outside the records before it
    // calls this.
    void savePowerDeliveryMode(int i, int raw) override
    {
        records[static_cast<std::size_t>(i)].powerDeliveryMode = raw;
    }
};

// The services are shared between the fixture and the models under test, so a field changed in
// mid-test is seen at the model's next query. A fresh fixture for each test starts the counters at
// zero, while the console capture gathers lines over the whole test.
class PowerPopupTest : public test::VirtualTimeTest {
protected:
    // This is record 0 whatever services->index says, and the reference holds only until the
    // records vector is reallocated.
    SettingsStruct& record() { return services->records[0]; }
    std::shared_ptr<FakePowerServices> services = std::make_shared<FakePowerServices>();
    test::ConsoleCapture console;
};

TEST_F(PowerPopupTest, WithoutAPdSupplyOnlyBasicIsOfferedAndBufferedDischargeRestrictsIt)
{
    services->pdSupply = false;
    record().bufferedDischargeWhilePaused = true;
    Model model(services);
    EXPECT_EQ(Model::availableModes(model.isPdSupplyAvailable()), std::vector<int> {Model::basic});
    // Basic is available but not allowed: the first list follows the supply, the second also takes
    // in the record's restrictions. Here nothing is left in it.
    EXPECT_TRUE(model.allowedModes().empty());
    EXPECT_TRUE(model.isModeRestricted(Model::basic));
    // The second argument says that the tapped mode is restricted. The model then raises the alert
    // and stops before the engine is asked, which the apply count of 0 confirms below.
    model.selectMode(Model::basic, true);
    EXPECT_TRUE(model.showBasicModeRestrictionAlert.get());
    EXPECT_EQ(model.restrictionMessage(Model::basic),
        QStringLiteral("Basic 5V mode is disabled while Buffered Discharge Mode is enabled. Disable Buffered Discharge "
                       "Mode to use Basic 5V."));
    EXPECT_EQ(services->applies, 0);

    // The other ways to PD: the notebook dongle, or an engine that holds charging back.
    record().hasPowerDeliveryCapability = true;
    // The capability flag stays set for both device types, so the change of result between FFD6
    // and FFD3 shows that the flag alone does not give PD.
    record().deviceType = QStringLiteral("FFD6");
    EXPECT_TRUE(model.isPdSupplyAvailable());
    record().deviceType = QStringLiteral("FFD3");
    EXPECT_FALSE(model.isPdSupplyAvailable());
    // The device type is still FFD3, so PD can now come only from the pause. Taking the engine
    // away afterwards, with paused still true, shows that the pause counts only together with an
    // engine.
    services->paused = true;
    EXPECT_TRUE(model.isPdSupplyAvailable());
    services->engine = false;
    EXPECT_FALSE(model.isPdSupplyAvailable());
}

TEST_F(PowerPopupTest, HalfPowerOnlyShowsHalfPowerWhateverIsSelectedAndSendsOtherTapsToTheAlert)
{
    record().halfPowerModeOnly = true;
    Model model(services);
    // Writing the field directly goes round selectMode(), leaving a selection that contradicts the
    // lock. The display and the stored preference both have to answer from the record's lock
    // instead.
    model.selectedMode = Model::basic;
    EXPECT_EQ(model.activeDisplayMode(), Model::halfPD);
    EXPECT_EQ(model.storedPreferredMode(), Model::halfPD);
    model.selectMode(Model::halfPD, model.isModeRestricted(Model::halfPD));
    EXPECT_EQ(services->applies, 0) << "the locked mode: nothing to do";
    model.selectMode(Model::fullPD, model.isModeRestricted(Model::fullPD));
    EXPECT_TRUE(model.showHalfPowerModeOnlyAlert.get());
    EXPECT_EQ(model.restrictionMessage(Model::fullPD),
        QStringLiteral("Turn off Half Power mode only in Settings to select another power mode."));

    // The handler writes 3 itself, so the check below proves that the notification was posted, not
    // which tab it carried.
    int switched = -1;
    auto token = NotificationCenter::shared().addObserver(
        QStringLiteral("openSettingsTab"), [&](const Notification&) { switched = 3; });
    int closed = 0;
    model.close = [&] { ++closed; };
    // One call has three effects that are checked in turn: the notification is posted, the close
    // callback runs once, and the alert flag is cleared so the alert does not outlast the popup.
    model.openSettings();
    EXPECT_EQ(switched, 3);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(model.showHalfPowerModeOnlyAlert.get());
}

TEST_F(PowerPopupTest, ChoosingAModeStoresItAndAsksTheEngineToApplyIt)
{
    Model model(services);
    // Half power is stored as raw value 3. Storing, selecting and applying all happen within this
    // one call, so no time has to be advanced before the checks.
    model.selectMode(Model::halfPD, false);
    EXPECT_EQ(record().powerDeliveryMode.value(), 3);
    EXPECT_EQ(model.selectedMode, Model::halfPD);
    EXPECT_EQ(services->applies, 1);
    EXPECT_TRUE(console.lines().contains(QStringLiteral("Saved power mode Half Power (rawValue: 3) to settings[0]")));

    // Stored values outside 1 to 3 load as the fallback and read as full power.
    for (int stored : {0, 7}) {
        // 0 and 7 lie on either side of the valid range. The selection is still half power from
        // the step above when the first of them is loaded, so a load that left it untouched would
        // fail the check.
        record().powerDeliveryMode = stored;
        model.loadSelectedMode();
        EXPECT_EQ(model.selectedMode, Model::fullPD);
        EXPECT_EQ(model.storedPreferredMode(), Model::fullPD);
        EXPECT_TRUE(console.lines().contains(
            QStringLiteral("Invalid saved power mode rawValue (%1). Using default available.").arg(stored)));
    }

    // An index outside the records: nothing stored, nothing restricted.
    services->index = 4;
    // The model was built while the index was 0 and still reports 4 here, so it reads the index at
    // each call. With a single record, 4 is outside, and the save is refused with a log line.
    model.selectMode(Model::basic, false);
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("Error: currentSelectedDevice index (4) is out of bounds. Cannot save power mode.")));
    EXPECT_FALSE(model.isModeRestricted(Model::basic));
    EXPECT_FALSE(model.storedPreferredMode());
}

TEST_F(PowerPopupTest, TheSupplyQueryWaitsSixtySecondsWithinOnePresentation)
{
    Model first(services);
    // The appearance query goes out at once and starts the 60 second cool-down from this moment in
    // virtual time.
    first.appear();
    EXPECT_EQ(services->queued, QStringList {QStringLiteral("AT+ISPD?")});
    advance(30);
    // The notification arrives 30 seconds after the query, inside the cool-down, so it leaves a
    // log line and no command.
    NotificationCenter::shared().post(QStringLiteral("peripheralConnected"));
    EXPECT_EQ(services->queued.size(), 1) << "within 60 s of the appearance query";
    EXPECT_TRUE(console.lines().contains(
        QStringLiteral("PowerPopupView: Skipping ISPD query - sent 30.0s ago (cooldown: 60.0s). Reason: peripheral "
                       "connected")));
    Model second(services); // a new presentation has its own time stamp
    second.appear();
    EXPECT_EQ(services->queued.size(), 2);
    // Now 61 seconds have passed for the first popup and 31 for the second. The notification
    // reaches both, but only the first may send, so the count goes from 2 to 3 and not to 4.
    advance(31);
    NotificationCenter::shared().post(QStringLiteral("peripheralConnected"));
    EXPECT_EQ(services->queued.size(), 3) << "the first popup's cool-down has passed";
    first.disappear();
    second.disappear();

    services->connected = false;
    // A new model has no earlier query, so the cool-down cannot be what holds this one back. The
    // count stays at 3 because the link is down.
    Model offline(services);
    offline.sendISPDQueryIfNeeded(QStringLiteral("PopupView appeared"));
    EXPECT_EQ(services->queued.size(), 3);
}

TEST_F(PowerPopupTest, TheValuesAndTheSentenceFollowTheReadings)
{
    Model model(services);
    // The fake has no sample yet, so the values are dots and the sentence is the waiting one.
    model.appear();
    EXPECT_EQ(model.watts, QStringLiteral("..."));
    EXPECT_EQ(model.descriptionText, Model::kWaiting);

    // The first two cases sit on either side of the threshold: exactly 0.5 W still counts as
    // little draw, 0.51 W does not. The third keeps the power well above it and turns battery
    // charging off, which changes the sentence.
    struct Case {
        double watts;
        bool charging;
        const char* sentence;
    } cases[] = {
        {0.5, true, "Voltaro reports little or no power draw."},
        {0.51, true,
            "Your device is drawing power from the charger. The values shown are instantaneous and will "
            "vary during charging."},
        {12, false, "Voltaro is supplying power. Battery charging is inactive."},
    };
    for (const auto& c : cases) {
        // The middle value, the current, is left out on purpose to check how a missing reading is
        // shown.
        services->sample = USBPowerReading {5.04, std::nullopt, c.watts};
        services->charging = c.charging;
        advance(1); // the ticker
        EXPECT_EQ(model.descriptionText, QString::fromUtf8(c.sentence)) << c.watts;
    }
    // These checks see the last case of the loop. Volts are shown with one decimal, so 5.04
    // becomes 5.0; watts get two, so 12 becomes 12.00; the missing current stays as dots while the
    // others show numbers.
    EXPECT_EQ(model.volts, QStringLiteral("5.0 V"));
    EXPECT_EQ(model.amps, QStringLiteral("..."));
    EXPECT_EQ(model.watts, QStringLiteral("12.00 W"));

    // The fake still holds the 12 W sample, so the dots come from the notification itself and not
    // from an empty reading.
    NotificationCenter::shared().post(QStringLiteral("peripheralDisconnected"));
    EXPECT_EQ(model.watts, QStringLiteral("...")) << "at once, before the next tick";
    EXPECT_EQ(model.descriptionText, Model::kWaiting);

    services->applied = Model::basic; // the engine runs another mode than the stored one
    // Called directly because no tick has run since the change. The sentence about the differing
    // mode takes the place of the waiting sentence that was showing.
    model.updateDescriptionText();
    EXPECT_EQ(model.descriptionText, QStringLiteral("Using Basic 5V. Preferred mode: Full Power."));
    model.disappear();
}

TEST_F(PowerPopupTest, ChartEntriesKeepTheirPositionsAndNeedTwoPointsNotAllZero)
{
    // The rows have gaps to test which points survive. The milliamp hours come from the second
    // value divided by the fifth, times 1000: row 1 gives 2.0 / 5.0 = 400 and row 3 gives 4.0 /
    // 4.0 = 1000. Row 0 has no fifth value and row 2 has zero there, so both drop out, and the
    // others keep positions 1 and 3 instead of closing up.
    std::vector<ChargeStruct> profile(4);
    profile[0] = {60, 1.0, 10, 2.0, std::nullopt, 0};
    profile[1] = {60, 2.0, 20, std::nullopt, 5.0, 0};
    profile[2] = {60, 3.0, 30, 1.0, 0.0, 0};
    profile[3] = {60, 4.0, 0, std::nullopt, 4.0, 0};
    const auto mah = PowerChart::entries(profile, PowerChartSeries::milliampHours);
    ASSERT_EQ(mah.size(), 2U);
    EXPECT_EQ(mah[0], QPointF(1, 400));
    EXPECT_EQ(mah[1], QPointF(3, 1000));
    EXPECT_EQ(PowerChart::entries(profile, PowerChartSeries::current).size(), 2U);
    // The last value is 0 in every row, and a flat line at zero counts as no data.
    EXPECT_FALSE(PowerChart::hasData(PowerChart::entries(profile, PowerChartSeries::thermal))) << "all zero";
    EXPECT_TRUE(PowerChart::hasData(PowerChart::entries(profile, PowerChartSeries::power)));
    EXPECT_FALSE(PowerChart::hasData({QPointF(0, 3)})) << "one point";
    EXPECT_EQ(
        PowerChart::axisLabel(PowerChartSeries::thermal), QStringLiteral("Thermal level (0 normal \u2013 3 critical)"));
    // The raw values in use run from 0 to 5, so 6 is the first that gives an empty result.
    EXPECT_FALSE(PowerChart::fromRaw(6));

    // The popup's section reads the selected record's current profile.
    DeviceProfileStruct minutes {QStringLiteral("Run"), profile, 1, 0};
    // This profile and the one above differ in their third field, 1 against 0, and that is what
    // turns the axis title from Minutes to Index. The default profile has a title of its own, and
    // an index outside the list, such as 9, falls back to Index.
    DeviceProfileStruct index {QStringLiteral("Other"), {}, 0, 0};
    record().devicePowerProfiles = {DeviceProfileStruct::defaultProfile(), index, minutes};
    Model model(services);
    struct Case {
        std::int64_t current;
        const char* title;
    } titles[] = {{0, "Charge Level (%)"}, {1, "Index"}, {2, "Minutes"}, {9, "Index"}};
    for (const auto& c : titles) {
        record().currentPowerProfile = c.current;
        EXPECT_EQ(model.xAxisTitle(), QLatin1String(c.title)) << c.current;
    }
    record().currentPowerProfile = 2;
    EXPECT_TRUE(model.hasChartData());
    // Only the index changes here; the profile with usable points is still stored, so the false
    // result comes from the failed lookup.
    record().currentPowerProfile = 9;
    EXPECT_FALSE(model.hasChartData()) << "an index outside the profiles";
}

TEST_F(PowerPopupTest, TheOpenPopupFollowsTheSupplyFlagItselfAndOneModeIsAlwaysDrawnSelected)
{
    auto model = std::make_unique<Model>(services);
    PowerPopupOverlay overlay(std::move(model), [] {});
    overlay.resize(420, 800);
    overlay.show();
    // Lets the work queued by showing the overlay finish before the buttons are inspected.
    runPending();
    PowerViewPopup& popup = *overlay.popup();
    // Bold type is taken as the sign of the selected mode. The whole list is returned so that no
    // bold button and two bold buttons both fail the comparison. isVisibleTo() leaves out the
    // buttons the popup has hidden without depending on whether the window itself is on screen.
    auto drawnSelected = [&] {
        std::vector<int> bold;
        for (int mode : {Model::basic, Model::fullPD, Model::halfPD})
            if (popup.modeButton(mode)->isVisibleTo(&popup) && popup.modeButton(mode)->font().bold())
                bold.push_back(mode);
        return bold;
    };
    EXPECT_EQ(drawnSelected(), std::vector<int> {Model::fullPD});

    // The adapter is unplugged: nobody posts, the shared flag just turns false.
    services->setPdSupply(false);
    // The observer runs inside setPdSupply(), so the buttons have to be right at once, with no
    // tick and no pending work in between.
    EXPECT_EQ(drawnSelected(), std::vector<int> {Model::basic}) << "only Basic 5V is left, and it is the one drawn";
    EXPECT_TRUE(console.lines().contains(QStringLiteral("PowerPopupView: voltaroState.isPdSupply changed to false.")));
    // Full Power is drawn again without a tap once the flag returns.
    services->setPdSupply(true);
    EXPECT_EQ(drawnSelected(), std::vector<int> {Model::fullPD});

    // Hiding has to release the subscription. The flag change after it then finds an empty slot.
    overlay.hide();
    services->setPdSupply(false);
    EXPECT_FALSE(services->stateChanged) << "a closed popup observes nothing";
}

TEST_F(PowerPopupTest, ALandscapeAreaPutsTheProfileBesideTheValuesInAWiderCard)
{
    struct Case {
        QSize area;
        bool landscape;
        int cardMaxWidth;
    };
    // A square area counts as portrait, as the 700 by 700 case shows. In landscape the limit
    // depends on the width too: 680 at a width of 1000, but 560 at a width of 600.
    for (const Case& c : {Case {{420, 800}, false, 400}, Case {{1000, 640}, true, 680}, Case {{600, 480}, true, 560},
             Case {{700, 700}, false, 400}}) {
        // A new overlay for each area keeps the layout of one case from carrying over into the
        // next.
        PowerPopupOverlay overlay(std::make_unique<Model>(services), [] {});
        overlay.resize(c.area);
        overlay.show();
        runPending();
        PowerViewPopup& popup = *overlay.popup();
        EXPECT_EQ(popup.isLandscape(), c.landscape) << c.area.width() << "x" << c.area.height();
        // The limit is a static calculation on the area, so it is checked apart from the width the
        // card really takes.
        EXPECT_EQ(PowerPopupOverlay::cardMaxWidth(c.area.width(), c.area.height()), c.cardMaxWidth);
        EXPECT_LE(overlay.cardRect().width(), c.cardMaxWidth);
        const QRect profile = popup.profileSection()->geometry();
        // geometry() is relative to the parent widget, so comparing the two rectangles makes sense
        // only while the profile section and the container of the mode buttons share a parent.
        const QRect modes = popup.modeButton(Model::basic)->parentWidget()->geometry();
        if (c.landscape) {
            EXPECT_GE(profile.left(), modes.right()) << "the profile is the second column";
            // 400 is the portrait limit, so this fails if the card keeps its portrait width beside
            // a second column.
            EXPECT_GT(overlay.cardRect().width(), 400);
        } else {
            EXPECT_LT(profile.bottom(), modes.top()) << "the profile sits above the modes";
        }
    }
}

TEST_F(PowerPopupTest, TheChartRedrawsForEachSeriesAndFollowsASwitchOfScheme)
{
    // Every row is complete and the last values are not all zero, so each of the three series
    // below yields exactly three points.
    std::vector<ChargeStruct> profile(3);
    profile[0] = {60, 1.0, 10, 2.0, 5.0, 0};
    profile[1] = {60, 2.0, 20, 3.0, 5.0, 1};
    profile[2] = {60, 3.0, 30, 4.0, 5.0, 2};
    record().devicePowerProfiles = {DeviceProfileStruct {QStringLiteral("Run"), profile, 1, 0}};
    record().currentPowerProfile = 0;
    // The theme is shared by the whole process. Setting it explicitly keeps the colours from
    // depending on the system's scheme.
    Theme::shared().setPreference(QStringLiteral("light"));
    PowerPopupOverlay overlay(std::make_unique<Model>(services), [] {});
    overlay.resize(420, 800);
    overlay.show();
    runPending();
    PowerViewPopup& popup = *overlay.popup();
    // Each series replaces the line and its axes (the old ones must not pile up: the leak check
    // at exit sees them).
    for (auto series : {PowerChartSeries::current, PowerChartSeries::thermal, PowerChartSeries::power}) {
        // The click goes through the button's own handler, so the path from button to model to
        // chart is tested as a whole.
        popup.seriesButton(series)->click();
        EXPECT_EQ(popup.chart()->pointCount(), 3) << PowerChart::buttonTitle(series).toStdString();
    }
    EXPECT_EQ(popup.chart()->backgroundColor(), Palette::of(ColorScheme::light).background);
    // The label is found by its text. The same pointer is read again after the switch to dark, so
    // the popup has to restyle this label, not rebuild it.
    QLabel* hint = nullptr;
    for (auto* l : popup.findChildren<QLabel*>())
        hint = l->text() == QLatin1String("Click outside to dismiss") ? l : hint;
    ASSERT_NE(hint, nullptr);
    EXPECT_GE(test::drawnTextContrast(hint, Palette::of(ColorScheme::light).background), 4.5);
    Theme::shared().setPreference(QStringLiteral("dark"));
    // Nothing pending is run after the switch, so the chart must take the new colours within the
    // call that changes the preference.
    EXPECT_EQ(popup.chart()->backgroundColor(), Palette::of(ColorScheme::dark).background);
    EXPECT_EQ(popup.chart()->lineColor(), Palette::of(ColorScheme::dark).label);
    EXPECT_GE(test::drawnTextContrast(hint, Palette::of(ColorScheme::dark).background), 4.5);
    // Drops the preference again, so that later tests in the same process do not inherit the dark
    // scheme.
    Theme::shared().setPreference(std::nullopt);
}

// A reader hears which mode and which series are chosen, the mark following the model; the chart
// is one named picture, no focus stop (it offers nothing by keyboard).
TEST_F(PowerPopupTest, EachChoiceSaysWhetherItIsChosenAndTheChartIsOneNamedPicture)
{
    std::vector<ChargeStruct> profile(3);
    profile[0] = {60, 1.0, 10, 2.0, 5.0, 0};
    profile[1] = {60, 2.0, 20, 3.0, 5.0, 1};
    profile[2] = {60, 3.0, 30, 4.0, 5.0, 2};
    record().devicePowerProfiles = {DeviceProfileStruct {QStringLiteral("Run"), profile, 1, 0}};
    record().currentPowerProfile = 0;
    PowerPopupOverlay overlay(std::make_unique<Model>(services), [] {});
    overlay.resize(420, 800);
    overlay.show();
    runPending();
    PowerViewPopup& popup = *overlay.popup();
    // The state is read through the accessibility interface, as a reader gets it, not from the
    // widget. "plain" sets a button that is not announced as checkable apart from one that is
    // merely not chosen.
    const auto chosen = [](QWidget* w) {
        const QAccessible::State state = QAccessible::queryAccessibleInterface(w)->state();
        return state.checkable ? (state.checked ? "chosen" : "not chosen") : "plain";
    };
    EXPECT_STREQ(chosen(popup.modeButton(Model::fullPD)), "chosen");
    EXPECT_STREQ(chosen(popup.modeButton(Model::basic)), "not chosen");
    EXPECT_STREQ(chosen(popup.modeButton(Model::halfPD)), "not chosen");
    // Choosing another mode has to move the mark: one button gains it and the former one loses it.
    popup.modeButton(Model::halfPD)->click();
    runPending();
    EXPECT_STREQ(chosen(popup.modeButton(Model::halfPD)), "chosen");
    EXPECT_STREQ(chosen(popup.modeButton(Model::fullPD)), "not chosen");

    // All six series are checked after each click. The second pass starts with thermal marked, so
    // a mark left behind by the first click would be caught.
    for (auto series : {PowerChartSeries::thermal, PowerChartSeries::power}) {
        popup.seriesButton(series)->click();
        for (int raw = 0; raw <= 5; ++raw) {
            const auto other = static_cast<PowerChartSeries>(raw);
            EXPECT_STREQ(chosen(popup.seriesButton(other)), other == series ? "chosen" : "not chosen")
                << PowerChart::buttonTitle(other).toStdString();
        }
    }

    QWidget* chart = popup.chart();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chart)->role(), QAccessible::Chart);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Name).isEmpty());
    // Looks through the widgets nested inside the chart, since one of those could take the focus
    // even where the chart itself does not.
    std::vector<QWidget*> stops;
    for (QWidget* w : chart->findChildren<QWidget*>())
        if (w->focusPolicy() != Qt::NoFocus)
            stops.push_back(w);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(stops.empty()) << stops.size() << " focus stops in the chart, first "
                               << stops.front()->metaObject()->className();
}

// The popup as Control presents it: the first focus, Tab and the arrows read the modes without
// choosing one (a mode renegotiates the supply); Space or Return chooses the focused one.
TEST_F(PowerPopupTest, TheModesAreReadByKeysWithoutSwitchingTheCharger)
{
    KeyboardActions::install(); // as the window does: Return presses the focused button
    // The two sizes give the two layouts, and with them two orders of focus: modes first in
    // landscape, profile first in portrait.
    for (const QSize size : {QSize(1366, 768), QSize(420, 800)}) {
        SCOPED_TRACE(size.width());
        record().powerDeliveryMode = Model::fullPD;
        // The services live on across both sizes, and the first pass leaves the count at 2. The
        // queue is not cleared; its state after opening is taken as the baseline instead.
        services->applies = 0;
        QWidget window;
        auto* host = new PresentationHost(new QWidget, &window);
        (new QVBoxLayout(&window))->addWidget(host);
        window.resize(size);
        window.show();
        window.activateWindow();
        // This has to be an assertion: without an active window there may be no focus widget, and
        // the key presses below would have no target.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        auto* overlay = new PowerPopupOverlay(std::make_unique<Model>(services), [host] { host->closePopup(); });
        host->showPopupLayer(overlay);
        runPending();
        PowerViewPopup& popup = *overlay->popup();
        QPushButton* full = popup.modeButton(Model::fullPD);
        const QStringList queued = services->queued; // what opening it asks the dongle
        // Asked afresh at every use, because each key press may move the focus.
        const auto focus = [] { return QApplication::focusWidget(); };
        if (size.width() > size.height()) {
            EXPECT_EQ(focus(), full) << "the first focus is the chosen mode";
        } else {
            // The profile comes first, on its chosen series; one Tab past the series, the chosen mode.
            const PowerChartSeries series = popup.model().selectedChartSeries;
            EXPECT_EQ(focus(), popup.seriesButton(series));
            QTest::keyClick(focus(), Qt::Key_Down);
            QTest::keyClick(focus(), Qt::Key_Right);
            EXPECT_NE(focus(), popup.seriesButton(series));
            EXPECT_EQ(popup.model().selectedChartSeries, series) << "the arrows read the series, choose none";
            EXPECT_TRUE(popup.seriesButton(series)->isChecked());
            QTest::keyClick(focus(), Qt::Key_Tab);
            EXPECT_EQ(focus(), full);
        }
        // Checks every trace a choice could leave: the mark, the request to the engine, the stored
        // value and the commands queued since opening.
        const auto untouched = [&](const char* after) {
            EXPECT_TRUE(full->isChecked()) << after;
            EXPECT_EQ(services->applies, 0) << after;
            EXPECT_EQ(record().powerDeliveryMode.value(), Model::fullPD) << after;
            EXPECT_EQ(services->queued, queued) << after;
        };
        // The modes stand in the order basic, full, half. Right from full reaches half, and the
        // next one wraps round to basic.
        QTest::keyClick(focus(), Qt::Key_Right);
        EXPECT_EQ(focus(), popup.modeButton(Model::halfPD));
        QTest::keyClick(focus(), Qt::Key_Right);
        EXPECT_EQ(focus(), popup.modeButton(Model::basic)) << "round to the first";
        untouched("Right, Right");
        QTest::keyClick(focus(), Qt::Key_Left);
        QTest::keyClick(focus(), Qt::Key_Left);
        EXPECT_EQ(focus(), full);
        untouched("Left, Left");
        // Out and back in: on the chosen mode, whichever was focused last.
        QTest::keyClick(focus(), Qt::Key_Left);
        // The focus is on half or basic side of the group, not on the chosen mode, so Tab has to
        // leave the group instead of stepping to another mode.
        QTest::keyClick(focus(), Qt::Key_Tab);
        QTest::keyClick(focus(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(focus(), full);
        untouched("Tab out and back");

        QTest::keyClick(focus(), Qt::Key_Right);
        // The first key that may change anything: the focus is on half power after one Right, and
        // Space raises the count from 0 to 1.
        QTest::keyClick(focus(), Qt::Key_Space);
        runPending();
        EXPECT_EQ(services->applies, 1) << "Space chooses the focused mode";
        EXPECT_EQ(record().powerDeliveryMode.value(), Model::halfPD);
        EXPECT_TRUE(popup.modeButton(Model::halfPD)->isChecked());
        // Starts from half power, so the focus has to stay on the chosen button after Space. One
        // Left then leads back to full.
        QTest::keyClick(focus(), Qt::Key_Left);
        QTest::keyClick(focus(), Qt::Key_Return);
        runPending();
        EXPECT_EQ(services->applies, 2) << "so does Return";
        EXPECT_EQ(record().powerDeliveryMode.value(), Model::fullPD);
        // Closes the popup and runs what that queues while the window and host still exist.
        host->closePopup();
        runPending();
    }
}

} // namespace
} // namespace voltaro
