#include "verify_test_fixture.h"

namespace voltaro::test {
namespace {

class DeviceCheckerCandidatesTest : public VerifyTest { };

QStringList candidateNames(const VoltaroDeviceChecker& checker)
{
    QStringList names;
    for (const auto& c : checker.scanResults())
        names << c.name.value_or(QStringLiteral("?"));
    return names;
}

TEST_F(DeviceCheckerCandidatesTest, StrongestSignalFirstRememberedDongleInFrontEqualSignalsKeepScanOrder)
{
    struct Case {
        const char* what;
        std::vector<std::pair<QString, int>> scanned; // in scan order
        QString remembered; // the first settings record's dongle, empty for none
        QStringList expected;
    };
    const std::vector<Case> cases {
        {"by strength", {{"A", -70}, {"B", -50}, {"C", -60}}, {}, {"B", "C", "A"}},
        {"equal signals keep scan order", {{"A", -60}, {"B", -40}, {"C", -60}, {"D", -60}}, {}, {"B", "A", "C", "D"}},
        {"remembered in front", {{"A", -50}, {"B", -90}, {"C", -60}}, "B", {"B", "A", "C"}},
        {"remembered not in range", {{"A", -70}, {"C", -60}}, "X", {"C", "A"}},
        {"one candidate", {{"A", -90}}, {}, {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QUuid> ids;
        SettingsStruct record;
        for (const auto& [name, rssi] : c.scanned) {
            ids.push_back(addDongle(name, rssi));
            if (name == c.remembered)
                record.deviceAddress = ids.back();
        }
        if (c.remembered == QLatin1String("X"))
            record.deviceAddress = QUuid::createUuid();
        SettingsStore::shared().setSettings({record});

        auto checker = startChecker(ids);
        EXPECT_EQ(candidateNames(*checker), c.expected); // nothing is taken before the first pause
        EXPECT_FALSE(checker->currentDevice());
        advance(0.5);
        ASSERT_TRUE(checker->currentDevice());
        EXPECT_EQ(checker->currentDevice()->name, c.expected.first());
        delegate->tearDown();
        runPending();
    }
}

// Dongles that never answer a connection request: each attempt is given up after its time-out.
TEST_F(DeviceCheckerCandidatesTest, ConnectionAttemptsTimeOutAndMoveOnToTheNextCandidate)
{
    const QUuid alpha = addDongle(QStringLiteral("Alpha"), -50);
    const QUuid beta = addDongle(QStringLiteral("Beta"), -60);
    field->setUnreachable(alpha, true);
    field->setUnreachable(beta, true);
    NotificationRecorder started(Notifications::scannerDidStartVerification);
    delegate->tearDownOnNoMore = false;

    auto checker = startChecker({alpha, beta});
    EXPECT_TRUE(statuses->texts.isEmpty());
    advance(0.5);
    EXPECT_EQ(checker->currentDevice()->uuid, alpha);
    EXPECT_EQ(statuses->texts, QStringList {QStringLiteral("Connecting to Alpha...")});
    EXPECT_EQ(field->peripheral(alpha)->connectRequestCount(), 1);
    EXPECT_EQ(started.posts.size(), 1u);
    EXPECT_TRUE(checker->hasConnectionTimeout());

    advance(19.9);
    EXPECT_EQ(field->peripheral(alpha)->state(), BlePeripheralState::connecting);
    advance(0.1); // 20 s for a scanned dongle
    EXPECT_EQ(field->peripheral(alpha)->state(), BlePeripheralState::disconnected);
    EXPECT_TRUE(logged(QStringLiteral("Cancelling connection (deviceChecker_timeout)")));
    EXPECT_TRUE(logged(QStringLiteral("Connection timeout - advancing to next candidate (1 left)")));
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Device connection failed. Trying next..."));
    EXPECT_FALSE(statuses->posts.back().contains(NotificationKeys::checker));

    advance(0.49);
    EXPECT_EQ(checker->currentDevice()->uuid, alpha);
    advance(0.01);
    EXPECT_EQ(checker->currentDevice()->uuid, beta);
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Connecting to Beta..."));

    advance(20.0); // the last candidate: the failure is still shown, then the owner hears of it
    EXPECT_EQ(statuses->texts.last(), QStringLiteral("Device connection failed. Trying next..."));
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("timeout Beta")});
    EXPECT_EQ(checker->currentDevice()->uuid, beta); // the orchestration decides what follows
    advance(60);
    EXPECT_EQ(delegate->events.size(), 1);
    EXPECT_EQ(started.posts.size(), 2u);
}

TEST_F(DeviceCheckerCandidatesTest, KnownDeviceVerificationWaitsTenSecondsAndSaysSo)
{
    const QUuid known = addDongle(QString(), -60);
    names[known] = QString();
    field->setUnreachable(known, true);
    std::vector<VoltaroDeviceScanResult> list {candidate(known)};
    list.front().name.reset();
    delegate->checker = VoltaroDeviceChecker::create(
        list, false, delegate, QStringLiteral("MainEngineService: Known Device Verification"), false);
    delegate->checker->start();
    advance(0.5);
    EXPECT_EQ(statuses->texts, QStringList {QStringLiteral("Verifying last device,\nDevice")});
    advance(9.9);
    EXPECT_TRUE(delegate->events.isEmpty());
    advance(0.1);
    EXPECT_EQ(delegate->events, QStringList {QStringLiteral("timeout ")});
    EXPECT_TRUE(logged(QStringLiteral("Connection timeout after 10s - phantom device not responding")));
}

TEST_F(DeviceCheckerCandidatesTest, NamelessCandidateIsCalledDevice)
{
    const QUuid id = addDongle(QStringLiteral("ignored"), -60);
    field->setUnreachable(id, true);
    auto result = candidate(id);
    result.name.reset();
    delegate->checker = VoltaroDeviceChecker::create({result}, false, delegate, QStringLiteral("scan"), true);
    delegate->checker->start();
    advance(0.5);
    EXPECT_EQ(statuses->texts, QStringList {QStringLiteral("Connecting to Device...")});
}

TEST_F(DeviceCheckerCandidatesTest, AnUnpluggedHostStillHasItsCandidateTried)
{
    const QUuid id = addDongle(QStringLiteral("Solo"), -60);
    ASSERT_FALSE(BatteryManager::shared().isCharging());
    auto checker = startChecker({id});
    advance(0.5);
    ASSERT_TRUE(checker->currentDevice());
    EXPECT_FALSE(checker->initialBatteryState());
    EXPECT_TRUE(BatteryManager::shared().deviceTestingMode);
    EXPECT_EQ(field->peripheral(id)->connectRequestCount(), 1);
}

} // namespace
} // namespace voltaro::test
