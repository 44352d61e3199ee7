// Several dongles in range, one of them powering this computer: whatever the connection service does
// to find its own, every other dongle is left as it was found (output on, its power level, its 5 V
// hold and its pause mode its own), a neighbour never receives the user's PIN and never becomes
// this computer's dongle, and a neighbour that failed its test is not switched off over and over.
#include "connection_test_fixture.h"

#include "common/last_stat_reading.h"
#include "engine/services/widget_data_publisher.h"
#include "platform/runtime/clock.h"

namespace voltaro::test {
namespace {

const QString kUsersPin = QStringLiteral("918273");

class RecordingWidgets : public WidgetDataPublisher {
public:
    void publishDisconnectedState(bool) override { }
    void publishVerifyingState() override { ++verifying; }
    int verifying = 0;
};

class DonglesLeftAsFoundTest : public ConnectionTest {
protected:
    DonglesLeftAsFoundTest() { context_.context().set<WidgetDataPublisher>(widgets); }

    // A dongle in range with settings of its owner's choosing.
    QUuid addOwnedDongle(
        const QString& name, int rssi, const QString& model, bool passthroughPause, const QString& pin = QString())
    {
        const QUuid id = QUuid::createUuid();
        SimulatedDongle::Config config;
        config.name = name;
        config.model = model;
        config.pin = pin;
        SimulatedDongle& dongle = field->add(id, rssi, config);
        names[id] = name;
        if (passthroughPause) {
            dongle.connect();
            if (!pin.isEmpty())
                dongle.write(QByteArray("AT+PINC") + pin.toUtf8());
            dongle.write(QByteArray("AT+AAUT1"));
            dongle.disconnect();
        }
        ownersPause[id] = passthroughPause;
        return id;
    }

    // Output on, full power level, no 5 V hold, the owner's pause mode.
    void expectAsFound(const QUuid& id)
    {
        SCOPED_TRACE(names.value(id).toStdString());
        SimulatedDongle* dongle = field->dongle(id);
        EXPECT_TRUE(dongle->outputOn());
        EXPECT_EQ(dongle->pdLevel(), 2);
        EXPECT_FALSE(dongle->fiveVoltHold());
        EXPECT_EQ(dongle->settings().carHostPassthrough, ownersPause.value(id));
    }

    std::shared_ptr<RecordingWidgets> widgets = std::make_shared<RecordingWidgets>();
    QHash<QUuid, bool> ownersPause;
};

enum class Interruption { none, newFlow, pickMine, pickTheTestedOne };

class InterruptedVerificationTest : public DonglesLeftAsFoundTest,
                                    public ::testing::WithParamInterface<Interruption> { };

// Two neighbours with a stronger signal are tested first and fail; one is interrupted while its
// output is off, by a new flow, by a manual pick of this computer's dongle, or by a manual pick of
// that very dongle, which then keeps its link.
TEST_P(InterruptedVerificationTest, EveryTestedDongleGetsItsOwnSettingsBack)
{
    const Interruption interruption = GetParam();
    const QUuid first = addOwnedDongle(QStringLiteral("Neighbour"), -45, QStringLiteral("ffd6"), true);
    const QUuid second = addOwnedDongle(QStringLiteral("Other"), -50, QStringLiteral("ffaa"), false);
    const QUuid mine = addOwnedDongle(QStringLiteral("Mine"), -70, QStringLiteral("ffd6"), false);
    powerThisComputer(mine);
    advance(1);
    service->start();

    if (interruption != Interruption::none) {
        ASSERT_TRUE(advanceUntil(60, [&] { return !field->dongle(first)->outputOn(); }))
            << "the neighbour's output was never switched off";
        ASSERT_TRUE(field->dongle(first)->fiveVoltHold());
        advance(2);
        if (interruption == Interruption::newFlow)
            service->startConnectionFlow(QStringLiteral("MCP connect request"), false);
        else if (interruption == Interruption::pickMine)
            service->connectToDeviceManually(field->peripheral(mine), QStringLiteral("Mine"));
        else
            service->connectToDeviceManually(field->peripheral(first), QStringLiteral("Neighbour"));
    }
    const QUuid controlled = interruption == Interruption::pickTheTestedOne ? first : mine;
    ASSERT_TRUE(advanceUntil(300, [&] { return engineFor(controlled); })) << "no engine";
    advance(10);
    EXPECT_TRUE(engineFor(controlled)) << "the picked dongle kept its link";
    EXPECT_TRUE(field->dongle(controlled)->isConnected());
    EXPECT_TRUE(field->dongle(controlled)->outputOn());

    for (const QUuid& id : {first, second})
        if (id != controlled)
            expectAsFound(id);
    if (interruption == Interruption::none) {
        EXPECT_TRUE(field->commands(second).contains(QStringLiteral("AT+PWMT2"))) << "both were tested";
        EXPECT_TRUE(logged(QStringLiteral(
            "VoltaroDeviceChecker: Created with 3 devices (origin: MainEngineService: Verification Step)")));
        EXPECT_EQ(widgets->verifying, 1) << "the widget shows the verification";
        EXPECT_TRUE(LastStatReading::shared().at) << "the engine's telemetry is kept for the whole process";
    }
    EXPECT_EQ(SettingsStore::shared().settings().front().deviceAddress, std::optional<QUuid>(controlled));
}

INSTANTIATE_TEST_SUITE_P(Interruptions, InterruptedVerificationTest,
    ::testing::Values(
        Interruption::none, Interruption::newFlow, Interruption::pickMine, Interruption::pickTheTestedOne));

// This computer's own dongle, whose PIN is stored, is out of reach while the computer charges
// through it: the neighbours are tested without the PIN and stay strangers, each is switched off
// once and then left alone for half an hour, and the own dongle gets the PIN when it is back.
TEST_F(DonglesLeftAsFoundTest, WithTheOwnDongleAwayNeighboursAreTestedOnceWithoutThePin)
{
    const QUuid first = addOwnedDongle(QStringLiteral("Neighbour"), -45, QStringLiteral("ffd6"), true);
    const QUuid second
        = addOwnedDongle(QStringLiteral("Protected"), -50, QStringLiteral("ffd6"), false, QStringLiteral("4321"));
    const QUuid mine = addOwnedDongle(QStringLiteral("Mine"), -70, QStringLiteral("ffd6"), false, kUsersPin);
    SettingsStore::shared().modify(0, [&](SettingsStruct& s) {
        s.deviceAddress = mine;
        s.deviceName = QStringLiteral("Mine");
        s.lastSuccessfulPin = kUsersPin;
    });
    powerThisComputer(mine);
    field->setUnreachable(mine, true);
    advance(1);
    service->start();

    const auto cuts = [&](const QUuid& id) { return field->commands(id).count(QStringLiteral("AT+PWMT2")); };
    ASSERT_TRUE(advanceUntil(
        300, [&] { return cuts(first) > 0 && cuts(second) > 0; }, 1))
        << "the neighbours were never tested";
    advance(25 * 60);
    EXPECT_EQ(cuts(first), 1) << "switched off again before the half hour was up";
    EXPECT_EQ(cuts(second), 1);
    for (const QUuid& id : {first, second}) {
        expectAsFound(id);
        EXPECT_FALSE(field->commands(id).contains(QStringLiteral("AT+PINC****"))) << "the user's PIN went out";
        EXPECT_FALSE(service->knownDeviceUUIDs().contains(id)) << "a neighbour became a known dongle";
    }
    EXPECT_EQ(SettingsStore::shared().settings().front().deviceAddress, std::optional<QUuid>(mine));
    EXPECT_EQ(SettingsStore::shared().settings().front().lastSuccessfulPin, std::optional<QString>(kUsersPin));

    ASSERT_TRUE(advanceUntil(
        15 * 60, [&] { return cuts(first) > 1; }, 5))
        << "left alone for good";
    advance(60); // its test is over
    expectAsFound(first);

    field->setUnreachable(mine, false);
    ASSERT_TRUE(advanceUntil(
        1800, [&] { return engineFor(mine); }, 1))
        << "the own dongle was never controlled";
    EXPECT_TRUE(field->commands(mine).contains(QStringLiteral("AT+PINC****")));
    for (const QUuid& id : {first, second})
        EXPECT_FALSE(field->commands(id).contains(QStringLiteral("AT+PINC****")));
}

// The last candidate never answers: the checker is stopped at once rather than idling until the
// retry, so a plug-in in between is not taken for a test's doing.
TEST_F(DonglesLeftAsFoundTest, ACheckerWithNothingLeftToTestIsStopped)
{
    const QUuid away = addOwnedDongle(QStringLiteral("Away"), -60, QStringLiteral("ffd6"), false);
    field->setUnreachable(away, true);
    service->connectionRetries = MainEngineService::maxConnectionRetries; // the next retry is a slow round
    hostCharging(true, true);
    service->start();
    ASSERT_TRUE(advanceUntil(60, [&] { return logged(QStringLiteral("Device verification timeout")); }));
    EXPECT_FALSE(service->deviceChecker);
    EXPECT_FALSE(service->isVerifying);
    EXPECT_TRUE(service->pendingRetryWorkItem.isPending());
}

} // namespace
} // namespace voltaro::test
