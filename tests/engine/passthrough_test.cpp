/*
 * Checks how the data passthrough mode and the car host together decide whether the dongle is held
 * at 5 V. A change of mode or host goes through the engine, which works out the effective state,
 * sends the hold or release command, runs the charge decision and posts the result. The fake
 * source holds mode and host state, and the tests read the outcome from sent commands, log lines,
 * posts and analytics. The later tests follow the delayed check after a passthrough pause, whose
 * strikes are kept in the device record.
 */
#include "common/notification_names.h"
#include "engine/services/passthrough_source.h"
#include "power_command_test_support.h"

#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::power_command::EngineLogCapture;
using test::power_command::NotificationRecorder;
using Mode = DataPassthroughMode;

class FakePassthroughSource final : public test::NeutralPassthroughSource {
public:
    bool hostConnected = false;
    bool isCarHostConnected() override { return hostConnected; }
};

class PassthroughTest : public test::power_command::PowerCommandEngineTest {
protected:
    // Sets up a dongle that can do everything the tests need: host passthrough and the power
    // delivery flag. Tests that want a refusal remove one of the two. The source member is already
    // built here, since members are initialised before the constructor body.
    PassthroughTest()
    {
        context_.context().set<PassthroughSource>(source);
        setDeviceCapabilities(dongle::capability::carHostPassthrough);
        modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = true; });
    }

    // The decision is recognised by its log line, so the capture must be opened before the call
    // under test, and the text must match the engine's wording.
    bool chargeDecisionRan(const EngineLogCapture& log, const QString& originText) const
    {
        return log.contains("Taking charge action from origin: " + originText);
    }
    // The carModeChanged posts delivered so far, as "enabled|source".
    QStringList modeChanges()
    {
        // Posts are delivered with the pending work; without this call the list could lack those
        // just made. The value() calls throw if a post comes without one of its keys.
        runPending();
        QStringList list;
        for (const UserInfo& info : recorder.posts) {
            list.append(QString(info.get<bool>(NotificationKeys::enabled).value() ? "true" : "false") + '|'
                + info.get<QString>(NotificationKeys::source).value());
        }
        return list;
    }

    std::shared_ptr<FakePassthroughSource> source = std::make_shared<FakePassthroughSource>();
    NotificationRecorder recorder {Notifications::carModeChanged};
};

TEST_F(PassthroughTest, EffectiveStateFollowsModeAndHost)
{
    struct Row {
        Mode mode;
        bool host;
        bool effective;
    };
    // The host counts in automatic mode alone: always on wins without a host, and off wins against
    // a connected one.
    for (const Row row : {Row {Mode::automatic, true, true}, Row {Mode::automatic, false, false},
             Row {Mode::alwaysOn, false, true}, Row {Mode::off, true, false}}) {
        source->setMode(row.mode);
        source->hostConnected = row.host;
        EXPECT_EQ(engine->effectivePassthroughState(), row.effective)
            << DataPassthrough::rawValue(row.mode).toStdString() << " host=" << row.host;
    }
}

TEST_F(PassthroughTest, SwitchingToAlwaysOnHoldsAt5VAndRunsTheChargeDecision)
{
    EngineLogCapture log;
    engine->setDataPassthroughMode(Mode::alwaysOn, "user_control");

    EXPECT_EQ(source->mode(), Mode::alwaysOn);
    EXPECT_TRUE(log.contains("IMPORTANT CONTROL DataPassthrough: mode off → alwaysOn (origin: user_control)"));
    ASSERT_EQ(analytics->events.size(), 1u);
    EXPECT_EQ(analytics->events[0].first, "data_passthrough_mode_change");
    EXPECT_EQ(std::get<QString>(analytics->events[0].second.at("previous_mode")), "off");
    EXPECT_EQ(std::get<QString>(analytics->events[0].second.at("mode")), "alwaysOn");
    EXPECT_EQ(std::get<QString>(analytics->events[0].second.at("origin")), "user_control");
    ASSERT_FALSE(ble->sent.empty());
    EXPECT_EQ(ble->sent[0].command, "AT+VOLT5");
    // The origin is built up on the way: the caller's "user_control" gets "modeChange:" in front
    // as the reason, and the hold command adds "carPlay_engage_". The post below carries the
    // reason without the command's prefix.
    EXPECT_EQ(ble->sent[0].origin, "carPlay_engage_modeChange:user_control");
    EXPECT_TRUE(
        log.contains("🚗 [Engine] applyEffectiveCarModeChange enabled=true reason=modeChange:user_control | SoC="));
    EXPECT_TRUE(chargeDecisionRan(log, "carPlayHostConnectionChanged"));
    EXPECT_EQ(modeChanges(), QStringList {"true|modeChange:user_control"});
}

TEST_F(PassthroughTest, ModeChangeWithoutEffectChangeOnlyAnnouncesIt)
{
    EngineLogCapture log;
    // No host is connected, so the effective state is off before and after. The mode change is
    // still logged, counted and posted, but there is nothing to send or decide.
    engine->setDataPassthroughMode(Mode::automatic, "user_settings");
    EXPECT_TRUE(log.contains("DataPassthrough: mode off → auto (origin: user_settings)"));
    EXPECT_EQ(analytics->events.size(), 1u);
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_FALSE(chargeDecisionRan(log, "carPlayHostConnectionChanged"));
    EXPECT_EQ(modeChanges(), QStringList {"false|modeChange:user_settings"});
}

TEST_F(PassthroughTest, HostChangesApplyOnlyInAutoMode)
{
    source->setMode(Mode::alwaysOn);
    {
        EngineLogCapture log;
        engine->handleHostConnectionDidChange(true);
        EXPECT_TRUE(log.contains("ESSENTIAL CONTROL 🚗 [Engine] handleHostConnectionDidChange connected=true "
                                 "supportsCarMode=true mode=alwaysOn currentEffective=true"));
        EXPECT_TRUE(log.contains("🚗 [Engine] host change ignored — mode is alwaysOn, not .auto"));
        EXPECT_TRUE(ble->sent.empty());
    }

    // Auto mode on a dongle without the PD flag: no hold command, but the change is announced and
    // acted on.
    source->setMode(Mode::automatic);
    modifyRecord([](SettingsStruct& s) { s.hasPowerDeliveryCapability = false; });
    EngineLogCapture log;
    engine->handleHostConnectionDidChange(false);
    EXPECT_FALSE(ble->commands().contains("AT+VOLT0"));
    EXPECT_TRUE(chargeDecisionRan(log, "carPlayHostConnectionChanged"));
    // The recorder has listened since the test began, so a single entry also proves that the host
    // change ignored in always-on mode posted nothing.
    EXPECT_EQ(modeChanges(), QStringList {"false|hostDetect:disconnected"});
}

TEST_F(PassthroughTest, HostChangeIgnoredWithoutTheCapability)
{
    setDeviceCapabilities(0);
    // Automatic mode would act on a host change, which leaves the missing capability as the reason
    // for the silence below.
    source->setMode(Mode::automatic);
    EngineLogCapture log;
    engine->handleHostConnectionDidChange(true);
    EXPECT_TRUE(log.contains("🚗 [Engine] host change ignored — device lacks CAPA_ANDROID_AUTO"));
    EXPECT_TRUE(ble->sent.empty());
    EXPECT_TRUE(modeChanges().isEmpty());
}

TEST_F(PassthroughTest, ReleaseSendsVolt0WithTheReason)
{
    source->setMode(Mode::automatic);
    engine->handleHostConnectionDidChange(false);
    ASSERT_FALSE(ble->sent.empty());
    EXPECT_EQ(ble->sent[0].command, "AT+VOLT0");
    EXPECT_EQ(ble->sent[0].origin, "carPlay_release_hostDetect:disconnected");
}

TEST_F(PassthroughTest, HoldRestoredOnReconnectForEveryDongleWithThePDFlag)
{
    struct Row {
        std::int64_t capabilities;
        Mode mode;
        bool pdFlag;
        // The hold needs three things at once: the passthrough capability, an effective state that
        // is on, and the power delivery flag. Each row with false lacks exactly one of them.
        bool sendsHold;
    };
    const Row rows[] = {
        {dongle::capability::carHostPassthrough, Mode::alwaysOn, true, true},
        // USB-PD dongles get their hold back too.
        {dongle::capability::carHostPassthrough | dongle::capability::powerDelivery, Mode::alwaysOn, true, true},
        {dongle::capability::carHostPassthrough, Mode::off, true, false},
        {dongle::capability::carHostPassthrough, Mode::alwaysOn, false, false},
        {dongle::capability::powerDelivery, Mode::alwaysOn, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.capabilities);
        setDeviceCapabilities(row.capabilities);
        source->setMode(row.mode);
        modifyRecord([&](SettingsStruct& s) { s.hasPowerDeliveryCapability = row.pdFlag; });
        ble->sent.clear();
        EngineLogCapture log;
        engine->restoreCarModeOnReconnect();
        if (row.sendsHold) {
            ASSERT_EQ(ble->commands(), QStringList {"AT+VOLT5"});
            EXPECT_EQ(ble->sent[0].origin, "carPlay_restore_dropTo5V");
        } else {
            EXPECT_TRUE(ble->sent.empty());
        }
        // The log line depends on the capability alone: it also appears when the mode is off or
        // the flag is missing and no command follows.
        const bool supports = (row.capabilities & dongle::capability::carHostPassthrough) != 0;
        EXPECT_EQ(log.contains("DataPassthrough: restoring effective state on reconnect = "), supports);
    }
}

class PassthroughTrickleTest : public PassthroughTest {
protected:
    // A passthrough pause was sent; the check runs 6 s later.
    void passthroughPause() { engine->schedulePassthroughTrickleCheck(); }
    // Reads the settings store, while record() gives the engine's view. The count must reach the
    // store, or the latch would be lost on a restart.
    std::optional<std::int64_t> storedStrikes()
    {
        return SettingsStore::shared().readSettings().at(0).passthroughZeroCurrentStrikes;
    }
};

TEST_F(PassthroughTrickleTest, TwoPausesWithoutCurrentLatchTheHardwareAcrossRestarts)
{
    // Without current each check that runs counts a strike. The first is only stored and reported;
    // the second reaches the limit of 2 and latches, which also reruns the charge decision and
    // posts the change.
    battery->charging = false;
    {
        EngineLogCapture log;
        passthroughPause();
        // 5.9 s is just before the check and 0.1 s more reaches its 6 s, so the strike is tied to
        // the delay and not to the pause itself.
        advance(5.9);
        EXPECT_FALSE(record().passthroughZeroCurrentStrikes.has_value());
        advance(0.1);
        EXPECT_EQ(record().passthroughZeroCurrentStrikes, 1);
        EXPECT_EQ(storedStrikes(), 1);
        EXPECT_TRUE(log.lines().contains("ESSENTIAL CONTROL Passthrough AAUT1 pause left 0 current (strike 1/2)"));
        EXPECT_FALSE(engine->noTrickleHardwareLatched());
        EXPECT_FALSE(chargeDecisionRan(log, "PowerStateRetry"));
        EXPECT_TRUE(modeChanges().isEmpty());
        ASSERT_EQ(analytics->events.size(), 1u);
        EXPECT_EQ(std::get<std::int64_t>(analytics->events[0].second.at("strikes")), 1);
        EXPECT_FALSE(std::get<bool>(analytics->events[0].second.at("latched")));
    }

    // A new capture, so that the lines checked below belong to the second pause.
    EngineLogCapture log;
    passthroughPause();
    advance(6.0);
    EXPECT_EQ(storedStrikes(), 2);
    EXPECT_TRUE(engine->noTrickleHardwareLatched());
    EXPECT_TRUE(log.contains("Passthrough AAUT1 pause left 0 current (strike 2/2) — latching no-trickle hardware, "
                             "pausing with AAUT0 from now on"));
    EXPECT_TRUE(std::get<bool>(analytics->events.at(1).second.at("latched")));
    EXPECT_TRUE(chargeDecisionRan(log, "PowerStateRetry"));
    EXPECT_EQ(modeChanges(), QStringList {"false|noTrickleHardwareLatched"});
}

TEST_F(PassthroughTrickleTest, TrickleClearsStrikesOnlyWhenThereAreAny)
{
    // Current still flows after the pause, so the check finds nothing wrong. With no count there
    // is nothing to clear, and the field must stay unset instead of becoming 0.
    battery->charging = true;
    {
        EngineLogCapture log;
        passthroughPause();
        advance(6.0);
        EXPECT_FALSE(record().passthroughZeroCurrentStrikes.has_value());
        EXPECT_TRUE(log.lines().isEmpty());
    }
    modifyRecord([](SettingsStruct& s) { s.passthroughZeroCurrentStrikes = 1; });
    EngineLogCapture log;
    passthroughPause();
    advance(6.0);
    EXPECT_EQ(storedStrikes(), 0);
    EXPECT_TRUE(log.lines().contains("IMPORTANT CONTROL Passthrough trickle observed — cleared no-current strikes"));
}

TEST_F(PassthroughTrickleTest, LaterBatchOrLostLinkCancelsTheCheck)
{
    // With no current a check that ran would add a strike, so an unset count shows that it was
    // dropped.
    battery->charging = false;
    passthroughPause();
    advance(3.0);
    // The check compares this number with the one at its start; raising it at 3 s makes the check
    // due at 6 s void, and the 10 s below go well past that.
    ++engine->passthroughTrickleVerifyGeneration; // another command batch went out
    advance(10.0);
    EXPECT_FALSE(record().passthroughZeroCurrentStrikes.has_value());

    passthroughPause();
    ble->connected = false;
    advance(6.0);
    EXPECT_FALSE(record().passthroughZeroCurrentStrikes.has_value());
}

} // namespace
} // namespace voltaro
