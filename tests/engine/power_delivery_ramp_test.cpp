#include "engine/power_delivery/power_delivery_engine_services.h"
#include "engine/supervision/pd_ramp_sequence.h"
#include "engine_core_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::core {
namespace {

// A paced sender in miniature: guarded sequences wait until the test writes them.
class RampLink : public FakeBleLink {
public:
    struct Entry {
        QString command;
        std::function<bool()> shouldSend;
        std::function<void(const QString&)> didSend;
    };
    void enqueueGuardedMessages(const QStringList& commands, std::function<bool()> shouldSend,
        std::function<void(const QString&)> didSend) override
    {
        for (const auto& command : commands)
            pending.push_back({command, shouldSend, didSend});
    }
    void enqueueMessage(const QString& command, bool) override { pending.push_back({command, {}, {}}); }
    void removeQueuedPowerCommands() override
    {
        ++removals;
        std::erase_if(pending, [](const Entry& e) { return bool(e.shouldSend); });
    }
    // Writes the queue in order, as the sender does, telling the engine of each written command.
    void writeAll(ControlEngine& engine)
    {
        auto entries = std::move(pending);
        pending.clear();
        for (auto& e : entries) {
            if (e.shouldSend && !e.shouldSend())
                continue;
            sent << e.command;
            if (e.didSend)
                e.didSend(e.command);
            engine.onMessageSent(e.command);
        }
    }
    std::vector<Entry> pending;
    int removals = 0;
};

class SupervisionRecorder : public PowerDeliveryCommandLayer {
public:
    void startPowerOutcomeMonitoring(ControlEngine&, PowerCmd command) override { watches.push_back(command); }
    std::vector<PowerCmd> watches;
};

class UnplugRecorder : public PowerDeliveryWatchdogServices {
public:
    UnplugRecorder()
        : PowerDeliveryWatchdogServices([this](ControlEngine&) { ++unplugs; })
    {
    }
    int unplugs = 0;
};

class DesktopPDRampTest : public EngineCoreTest {
public:
    DesktopPDRampTest()
    {
        ble = link;
        auto& context = AppContext::current();
        context.set<PowerDeliveryServices>(services);
        context.set<CommandLayerServices>(commands);
        context.set<PowerWatchdogServices>(watchdog);
        editDevice([](SettingsStruct& r) {
            r.deviceType = QStringLiteral("FFD6");
            r.powerDeliveryMode = 2;
        });
        startEngine();
        link->pending.clear();
        link->sent.clear();
    }

    // One second of the ramp: the queue is written, then the tick runs with the current sample.
    void second()
    {
        link->writeAll(*engine);
        advance(1.0);
    }
    void power(double watts, double volts)
    {
        engine->watts.set(watts);
        engine->volts.set(volts);
    }
    // The dongle answers every poll with the given power.
    void secondsWithPower(int n, double watts, double volts)
    {
        for (int i = 0; i < n && engine->desktopPDRamp; ++i) {
            power(watts, volts);
            engine->desktopPDLastStatTime = Clock::now().timeIntervalSince1970();
            second();
        }
    }
    QStringList pendingCommands() const
    {
        QStringList out;
        for (const auto& e : link->pending)
            out << e.command;
        return out;
    }

    std::shared_ptr<RampLink> link = std::make_shared<RampLink>();
    std::shared_ptr<PowerDeliveryEngineServices> services = std::make_shared<PowerDeliveryEngineServices>();
    std::shared_ptr<SupervisionRecorder> commands = std::make_shared<SupervisionRecorder>();
    std::shared_ptr<UnplugRecorder> watchdog = std::make_shared<UnplugRecorder>();
};

TEST_F(DesktopPDRampTest, FirstCommandsFollowFirmwareAndRequestedMode)
{
    struct Case {
        std::optional<int> firmware;
        int stored;
        QStringList first;
    };
    // The charge window follows the output-on, for a dongle that ends its timer on that command; its
    // seconds are the time to the limit.
    const QString window = QStringLiteral("AT+TMON<s>");
    const auto withWindowSeconds = [](QStringList commands) {
        for (QString& command : commands) {
            if (command.startsWith(QLatin1String("AT+TMON")) && command.mid(7).toInt() > 0)
                command = QStringLiteral("AT+TMON<s>");
        }
        return commands;
    };
    for (const Case& c : {
             Case {18, 2, {"AT+PIO21", window, "AT+PWMT1", "AT+PDMO2"}},
             Case {std::nullopt, 2, {"AT+PIO21", window, "AT+PWMT1", "AT+PDMO2"}},
             Case {19, 2, {"AT+HALF0", "AT+PIO21", window, "AT+PWMT1", "AT+PDMO2"}},
             Case {19, 3, {"AT+PIO21", window, "AT+PWMT1", "AT+PDMO2"}},
         }) {
        editDevice([&](SettingsStruct& r) { r.powerDeliveryMode = c.stored; });
        engine->firmwareVersionThisConnection = c.firmware;
        CommandLayerServices::shared().startDesktopPDRamp(*engine);
        EXPECT_EQ(withWindowSeconds(pendingCommands()), c.first) << c.firmware.value_or(-1) << " stored " << c.stored;
        EXPECT_EQ(EngineProcessState::shared().lastCommandedPowerState, PowerState::charging);
        engine->cancelDesktopPDRamp(false);
        link->pending.clear();
    }
}

TEST_F(DesktopPDRampTest, OldFirmwareStepsThroughHalfPowerAndPollsWhileWaiting)
{
    engine->firmwareVersionThisConnection = 18;
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    second(); // PIO21, PDMO2 written, and one second of settling
    EXPECT_EQ(pendingCommands(), QStringList {"AT+HALF1"});
    second(); // HALF1 written; waiting for power
    EXPECT_EQ(pendingCommands(), QStringList {"AT+STAT?"});
    second();
    EXPECT_EQ(pendingCommands(), QStringList {"AT+STAT?"});
}

TEST_F(DesktopPDRampTest, ConfirmationRecordsTheModeAndPostsIt)
{
    editDevice([](SettingsStruct& r) { r.powerDeliveryMode = 3; });
    PostCounter posts({Notifications::powerModeChanged});
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    second();
    second();
    second();
    secondsWithPower(10, 30.0, 20.0);
    EXPECT_FALSE(engine->desktopPDRamp);
    EXPECT_FALSE(engine->desktopPDRampTimer);
    EXPECT_EQ(engine->lastAppliedPowerMode.get(), PowerMode::halfPD);
    EXPECT_EQ(posts.last[Notifications::powerModeChanged].get<int>(QStringLiteral("mode")), 3);
    EXPECT_TRUE(logged(QStringLiteral("PD ramp confirmed Half PD")));
}

TEST_F(DesktopPDRampTest, RefusedStartDoesNothing)
{
    engine->chargingIntentionallyPaused.set(true);
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    engine->chargingIntentionallyPaused.set(false);
    GlobalVoltaroState::shared().manualSwitchModeEnabled.set(true);
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    GlobalVoltaroState::shared().manualSwitchModeEnabled.set(false);
    EXPECT_FALSE(engine->desktopPDRamp);
    EXPECT_TRUE(link->pending.empty());
    EXPECT_FALSE(logged(QStringLiteral("PD ramp")));

    // Cancelling without a ramp leaves the queue alone.
    engine->cancelDesktopPDRamp(true);
    EXPECT_EQ(link->removals, 0);
}

TEST_F(DesktopPDRampTest, QueuedCommandsForAnotherDongleAreDropped)
{
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    link->identifier = QUuid::fromString(QStringLiteral("{99999999-2222-3333-4444-555555555555}"));
    link->writeAll(*engine);
    EXPECT_TRUE(link->sent.isEmpty());
}

TEST_F(DesktopPDRampTest, FailureAfterACutHandsOverToTheOutcomeWatch)
{
    engine->firmwareVersionThisConnection = 19;
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    secondsWithPower(120, 2.5, 5.0);
    // The renegotiation cut is a short off-timer of the dongle's own, which switches the output off
    // by itself; no output command follows it to end it on a dongle that ends its timer on one. Its
    // on-window passes power to its longest, as every plan left while the laptop is awake.
    const auto cut = link->sent.indexOf(QStringLiteral("AT+TMOF30"));
    ASSERT_GE(cut, 0);
    const QStringList around = link->sent.mid(cut, 4);
    ASSERT_EQ(around.size(), 4);
    EXPECT_EQ(around[1], QStringLiteral("AT+TMON65535"));
    EXPECT_EQ(around[2], QStringLiteral("AT+PWMT2"));
    EXPECT_NE(around[3], QStringLiteral("AT+PIO20"));
    EXPECT_FALSE(link->sent.contains(QStringLiteral("AT+PIO20")));
    EXPECT_FALSE(engine->desktopPDRamp);
    ASSERT_EQ(commands->watches.size(), 1u);
    EXPECT_EQ(commands->watches[0], PowerCmd::pdmo2);
    EXPECT_EQ(watchdog->unplugs, 0);
}

TEST_F(DesktopPDRampTest, PowerDropThatOutlastsTheRampIsReportedAsUnplug)
{
    engine->firmwareVersionThisConnection = 19;
    CommandLayerServices::shared().startDesktopPDRamp(*engine);
    engine->lastKnownChargingState.set(true);
    battery->charging = false;
    // The dongle never reports the cut back, so the ramp ends on its own limits without a cut seen.
    link->pending.clear();
    for (int i = 0; i < 120 && engine->desktopPDRamp; ++i) {
        power(0.0, 5.0);
        engine->desktopPDLastStatTime = Clock::now().timeIntervalSince1970();
        std::erase_if(
            link->pending, [](const RampLink::Entry& e) { return e.command == "AT+PIO20" || e.command == "AT+PWMT2"; });
        second();
    }
    EXPECT_FALSE(engine->desktopPDRamp);
    EXPECT_TRUE(commands->watches.empty());
    EXPECT_FALSE(engine->lastKnownChargingState.get());
    // The unplug path proper: the state follows, a pending plug confirmation is dropped and the
    // physical-unplug check runs.
    EXPECT_EQ(engine->currentPowerState, PowerState::waitingForChange);
    EXPECT_FALSE(engine->plugEventPersistenceTimer);
    EXPECT_TRUE(engine->waitForPowerEventConfirmation.get());
    EXPECT_TRUE(engine->unplugVerificationTimer && engine->unplugVerificationTimer->isValid());
}

} // namespace
} // namespace voltaro::test::core
