/*
 * Hands STAT payloads to an engine and checks what follows: the stored amps, volts and watts, the
 * label and telemetry posts, the power state inferred from the current, and the watch that stops
 * the engine when power flows while the host does not charge. reply() delivers a payload,
 * runPending() lets deferred posts out, and advance() moves the clock on to the watch timer's
 * checks, 3 s apart. battery->charging is the host's side of the story, and both the inference and
 * the watch depend on it. The last reading is also kept process-wide in LastStatReading, which
 * must agree with the engine.
 */
#include "engine_replies_fixture.h"

#include "common/last_stat_reading.h"
#include "platform/runtime/clock.h"

#include <gtest/gtest.h>

namespace voltaro::test::replies {
namespace {

using TelemetryReplyTest = ReplyEngineTest;

// The label posts of one reply: the immediate one-key posts, then the deferred three-key post.
QString labels(const std::vector<UserInfo>& posts)
{
    // A comma joins the keys of one post and a space parts the posts, so "amps=0.50 volts=5.0" is
    // two posts. Keys inside a post are listed as volts, amps, watts, and absent ones are left
    // out.
    QStringList parts;
    for (const UserInfo& info : posts) {
        QStringList keys;
        for (const char* key : {"volts", "amps", "watts"}) {
            if (auto v = info.get<QString>(QString::fromLatin1(key)))
                keys << QString::fromLatin1(key) + '=' + *v;
        }
        parts << keys.join(',');
    }
    return parts.join(' ');
}

TEST_F(TelemetryReplyTest, PayloadLayouts)
{
    struct Case {
        std::optional<QString> payload;
        double amps, volts, watts;
        const char* labels;
        bool telemetryPosted;
    };
    // A voltage of 0 is taken as 5.0 V, so "0.5/0" gives 0.5 x 5.0 = 2.5 W, and a third field is
    // ignored. A payload without a slash is watts alone. When the current does not parse, watts
    // become 0, not 0.3 x 5.0 = 1.5.
    const Case cases[] = {
        {QStringLiteral("0.5/0"), 0.5, 5.0, 2.5, "amps=0.50 volts=5.0 watts=2.50 volts=5.0,amps=0.50,watts=2.50", true},
        {QStringLiteral("1.0/5.0/7"), 1.0, 5.0, 5.0, "amps=1.00 volts=5.0 watts=5.00 volts=5.0,amps=1.00,watts=5.00",
            true},
        // The current keeps its previous value (0.3 from the setup reading).
        {QStringLiteral("abc/5"), 0.3, 5.0, 0.0, "volts=5.0 watts=-- volts=5.0,amps=0.30,watts=0.00", true},
        {QStringLiteral("/5"), 0.0, 0.0, 0.0, "amps=-- volts=-- watts=-- volts=--,amps=--,watts=--", false},
        {QStringLiteral("12.5"), 0.0, 0.0, 12.5, "volts=-- amps=-- watts=12.50 volts=--,amps=--,watts=12.50", false},
        {std::nullopt, 0.0, 0.0, 0.0, "amps=-- volts=-- watts=-- volts=--,amps=--,watts=--", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload.value_or(QStringLiteral("<nil>")).toStdString());
        // Every case starts from 0.3 A and 4.0 V, so a value left over from before can be told
        // from one that was cleared.
        reply("STAT", "0.3/4.0");
        // Lets the deferred posts of the setup reading out before the recorders exist, so they
        // hold only the posts of the case itself.
        runPending();
        Posts posted(Notifications::controlVClabelObservers);
        Posts telemetry(QStringLiteral("PowerTelemetryUpdated"));
        reply("STAT", c.payload);
        runPending();
        EXPECT_DOUBLE_EQ(engine->amps.get(), c.amps);
        EXPECT_DOUBLE_EQ(engine->volts.get(), c.volts);
        EXPECT_DOUBLE_EQ(engine->watts.get(), c.watts);
        EXPECT_EQ(labels(posted.posts), QString::fromLatin1(c.labels));
        // The rows that end without a voltage post no telemetry.
        EXPECT_EQ(telemetry.posts.size(), c.telemetryPosted ? 1u : 0u);
    }
}

TEST_F(TelemetryReplyTest, ProcessWideTelemetryAndVoltageTime)
{
    reply("STAT", "2.0/20.0");
    // A reference to the shared reading, so the checks after the second reply see its present
    // values without fetching it again.
    const auto& reading = LastStatReading::shared();
    EXPECT_DOUBLE_EQ(reading.amps, 2.0);
    EXPECT_DOUBLE_EQ(reading.volts, 20.0);
    EXPECT_DOUBLE_EQ(reading.watts, 40.0);
    EXPECT_EQ(reading.at, std::optional<Date>(Clock::now()));
    EXPECT_EQ(engine->lastVoltsUpdateAt, Clock::now());
    EXPECT_DOUBLE_EQ(engine->desktopPDLastStatTime, Clock::now().timeIntervalSince1970());

    // A value that does not parse changes no stored voltage and is logged.
    advance(1);
    reply("STAT", "2.0/nan");
    EXPECT_DOUBLE_EQ(engine->volts.get(), 20.0);
    EXPECT_DOUBLE_EQ(reading.volts, 20.0);
    EXPECT_TRUE(log.contains(QStringLiteral("OK+STAT field that is not a number: '2.0/nan'")));
}

TEST_F(TelemetryReplyTest, PowerStateInference)
{
    struct Case {
        const char* payload;
        bool hostCharging;
        PowerState before, after;
    };
    // Current and host have to agree: 0.5 A with a charging host means charging, 0.04 A with a
    // host that does not charge means waitingForChange. A current exactly on a limit leaves the
    // state as it was.
    const Case cases[] = {
        {"0.5/5.0", true, PowerState::discharging, PowerState::charging},
        {"0.1/5.0", true, PowerState::discharging, PowerState::discharging}, // strictly above 0.1 A
        {"0.5/4.5", true, PowerState::discharging, PowerState::charging}, // 4.5 V counts
        {"0.04/5.0", false, PowerState::charging, PowerState::waitingForChange},
        {"0.05/5.0", false, PowerState::charging, PowerState::charging}, // strictly below 0.05 A
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        battery->charging = c.hostCharging;
        // Written directly, because the result depends on the state before and a row must not
        // inherit the one its predecessor left.
        engine->currentPowerState = c.before;
        reply("STAT", c.payload);
        EXPECT_EQ(engine->currentPowerState, c.after);
    }
}

TEST_F(TelemetryReplyTest, SpuriousPowerStopsTheEngineOnTheTimerCheck)
{
    Posts stopped(Notifications::controlEngineStopped);
    battery->charging = false;
    reply("STAT", "1.0/5.0"); // 5 W while the host does not charge
    reply("STAT", "1.0/5.0");
    reply("STAT", "1.0/5.0");
    // Replies raise the count but do not act on it, so three of them leave the engine running.
    EXPECT_EQ(engine->spuriousPowerReadingCount, 3);
    // Only the timer check stops the engine: it raises the count to 4.
    advance(3.0);
    EXPECT_EQ(engine->spuriousPowerReadingCount, 4);
    EXPECT_FALSE(engine->spuriousPowerTimer);
    EXPECT_TRUE(console.lines().contains(QStringLiteral(
        "ControlEngine: Three consecutive high power readings at 1s intervals detected. Disconnecting for safety.")));
    EXPECT_EQ(stopped.posts.size(), 1u);
}

TEST_F(TelemetryReplyTest, SpuriousPowerStopsAtTheThirdCountOfTheTimer)
{
    Posts stopped(Notifications::controlEngineStopped);
    battery->charging = false;
    reply("STAT", "1.0/5.0"); // count 1 starts the watch
    // No new reply is needed: the timer looks again at the stored 5 W and counts it, giving 2
    // after 3 s and 3 after 6 s, where the engine stops.
    advance(3.0);
    EXPECT_EQ(engine->spuriousPowerReadingCount, 2);
    EXPECT_TRUE(stopped.posts.empty());
    EXPECT_TRUE(engine->controlEngineRunning.get());
    advance(3.0);
    EXPECT_EQ(engine->spuriousPowerReadingCount, 3);
    EXPECT_EQ(stopped.posts.size(), 1u);
    EXPECT_FALSE(engine->controlEngineRunning.get());
    EXPECT_FALSE(engine->spuriousPowerTimer);
}

// Fields that each parse can still give an infinite power; such a report must not reach the
// watches, or a dongle's garbage would stop the engine.
TEST_F(TelemetryReplyTest, ReportWithANonFinitePowerChangesNothing)
{
    Posts stopped(Notifications::controlEngineStopped);
    battery->charging = false;
    reply("STAT", "0.3/4.0");
    runPending();
    // Remembered before the clock moves on by a second, so a report that was wrongly accepted
    // would show up as a later time.
    const double statTime = engine->desktopPDLastStatTime;
    advance(1);
    Posts telemetry(QStringLiteral("PowerTelemetryUpdated"));
    Posts labels(Notifications::controlVClabelObservers);
    for (int i = 0; i < 4; ++i) {
        // 1e200 x 1e200 is 1e400, beyond the largest double of about 1.8e308, and so infinite; the
        // second payload gives minus infinity. In the third, 0 V is taken as 5.0 V, and 5e308
        // overflows too.
        for (const char* payload : {"1e200/1e200", "-1e200/1e200", "1e308/0"}) {
            SCOPED_TRACE(payload);
            reply("STAT", payload);
            EXPECT_DOUBLE_EQ(engine->amps.get(), 0.3);
            EXPECT_DOUBLE_EQ(engine->volts.get(), 4.0);
            EXPECT_DOUBLE_EQ(engine->watts.get(), 1.2);
            EXPECT_DOUBLE_EQ(LastStatReading::shared().watts, 1.2);
        }
        // Gives a wrongly started watch its checks: four rounds are 12 s, more than the three
        // counts that stop the engine need.
        advance(3.0);
    }
    runPending();
    EXPECT_EQ(engine->spuriousPowerReadingCount, 0);
    EXPECT_FALSE(engine->spuriousPowerTimer);
    EXPECT_TRUE(stopped.posts.empty());
    EXPECT_TRUE(telemetry.posts.empty());
    EXPECT_TRUE(labels.posts.empty());
    EXPECT_EQ(engine->desktopPDLastStatTime, statTime);
}

TEST_F(TelemetryReplyTest, SpuriousPowerWatchResets)
{
    battery->charging = false;
    reply("STAT", "1.0/5.0");
    ASSERT_TRUE(engine->spuriousPowerTimer);
    // 0.4 x 5.0 = 2.0 W, so a reading has to lie above 2 W to count.
    reply("STAT", "0.4/5.0"); // exactly 2.0 W counts nothing and resets
    EXPECT_EQ(engine->spuriousPowerReadingCount, 0);
    EXPECT_FALSE(engine->spuriousPowerTimer);

    reply("STAT", "1.0/5.0");
    // No reply follows, so it is the timer's own check that notices the host charging and ends the
    // watch.
    battery->charging = true;
    advance(3.0);
    EXPECT_EQ(engine->spuriousPowerReadingCount, 0);
    EXPECT_FALSE(engine->spuriousPowerTimer);
    EXPECT_TRUE(console.lines().contains(QStringLiteral(
        "ControlEngine: Power reading normalized during timer check. Resetting spurious reading counter.")));
}

TEST_F(TelemetryReplyTest, SelfCommandedPowerOnGrace)
{
    battery->charging = false;
    engine->lastSelfCommandedPowerOnTime = Clock::now();
    // Five seconds after the engine's own power-on, 5 W is still expected and not counted. At 5 +
    // 7 = 12 s the same reading counts again.
    advance(5);
    reply("STAT", "1.0/5.0");
    EXPECT_EQ(engine->spuriousPowerReadingCount, 0);
    advance(7); // 12.0 s after the power-on
    reply("STAT", "1.0/5.0");
    EXPECT_EQ(engine->spuriousPowerReadingCount, 1);
}

TEST_F(TelemetryReplyTest, TimerDoesNotKeepTheEngineAlive)
{
    battery->charging = false;
    reply("STAT", "1.0/5.0");
    // Weak pointers, so the test itself does not keep alive what it expects to go away.
    std::weak_ptr<Timer> timer = engine->spuriousPowerTimer;
    std::weak_ptr<ControlEngine> weak = engine;
    engine->controlEngineRunning = false;
    engine.reset();
    // Queued work could still hold the engine, so it is run before the check.
    runPending();
    EXPECT_TRUE(weak.expired());
    advance(3.0);
    // Either outcome will do: the timer is gone, or it still exists but can no longer fire. The
    // expiry test comes first, so lock() is not used on an expired pointer.
    EXPECT_TRUE(timer.expired() || !timer.lock()->isValid());
    // reset() emptied the fixture's pointer; this leaves it with an engine again.
    engine = ControlEngine::create(link, battery, scheduler, ControlEngine::Config {}, {});
}

} // namespace
} // namespace voltaro::test::replies
