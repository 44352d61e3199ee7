#include "common/known_devices.h"
#include "events_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

class LinkEventsTest : public EventsTest {
public:
    const QUuid dongle = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    PostCounter posts {{Notifications::controlEngineStopped, Notifications::pdSupplyStatusChanged,
        Notifications::didUpdateVoltaroSettings, QStringLiteral("HardwareModeChanged")}};
};

TEST_F(LinkEventsTest, LossEndsInADirectConnectASilentReconnectionOrAHandOff)
{
    enum class Outcome { directConnect, silentReconnection, handOff };
    struct Case {
        bool afterPio20;
        bool retrievable;
        bool intentional;
        bool running;
        bool wasCharging;
        Outcome outcome;
    };
    const Case cases[] = {
        {true, true, true, false, false, Outcome::directConnect},
        {true, false, false, true, false, Outcome::silentReconnection},
        {true, false, true, true, true, Outcome::handOff},
        {true, false, false, false, true, Outcome::handOff},
        {false, false, false, true, false, Outcome::silentReconnection},
        {false, true, false, true, true, Outcome::silentReconnection},
        {false, true, true, true, true, Outcome::handOff},
        {false, true, false, false, true, Outcome::handOff},
    };
    editDevice([&](SettingsStruct& s) { s.lastConnectedDeviceUUID = dongle; });
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pio20=" << c.afterPio20 << " retrievable=" << c.retrievable
                                        << " intentional=" << c.intentional << " running=" << c.running
                                        << " charging=" << c.wasCharging);
        posts.counts.clear();
        ble->connectRequests.clear();
        silentFactory->last->starts = 0;
        ble->known.clear();
        if (c.retrievable)
            ble->known.push_back({dongle, QStringLiteral("Voltaro")});
        engine->expectingDisconnectAfterPIO20 = c.afterPio20;
        engine->lastConnectedPeripheralUUID = dongle;
        ble->intentional = c.intentional;
        engine->controlEngineRunning = c.running;
        battery->charging = c.wasCharging;

        post(Notifications::peripheralDisconnected);
        EXPECT_EQ(ble->connectRequests.size(), c.outcome == Outcome::directConnect ? 1u : 0u);
        EXPECT_EQ(silentFactory->last->starts, c.outcome == Outcome::silentReconnection ? 1 : 0);
        EXPECT_EQ(posts[Notifications::controlEngineStopped], c.outcome == Outcome::handOff ? 1 : 0);
        EXPECT_FALSE(engine->expectingDisconnectAfterPIO20); // used by the first loss that sees it
        EXPECT_EQ(ble->bleConnected, std::optional<bool>(false));
        EXPECT_EQ(posts[Notifications::pdSupplyStatusChanged], 1);
        EXPECT_EQ(posts[Notifications::didUpdateVoltaroSettings], 1);
        // Only an intentional disconnect forgets the dongle to reconnect to.
        EXPECT_EQ(engine->lastConnectedPeripheralUUID.has_value(), !c.intentional);
    }
}

// The reconnect the engine makes at once after a cut is one request: one made while the dongle is
// out of earshot may never be answered. If no link came of it within the watchdog's time, the
// scanner starts afresh; a link that came back in time is left alone.
TEST_F(LinkEventsTest, AnUnansweredReconnectAfterACutHandsOverToTheScanner)
{
    editDevice([&](SettingsStruct& s) { s.lastConnectedDeviceUUID = dongle; });
    ble->known.push_back({dongle, QStringLiteral("Voltaro")});
    battery->charging = false;
    for (const bool linkBack : {true, false}) {
        SCOPED_TRACE(testing::Message() << "link back: " << linkBack);
        posts.counts.clear();
        ble->connectRequests.clear();
        engine->controlEngineRunning = true;
        engine->lastConnectedPeripheralUUID = dongle;
        engine->expectingDisconnectAfterPIO20 = true;
        ble->connected = false;
        post(Notifications::peripheralDisconnected);
        ASSERT_EQ(ble->connectRequests.size(), 1u);
        advance(ControlEngine::kSilentReconnectionWatchdogDelay - 1);
        EXPECT_EQ(posts[Notifications::controlEngineStopped], 0);
        if (linkBack) {
            ble->connected = true;
            ++ble->generation;
        }
        advance(2);
        EXPECT_EQ(posts[Notifications::controlEngineStopped], linkBack ? 0 : 1);
    }
}

// The hardware limiter state belongs to a link: lost with it, and a state switched on while the link
// was down (the force switch) does not outlive the return, or the limit would stay unenforced.
TEST_F(LinkEventsTest, LossAndReturnResetTheHardwareLimiterState)
{
    EngineProcessState::shared().hardwareModeActive = true;
    post(Notifications::peripheralDisconnected);
    EXPECT_FALSE(EngineProcessState::shared().hardwareModeActive);
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 1);

    EngineProcessState::shared().hardwareModeActive = true;
    post(Notifications::peripheralConnected);
    EXPECT_FALSE(EngineProcessState::shared().hardwareModeActive);
    EXPECT_EQ(posts[QStringLiteral("HardwareModeChanged")], 2);
}

TEST_F(LinkEventsTest, ReturnClearsStuckConfirmationsAndDecidesAgainTwoSecondsLater)
{
    engine->waitForPowerEventConfirmation = true;
    engine->powerEventConfirmationStartTime = Clock::now();
    engine->plugEventPersistenceTimer = Timer::scheduled(60, false, []() {});
    engine->unplugVerificationTimer = Timer::scheduled(60, false, []() {});
    engine->pdmo2SessionFailedFallback = true;
    engine->silentReconnectionStartTime = Clock::now().addingTimeInterval(-4);
    engine->lastConnectedPeripheralUUID = dongle;

    post(Notifications::peripheralConnected);
    EXPECT_FALSE(engine->waitForPowerEventConfirmation.get());
    EXPECT_EQ(engine->plugEventPersistenceTimer, nullptr);
    EXPECT_EQ(engine->unplugVerificationTimer, nullptr);
    EXPECT_EQ(engine->expectedTemporaryPowerState, PowerState::waitingForChange);
    EXPECT_FALSE(engine->pdmo2SessionFailedFallback);
    EXPECT_FALSE(engine->silentReconnectionStartTime.has_value());
    EXPECT_TRUE(logged(QStringLiteral("✅ Silent reconnection succeeded after")));
    EXPECT_TRUE(engine->batteryCheckTimer && engine->batteryCheckTimer->isValid());
    const auto& record = SettingsStore::shared().settings()[0];
    EXPECT_EQ(record.deviceAddress, std::optional<QUuid>(ble->identifier));
    EXPECT_EQ(record.lastConnectedDeviceUUID, std::optional<QUuid>(ble->identifier));
    EXPECT_FALSE(ble->sent.isEmpty()); // no PIN: the initial requests

    quiet();
    advance(1.9);
    EXPECT_FALSE(decided(QStringLiteral("bleReconnection")));
    advance(0.1);
    EXPECT_TRUE(decided(QStringLiteral("bleReconnection")));
}

TEST_F(LinkEventsTest, ReturnWithASavedPinAuthenticatesFirst)
{
    editDevice([&](SettingsStruct& s) {
        s.deviceAddress = ble->identifier;
        s.lastSuccessfulPin = QStringLiteral("123456");
    });
    post(Notifications::peripheralConnected);
    ASSERT_FALSE(ble->sent.isEmpty());
    EXPECT_EQ(ble->sent.front(), QStringLiteral("AT+PINC123456"));
    EXPECT_TRUE(engine->awaitingPinResponse);
    EXPECT_FALSE(ble->sent.contains(QStringLiteral("AT+CAPA?")) && ble->sent.size() > 1);
}

// A PIN goes only to the dongle it was stored for: a record holding another dongle's address (or
// none) gives the connected one no PIN, and the connection goes on with the initial requests.
TEST_F(LinkEventsTest, APinStoredForAnotherDongleIsNotSent)
{
    for (const auto& address : {std::optional<QUuid>(QUuid::createUuid()), std::optional<QUuid>()}) {
        SCOPED_TRACE(address ? "another dongle's" : "no address");
        ble->sent.clear();
        engine->awaitingPinResponse = false;
        // As a stored file can hold them: written past the binding that drops the PIN.
        editDevice([&](SettingsStruct& s) {
            s.deviceAddress = address;
            s.lastSuccessfulPin = QStringLiteral("123456");
        });
        post(Notifications::peripheralConnected);
        for (const QString& command : ble->sent)
            EXPECT_FALSE(command.startsWith(QStringLiteral("AT+PINC"))) << command.toStdString();
        EXPECT_TRUE(ble->sent.contains(QStringLiteral("AT+CAPA?")));
        EXPECT_FALSE(engine->awaitingPinResponse);
    }
}

TEST_F(LinkEventsTest, ForgottenDongleReturningDuringAReconnectionStopsTheEngine)
{
    KnownDevices::shared().forgetPreviouslyConnectedDevices({ble->identifier});
    engine->silentReconnectionStartTime = Clock::now();
    post(Notifications::peripheralConnected);
    EXPECT_EQ(posts[Notifications::controlEngineStopped], 1);
    EXPECT_GE(ble->cancelRequests, 1);
    EXPECT_TRUE(ble->sent.isEmpty());
}

} // namespace
} // namespace voltaro::test::core
