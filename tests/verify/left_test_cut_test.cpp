#include "verify_test_fixture.h"

#include "platform/bluetooth/ble_central.h"
#include "platform/bluetooth/simulated_ble_central.h"
#include "platform/storage/user_defaults.h"
#include "verify/left_test_cuts.h"

namespace voltaro::test {
namespace {

// A neighbour's dongle whose link goes at the arming of the test cut is left off under the cut's
// timer, then at 5 V for 18 hours, then off with no timer. The program knows it across a restart
// and puts it right once it reaches it again.
class LeftTestCutTest : public VerifyTest {
protected:
    ~LeftTestCutTest() override { endNextRun(); }

    SimulatedDongle& addDongle(const QUuid& id, const QString& name, int rssi, bool outputCommandEndsTimer)
    {
        SimulatedDongle::Config config;
        config.name = name;
        config.outputCommandEndsTimer = outputCommandEndsTimer;
        names[id] = name;
        return field->add(id, rssi, config);
    }

    // This computer's dongle is the one last in charge, as a confirmed run leaves it stored.
    void rememberAsLastDongle(const QUuid& id)
    {
        auto& store = SettingsStore::shared();
        store.modifyCurrent([&](SettingsStruct& s) { s.deviceAddress = id; });
        store.saveSettings(store.settings());
    }

    // The program started again: a fresh context over the same stored files, the same dongles in
    // range.
    struct NextRun {
        ScopedAppContext context;
        FakeSystemServices system;
    };
    void restart()
    {
        delegate->checker.reset();
        runPending();
        UserDefaults::standard().synchronize();
        next = std::make_unique<NextRun>();
        auto& context = next->context.context();
        installNeutralServices();
        context.set<SimulatedBleWorld>(world);
        std::weak_ptr<SimulatedBleWorld> weak = world;
        BleBackend::shared().setFactory([weak]() -> std::shared_ptr<BleCentral> {
            if (auto w = weak.lock())
                return w->makeCentral();
            return nullptr;
        });
        context.set<BleOrchestrationLink>(std::make_shared<NoEngineOrchestration>());
        context.set<PowerSourceProvider>(power);
        auto& store = SettingsStore::shared();
        store.setSettings(store.readSettings());
        manager = BLEManager::sharedPtr();
        delegate = std::make_shared<RecordingCheckerDelegate>();
        runPending();
    }
    void endNextRun()
    {
        if (!next)
            return;
        if (delegate->checker)
            delegate->checker->destroy();
        delegate->checker.reset();
        runPending();
        manager.reset();
        next.reset();
    }

    // The first run: the link to `neighbour` goes for good as it takes the test cut's arming; the
    // check goes on to this computer's dongle and confirms it.
    void loseTheNeighbourAtItsTestCut(const QUuid& neighbour, const QUuid& mine)
    {
        field->dropLinkAfter(neighbour, QStringLiteral("AT+PWMT2"));
        startChecker({neighbour, mine});
        ASSERT_TRUE(advanceUntil(30, [&] { return commands(neighbour).contains(QStringLiteral("AT+PWMT2")); }));
        field->setUnreachable(neighbour, true);
        ASSERT_TRUE(advanceUntil(120, [&] { return !delegate->confirmed.empty(); }));
        ASSERT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
        const QStringList taken = commands(neighbour);
        ASSERT_EQ(taken.mid(taken.size() - 3),
            (QStringList {QStringLiteral("AT+TMOF60"), QStringLiteral("AT+TMON65535"), QStringLiteral("AT+PWMT2")}))
            << taken.join(u' ').toStdString();
        rememberAsLastDongle(mine);
    }

    template <class F> bool advanceUntil(double limit, F done, double step = 0.05)
    {
        for (double t = 0; t < limit; t += step) {
            if (done())
                return true;
            advance(step);
        }
        return done();
    }

    std::unique_ptr<NextRun> next;
};

struct LeftCutCase {
    bool outputCommandEndsTimer;
    double awayHours; // within the cut's 18-hour on-window, or past it (the dongle off, no timer)
};

void PrintTo(const LeftCutCase& c, std::ostream* os)
{
    *os << (c.outputCommandEndsTimer ? "output command ends timer" : "timer runs on") << ", away " << c.awayHours
        << " h";
}

class LeftTestCutRestartTest : public LeftTestCutTest, public ::testing::WithParamInterface<LeftCutCase> { };

// The next run's check goes to this computer's dongle first, which it confirms: the neighbour, in
// range again, is visited before, and only to be put right (no new test cut), and is forgotten once
// it has answered.
TEST_P(LeftTestCutRestartTest, TheNeighbourIsPutRightOnceReachedAfterARestart)
{
    const LeftCutCase c = GetParam();
    const QUuid other = QUuid::createUuid();
    const QUuid mine = QUuid::createUuid();
    SimulatedDongle& neighbour = addDongle(other, QStringLiteral("Neighbour"), -45, c.outputCommandEndsTimer);
    addDongle(mine, QStringLiteral("Mine"), -75, c.outputCommandEndsTimer);
    SimulatedHost* neighboursLaptop = field->attachHost(other);
    powerThisComputer(mine);

    loseTheNeighbourAtItsTestCut(other, mine);
    ASSERT_TRUE(neighbour.fiveVoltHold());
    EXPECT_TRUE(LeftTestCuts::contains(other));
    advance(c.awayHours * 3600);
    // What the neighbour is left with meanwhile.
    EXPECT_TRUE(neighbour.fiveVoltHold());
    EXPECT_EQ(neighbour.timerMode(), c.awayHours < 18 ? 2 : 0);
    EXPECT_EQ(neighbour.outputOn(), c.awayHours < 18);

    restart();
    field->setUnreachable(other, false);
    const qsizetype before = field->commands(other).size();
    startChecker({mine, other});
    ASSERT_TRUE(advanceUntil(120, [&] { return !delegate->confirmed.empty(); }));
    EXPECT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    advance(10);

    const QStringList second = field->commands(other).mid(before);
    EXPECT_TRUE(neighbour.outputOn()) << second.join(u' ').toStdString();
    EXPECT_FALSE(neighbour.fiveVoltHold()) << second.join(u' ').toStdString();
    EXPECT_EQ(neighbour.timerMode(), 0) << second.join(u' ').toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("AT+PWMT2"))) << "cut again: " << second.join(u' ').toStdString();
    neighboursLaptop->update();
    EXPECT_TRUE(neighboursLaptop->reading().externalPowerConnected);
    EXPECT_EQ(field->peripheral(other)->state(), BlePeripheralState::disconnected);
    EXPECT_FALSE(LeftTestCuts::contains(other));

    // Nothing is left to visit: the next check goes straight to this computer's dongle.
    delegate->checker->destroy();
    advance(10);
    const qsizetype afterPutRight = field->commands(other).size();
    startChecker({mine, other});
    ASSERT_TRUE(advanceUntil(120, [&] { return delegate->confirmed.size() == 2; }));
    EXPECT_EQ(field->commands(other).size(), afterPutRight);
}

INSTANTIATE_TEST_SUITE_P(Dongles, LeftTestCutRestartTest,
    ::testing::Values(
        LeftCutCase {false, 0.5}, LeftCutCase {true, 0.5}, LeftCutCase {false, 19}, LeftCutCase {true, 19}),
    [](const auto& info) {
        return std::string(info.param.outputCommandEndsTimer ? "endsTimer_" : "timerRunsOn_") + "away"
            + std::to_string(static_cast<int>(info.param.awayHours * 60)) + "min";
    });

// The neighbour's owner armed a plan of its own on it since: the visit releases only our 5 V hold and
// leaves that plan, and the output it holds, as they are.
TEST_F(LeftTestCutTest, AVisitLeavesAPlanTheOwnerArmedSince)
{
    const QUuid other = QUuid::createUuid();
    const QUuid mine = QUuid::createUuid();
    SimulatedDongle& neighbour = addDongle(other, QStringLiteral("Neighbour"), -45, false);
    addDongle(mine, QStringLiteral("Mine"), -75, false);
    field->attachHost(other);
    powerThisComputer(mine);
    loseTheNeighbourAtItsTestCut(other, mine);
    advance(30 * 60);
    neighbour.connect();
    neighbour.write("AT+TMON3600");
    neighbour.write("AT+PWMT1");
    neighbour.disconnect();
    ASSERT_EQ(neighbour.timerMode(), 1);

    restart();
    field->setUnreachable(other, false);
    const qsizetype before = field->commands(other).size();
    startChecker({mine, other});
    ASSERT_TRUE(advanceUntil(120, [&] { return !delegate->confirmed.empty(); }));
    advance(10);
    const QStringList second = field->commands(other).mid(before);
    EXPECT_TRUE(second.contains(QStringLiteral("AT+VOLT0"))) << second.join(u' ').toStdString();
    EXPECT_FALSE(neighbour.fiveVoltHold());
    EXPECT_EQ(neighbour.timerMode(), 1) << second.join(u' ').toStdString();
    EXPECT_FALSE(second.contains(QStringLiteral("AT+PIO21"))) << second.join(u' ').toStdString();
    EXPECT_FALSE(LeftTestCuts::contains(other));
}

// A dongle still running a test cut's timer, whoever's check left it (nothing here remembers it):
// the check that tests it clears that timer behind its output-on and never arms it again as the
// dongle's own plan.
struct TimerCase {
    QStringList timer;
    bool outputCommandEndsTimer;
};

void PrintTo(const TimerCase& c, std::ostream* os)
{
    *os << c.timer.join(u' ').toStdString() << (c.outputCommandEndsTimer ? ", output command ends timer" : "");
}

class TestCutTimerMetTest : public LeftTestCutTest, public ::testing::WithParamInterface<TimerCase> { };

TEST_P(TestCutTimerMetTest, IsClearedNotPutBackAsTheDonglesPlan)
{
    const TimerCase c = GetParam();
    const QUuid other = QUuid::createUuid();
    SimulatedDongle& neighbour = addDongle(other, QStringLiteral("Other"), -40, c.outputCommandEndsTimer);
    field->attachHost(other);
    neighbour.connect();
    for (const QString& command : c.timer)
        neighbour.write(command.toLatin1());
    neighbour.disconnect();
    ASSERT_EQ(neighbour.timerMode(), 2);
    commandsBefore[other] = field->commands(other).size();
    ASSERT_FALSE(LeftTestCuts::contains(other));
    const QUuid mine = QUuid::createUuid();
    addDongle(mine, QStringLiteral("Mine"), -70, false);
    powerThisComputer(mine);

    startChecker({other, mine});
    ASSERT_TRUE(advanceUntil(120, [&] { return !delegate->confirmed.empty(); }));
    ASSERT_EQ(delegate->confirmed, std::vector<QUuid> {mine});
    advance(70); // past the off-window of a timer armed again
    const QStringList sent = commands(other);
    EXPECT_EQ(sent.mid(sent.size() - 2), (QStringList {QStringLiteral("AT+PIO21"), QStringLiteral("AT+PWMT0")}))
        << sent.join(u' ').toStdString();
    EXPECT_EQ(neighbour.timerMode(), 0);
    EXPECT_TRUE(neighbour.outputOn());
    EXPECT_FALSE(neighbour.fiveVoltHold());
    EXPECT_FALSE(LeftTestCuts::contains(other));
}

INSTANTIATE_TEST_SUITE_P(TestCutTimers, TestCutTimerMetTest,
    ::testing::Values(TimerCase {{"AT+TMOF60", "AT+TMON65535", "AT+PWMT2"}, false},
        TimerCase {{"AT+TMOF60", "AT+TMON65535", "AT+PWMT2"}, true},
        TimerCase {{"AT+TMOF25", "AT+TMON65535", "AT+PWMT2"}, false}));

// A put-back whose answers never come (the dongle takes commands but answers none from its test cut
// on) leaves the dongle remembered: its test cut's timer still runs. The memory keeps only the most
// recent dongles.
TEST_F(LeftTestCutTest, AnUnansweredPutBackKeepsTheDongleRememberedAndTheMemoryStaysSmall)
{
    const QUuid other = QUuid::createUuid();
    addDongle(other, QStringLiteral("Other"), -40, false);
    field->attachHost(other);
    const QUuid mine = QUuid::createUuid();
    addDongle(mine, QStringLiteral("Mine"), -70, false);
    powerThisComputer(mine);
    startChecker({other, mine});
    ASSERT_TRUE(advanceUntil(30, [&] { return commands(other).contains(QStringLiteral("AT+PWMT2")); }));
    field->setSilent(other, true);
    ASSERT_TRUE(LeftTestCuts::contains(other));
    ASSERT_TRUE(advanceUntil(180, [&] { return !delegate->confirmed.empty(); }));
    ASSERT_TRUE(commands(other).contains(QStringLiteral("AT+VOLT0"))) << commands(other).join(u' ').toStdString();
    EXPECT_EQ(field->dongle(other)->timerMode(), 2);
    EXPECT_TRUE(LeftTestCuts::contains(other)) << commands(other).join(u' ').toStdString();

    for (int i = 0; i < LeftTestCuts::maxEntries + 4; ++i) {
        LeftTestCuts::remember(QUuid::createUuid(), true);
        advance(1);
    }
    EXPECT_FALSE(LeftTestCuts::contains(other)) << "the oldest is dropped first";
    const auto stored = UserDefaults::standard().dictionaryForKey(QStringLiteral("VoltaroDeviceChecker.leftTestCuts"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), static_cast<std::size_t>(LeftTestCuts::maxEntries));
}

} // namespace
} // namespace voltaro::test
