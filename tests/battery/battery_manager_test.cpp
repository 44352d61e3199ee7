/*
 * Drives the battery manager with a scripted power source and virtual time, to pin down when a new
 * level or charging flag is taken, held back or refused. A test writes a battery state into the
 * fake provider, moves the clock, then refreshes explicitly, through a getter or by firing a
 * change event. Three time rules overlap here: getters cache readings, sudden jumps to a low level
 * are refused, and short charging flips are held. The order of writing, advancing and refreshing
 * is therefore part of each case, and moving one step can bring another rule into play.
 */
#include "battery/battery_manager.h"
#include "battery/power_source_readings.h"

#include "battery/fake_power_source.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

class BatteryManagerTest : public test::VirtualTimeTest {
protected:
    BatteryManagerTest()
    {
        // The provider has to be in the context before the first `manager()` call, because
        // creating the shared manager already takes a reading.
        provider_ = std::make_shared<test::FakePowerSource>();
        context_.context().set<PowerSourceProvider>(provider_);
    }
    test::FakePowerSource& provider() { return *provider_; }
    BatteryManager& manager() { return BatteryManager::shared(); }

    // Accepts `percent` as the starting level, then lets `seconds` pass.
    void start(int percent, bool charging, double seconds = 0)
    {
        provider().setBattery(percent, charging);
        // An explicit refresh ignores the getter cache, so the reading is taken now and `seconds`
        // counts from it. Later calls within one test go through the jump rules like any other
        // reading.
        manager().updateCachedValues();
        advance(seconds);
    }

    test::LogCapture log_;
    std::shared_ptr<test::FakePowerSource> provider_;
};

TEST_F(BatteryManagerTest, NothingAcceptedBeforeTheFirstReading)
{
    // The fake starts with an empty list, so the refresh on creation finds no battery.
    // `batteryLevel()` reports that as -1, `latestBatteryLevel()` as an empty optional.
    EXPECT_EQ(manager().batteryLevel(), -1);
    EXPECT_EQ(manager().latestBatteryLevel(), std::nullopt);
    EXPECT_FALSE(manager().isCharging());
    EXPECT_TRUE(provider().isBatteryMonitoringEnabled());
}

TEST_F(BatteryManagerTest, GettersQueryThePlatformAtMostOncePerHalfSecond)
{
    provider().setBattery(60, true);
    manager(); // the first refresh happens on creation
    // A baseline rather than a fixed number, so the test does not depend on how many queries
    // creation makes.
    const int afterCreation = provider().listQueries;
    EXPECT_EQ(manager().batteryLevel(), 60);
    EXPECT_TRUE(manager().isCharging());
    advance(0.499);
    manager().latestBatteryLevel();
    EXPECT_EQ(provider().listQueries, afterCreation);
    // Brings the age of the reading to exactly 0.5 s, which already counts as expired. The level
    // changes before the getter runs, so 61 can only come from a new query.
    advance(0.001);
    provider().setBattery(61, true);
    EXPECT_EQ(manager().batteryLevel(), 61);
    EXPECT_EQ(provider().listQueries, afterCreation + 1);
    manager().updateCachedValues(); // an explicit refresh always asks
    EXPECT_EQ(provider().listQueries, afterCreation + 2);
}

TEST_F(BatteryManagerTest, SettingTheClockBackDoesNotFreezeTheCache)
{
    start(60, true);
    // Measured on the wall clock, the cached reading would now be about -3600 s old, and the
    // getters would serve it for another hour. Half a second of elapsed time has to be enough.
    runtime().setNow(Clock::now().addingTimeInterval(-3600));
    provider().setBattery(61, true);
    advance(0.5);
    EXPECT_EQ(manager().batteryLevel(), 61);
}

TEST_F(BatteryManagerTest, JumpsToALowLevelAreRejectedWithinThirtySeconds)
{
    // `from` is accepted when the manager is created, then `to` is read `after` seconds later.
    struct Case {
        int from;
        int to;
        double after;
        bool accepted;
    };
    // The rows bracket the rule. 57 to 5 is refused at 10 s and still at exactly 30 s, but taken
    // at 31 s. 15 to 5 moves ten points and is refused, 14 to 5 moves nine and passes. 5 to 50
    // passes because it ends at a high level, while 0 to 10 shows that a rise can be refused too.
    const Case cases[] = {
        {57, 5, 10, false},
        {57, 5, 31, true},
        {15, 5, 1, false},
        {14, 5, 1, true},
        {5, 50, 1, true},
        {0, 10, 1, false},
        {57, 5, 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " after " << c.after);
        // Each row gets its own runtime and context, so no accepted reading is left over from the
        // row before. The runtime is declared first and is therefore destroyed last, after the
        // context that runs on it.
        test::ScopedVirtualRuntime runtime;
        ScopedAppContext context;
        auto provider = std::make_shared<test::FakePowerSource>();
        context.context().set<PowerSourceProvider>(provider);
        provider->setBattery(c.from, true);
        auto& manager = BatteryManager::shared();
        runtime->advance(c.after);
        // The charging flag changes along with the level, so `isCharging()` shows whether the
        // reading was taken as a whole. AC power must be off as well, since it alone counts as
        // charging.
        provider->setBattery(c.to, false, false);
        manager.updateCachedValues();
        EXPECT_EQ(manager.batteryLevel(), c.accepted ? c.to : c.from);
        // This getter speaks for the last refresh only: a refused one leaves it empty, while
        // `batteryLevel()` goes on giving the old level.
        EXPECT_EQ(manager.latestBatteryLevel(), c.accepted ? std::optional(c.to) : std::nullopt);
        // A rejected refresh keeps the charging state too, but the adapter state is already new.
        EXPECT_EQ(manager.isCharging(), !c.accepted);
        EXPECT_EQ(manager.hostExternalPower(), false);
    }
}

TEST_F(BatteryManagerTest, TimeAsleepCountsTowardsTheRejectionAndFlipWindows)
{
    // Three hours of suspend right after a reading: the real drop is taken at the first reading
    // after wake, not 30 s later.
    start(57, true, 1);
    runtime().suspend(3 * 3600);
    provider().setBattery(5, false, false);
    manager().updateCachedValues();
    // After one second awake, a drop from 57 to 5 would be refused, so accepting it shows that the
    // suspended hours were counted.
    EXPECT_EQ(manager().latestBatteryLevel(), 5);
    EXPECT_FALSE(manager().isCharging());

    // Unplugged during the sleep, the level unchanged: not a brief flip.
    start(60, true, 0.5);
    // Only 0.5 s was spent awake, well inside the two-second hold on flips.
    runtime().suspend(3 * 3600);
    provider().setBattery(60, false, false);
    manager().updateCachedValues();
    EXPECT_FALSE(manager().isCharging());
}

TEST_F(BatteryManagerTest, TheFirstReadingIsAcceptedWhateverItSays)
{
    // The manager is first created inside `start()`, after the battery is set, so there is no
    // earlier level to compare 3 with.
    start(3, false);
    EXPECT_EQ(manager().latestBatteryLevel(), 3);
}

TEST_F(BatteryManagerTest, LosingTheBatteryKeepsTheLastAcceptedReading)
{
    start(57, true, 1);
    // A provider without an answer is read as level -1. One second after 57 that falls under the
    // jump rule, which is why the old level and charging state stay.
    provider().list = std::nullopt;
    manager().updateCachedValues();
    EXPECT_EQ(manager().batteryLevel(), 57);
    EXPECT_TRUE(manager().isCharging());
    EXPECT_EQ(manager().latestBatteryLevel(), std::nullopt);
    EXPECT_TRUE(log_.contains(QStringLiteral("Level jumped from 57% to -1%")));
}

TEST_F(BatteryManagerTest, BriefDischargeFlipsAreHeldForTwoSeconds)
{
    start(60, true, 1.5);
    provider().setBattery(60, false, false);
    manager().updateCachedValues();
    EXPECT_TRUE(manager().isCharging()) << "held 1.5 s after the last accepted update";
    EXPECT_TRUE(log_.contains(QStringLiteral("RAPID DISCHARGE FLIP DETECTED - Level unchanged (60%), charging "
                                             "true→false 1.5s")));
    // 1.5 s and 0.5 s make exactly 2 s, where the hold is over. The refresh that was held does not
    // restart the count; otherwise this one would come only 0.5 s into a new hold.
    advance(0.5);
    manager().updateCachedValues();
    EXPECT_FALSE(manager().isCharging()) << "2 s after the last accepted update";

    provider().setBattery(60, true);
    manager().updateCachedValues();
    EXPECT_TRUE(manager().isCharging()) << "false to true is taken at once";
}

TEST_F(BatteryManagerTest, FlipsThatAreNotHeld)
{
    // In all three parts only one second passes, so the hold would apply if nothing else lifted
    // it.
    start(0, true, 1);
    provider().setBattery(0, false, false);
    manager().updateCachedValues();
    EXPECT_FALSE(manager().isCharging()) << "level 0";

    // Going from 0 to 60 needs no waiting time, because the jump ends at a high level, and a
    // change to charging is taken at once.
    start(60, true, 1);
    provider().setBattery(59, false, false);
    manager().updateCachedValues();
    EXPECT_FALSE(manager().isCharging()) << "the level moved";

    start(60, true, 1);
    // The level stays at 60 this time, so the testing mode is the only thing that lets the flip
    // through.
    manager().deviceTestingMode = true;
    provider().setBattery(60, false, false);
    manager().updateCachedValues();
    EXPECT_FALSE(manager().isCharging()) << "testing candidate dongles";
    EXPECT_TRUE(log_.contains(QStringLiteral("Rapid state change allowed during device testing mode - true→false")));
}

TEST_F(BatteryManagerTest, ChargingMeansPowerFlowsIntoTheHost)
{
    QVariantMap d;
    d.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    d.insert(QStringLiteral("Current Capacity"), qint64(80));
    d.insert(QStringLiteral("Max Capacity"), qint64(100));
    // A negative current outweighs the `Is Charging` flag for the battery's own state.
    // `isCharging()` still answers true, and that flag is the only entry here that speaks for it.
    d.insert(QStringLiteral("Current"), qint64(-120));
    d.insert(QStringLiteral("Is Charging"), true);
    provider().setDescription(d);
    manager().updateCachedValues();
    EXPECT_EQ(manager().hostBatteryChargingState(), false) << "the battery drains";
    EXPECT_TRUE(manager().isCharging());

    // Now the other way round: no current and both flags false, so AC power alone has to make
    // `isCharging()` true.
    d.insert(QStringLiteral("Current"), qint64(0));
    d.insert(QStringLiteral("Power Source State"), QStringLiteral("AC Power"));
    d.insert(QStringLiteral("Is Charging"), false);
    d.insert(QStringLiteral("Is Charged"), false);
    provider().setDescription(d);
    manager().updateCachedValues();
    EXPECT_TRUE(manager().isCharging()) << "on AC power while the battery rests";
    EXPECT_EQ(manager().hostExternalPower(), true);
    EXPECT_EQ(manager().hostBatteryChargingState(), false);
}

TEST_F(BatteryManagerTest, TheSameDescriptionReadAgainFollowsTheLastKnownChargingState)
{
    // Neither flag: the reading falls back to the last known charging state.
    QVariantMap ambiguous;
    ambiguous.insert(QStringLiteral("Type"), QStringLiteral("InternalBattery"));
    ambiguous.insert(QStringLiteral("Current Capacity"), qint64(70));
    ambiguous.insert(QStringLiteral("Max Capacity"), qint64(100));
    provider().setDescription(ambiguous);
    manager().updateCachedValues();
    // False because no charging state has been known so far.
    EXPECT_FALSE(manager().isCharging());

    QVariantMap charging = ambiguous;
    charging.insert(QStringLiteral("Is Charging"), true);
    EXPECT_TRUE(manager().isHostCharging(charging, true)); // the last known state is now "charging"
    manager().updateCachedValues(); // the provider hands out the same list as before
    // Reusing the earlier result for an unchanged list would give false here. The same data has to
    // be judged again, because the state it falls back on has changed.
    EXPECT_TRUE(manager().isCharging());
    EXPECT_EQ(manager().batteryLevel(), 70);

    provider().setBattery(71, true);
    manager().updateCachedValues();
    EXPECT_EQ(manager().batteryLevel(), 71) << "a new list is read anew";
}

TEST(ParseFlagValue, ReadsTheFlagForms)
{
    // Numbers count only as 0 or 1, so 2 gives no answer. Texts are trimmed, and the names of
    // power sources work as flags: `AC Power` is true, `battery` is false. An empty result means
    // "not known", which callers can tell apart from a clear false.
    const std::pair<QVariant, std::optional<bool>> cases[] = {
        {QVariant(), std::nullopt},
        {QVariant(true), true},
        {QVariant(false), false},
        {QVariant(qint64(1)), true},
        {QVariant(qint64(0)), false},
        {QVariant(qint64(2)), std::nullopt},
        {QVariant(1.0), true},
        {QVariant(QStringLiteral(" Yes ")), true},
        {QVariant(QStringLiteral("AC Power")), true},
        {QVariant(QStringLiteral("battery")), false},
        {QVariant(QStringLiteral("0")), false},
        {QVariant(QStringLiteral("maybe")), std::nullopt},
        {QVariant(QVariantList {}), std::nullopt},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(parseFlagValue(value), expected) << value.toString().toStdString();
}

TEST_F(BatteryManagerTest, InvalidCapacitiesGiveNoLevel)
{
    // Each row breaks one condition: a maximum above zero, a current value not below zero, not
    // above the maximum, of integer type, and there at all. 50.0 would be a plausible level, so in
    // that row the type alone rules it out.
    const std::pair<QVariant, QVariant> cases[] = {
        {qint64(50), qint64(0)},
        {qint64(-1), qint64(100)},
        {qint64(101), qint64(100)},
        {50.0, qint64(100)},
        {QVariant(), qint64(100)},
    };
    for (const auto& [current, max] : cases) {
        QVariantMap d;
        d.insert(QStringLiteral("Current Capacity"), current);
        d.insert(QStringLiteral("Max Capacity"), max);
        EXPECT_EQ(manager().getHostBatteryLevel(d, true), std::nullopt) << current.toString().toStdString();
    }
    QVariantMap d;
    // Capacities need not be percentages; the level is the ratio of the two.
    d.insert(QStringLiteral("Current Capacity"), qint64(3626));
    d.insert(QStringLiteral("Max Capacity"), qint64(4000));
    EXPECT_EQ(manager().getHostBatteryLevel(d, true), 91); // 90.65 rounds up
}

TEST_F(BatteryManagerTest, TheInternalBatteryIsTheFirstPresentOne)
{
    QVariantMap mouse {{QStringLiteral("Type"), QStringLiteral("DeviceBattery")}};
    QVariantMap absent {{QStringLiteral("Type"), QStringLiteral("InternalBattery")},
        {QStringLiteral("Is Present"), false}, {QStringLiteral("Name"), QStringLiteral("BAT0")}};
    // Has no `Is Present` entry, so this also shows that a battery without one counts as present.
    QVariantMap present {
        {QStringLiteral("Type"), QStringLiteral("InternalBattery")}, {QStringLiteral("Name"), QStringLiteral("BAT1")}};
    // The match comes last, so each unsuitable entry, even one that is no map, has to be skipped
    // without ending the search.
    provider().list = QVariantList {QVariant(QStringLiteral("junk")), mouse, absent, present};
    EXPECT_EQ(manager().getHostBatteryDescription()->value(QStringLiteral("Name")).toString(), QStringLiteral("BAT1"));
    provider().list = QVariantList {mouse};
    EXPECT_EQ(manager().getHostBatteryDescription(), std::nullopt);
    EXPECT_TRUE(log_.contains(QStringLiteral("ERROR: Power supply: Failed to identify the internal battery")));
}

TEST_F(BatteryManagerTest, AMachineWithoutABatterySaysSoOnceNotOnEveryCheck)
{
    // Counts the lines, since a plain `contains` could not tell one report from three.
    const auto count = [&](const QString& text) {
        int n = 0;
        for (const auto& line : log_.lines())
            n += line.text.contains(text) ? 1 : 0;
        return n;
    };
    const QString none = QStringLiteral("No power sources available");
    const QString unknown = QStringLiteral("Failed to identify the internal battery");
    QVariantMap battery {{QStringLiteral("Type"), QStringLiteral("InternalBattery")},
        {QStringLiteral("Current Capacity"), qint64(50)}, {QStringLiteral("Max Capacity"), qint64(100)}};
    QVariantMap mouse {{QStringLiteral("Type"), QStringLiteral("DeviceBattery")}};

    // The first `manager()` call below also refreshes on creation, so four checks may log just one
    // line.
    provider().list = QVariantList {};
    for (int i = 0; i < 3; ++i)
        manager().updateCachedValues();
    EXPECT_EQ(count(none), 1);
    // A list without an internal battery is a different condition from an empty one, so it gets
    // its own single report and adds nothing to the first count.
    provider().list = QVariantList {mouse};
    for (int i = 0; i < 3; ++i)
        manager().updateCachedValues();
    EXPECT_EQ(count(unknown), 1);
    EXPECT_EQ(count(none), 1);
    // A battery that comes and goes is reported missing again.
    provider().list = QVariantList {battery};
    manager().updateCachedValues();
    provider().list = QVariantList {};
    manager().updateCachedValues();
    manager().updateCachedValues();
    EXPECT_EQ(count(none), 2);
}

TEST_F(BatteryManagerTest, RelaysTheDeviceBatteryChanges)
{
    start(70, true);
    provider().state = DeviceBatteryState::full;
    std::vector<UserInfo> states;
    std::vector<UserInfo> levels;
    auto stateToken = NotificationCenter::shared().addObserver(
        Notifications::updateBatteryState, [&](const Notification& n) { states.push_back(n.userInfo); });
    auto levelToken = NotificationCenter::shared().addObserver(
        Notifications::updateBatteryLevel, [&](const Notification& n) { levels.push_back(n.userInfo); });

    provider().fire(PowerSourceChange::batteryState);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].get<bool>(QStringLiteral("state")), true);
    EXPECT_EQ(states[0].get<int>(QStringLiteral("rawState")), 3);

    // Nothing refreshes between this change and the event, so 71 shows that the event itself
    // brings in a new reading.
    provider().setBattery(71, true);
    provider().fire(PowerSourceChange::batteryLevel);
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(levels[0].get<int>(QStringLiteral("level")), 71);
}

// The Linux power events announce an unplug once. When that one change falls inside the hold of a
// discharge flip, it is relayed again once the hold is over and the flip stands, also when a getter
// took the flip in between; a flip that went away is not relayed.
TEST_F(BatteryManagerTest, AnUnplugHeldAsABriefFlipIsRelayedWhenTheHoldEnds)
{
    struct Case {
        const char* name;
        bool getterRefreshesMeanwhile;
        bool pluggedBackMeanwhile;
        // The charging state seen at each relay, in order. In `{true, false}` the first entry is
        // the relay during the hold, still with the old state, and the second is the repeat.
        std::vector<bool> relayed;
    };
    const Case cases[] = {
        {"unplug stands", false, false, {true, false}},
        {"a getter took it", true, false, {true, false}},
        {"plugged back", false, true, {true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one manager. Charging is taken at once, so this also undoes the unplugged
        // state left by the row before and starts a new two-second hold.
        start(70, true, 0.5);
        std::vector<bool> relayed;
        // Records the cached state, because `isCharging()` could refresh and so take the flip from
        // inside the observer.
        auto token = NotificationCenter::shared().addObserver(Notifications::updateBatteryState,
            [&](const Notification&) { relayed.push_back(manager().cachedIsCharging()); });
        provider().setBattery(70, false, false);
        provider().fire(PowerSourceChange::batteryState);
        EXPECT_TRUE(manager().cachedIsCharging()) << "held";
        // Now 0.5 + 1.6 = 2.1 s after the accepted reading, so a getter may take the flip. The
        // repeat has not gone out yet: plugging back in at this point still prevents it.
        advance(1.6);
        if (c.getterRefreshesMeanwhile) {
            EXPECT_FALSE(manager().isCharging());
        }
        if (c.pluggedBackMeanwhile)
            provider().setBattery(70, true);
        // Long enough for the repeat to arrive, and for a surplus one to show up in the
        // comparison.
        advance(5);
        EXPECT_EQ(relayed, c.relayed);
    }
}

} // namespace
