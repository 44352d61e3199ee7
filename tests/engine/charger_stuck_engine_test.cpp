/*
 * Feeds dongle replies to the reply engine on a clock moved by hand and checks when the
 * charger-stuck notification is shown. With firmware 20 the engine judges the charger from STAT
 * readings and the adapter voltage. With firmware 35 the same readings show nothing and PDLK
 * replies decide instead. The list of shown notifications grows through a whole test, so a later
 * count includes the earlier ones.
 */
#include "engine_replies_fixture.h"

#include <gtest/gtest.h>

namespace voltaro::test::replies {
namespace {

class ChargerStuckEngineTest : public ReplyEngineTest {
protected:
    ChargerStuckEngineTest()
    {
        makeLaptopDongle();
        engine->firmwareVersionThisConnection = 20;
    }

    // One telemetry reading per second; the adapter alternates between high and low voltage for the
    // first readings so that it rises three times, then stays high.
    void lowPowerEpisode(int readings, double volts = 5.0)
    {
        // The adapter reads 20000, 5000, 20000, 5000 and then 20000 to the end, so the rises fall
        // on readings 0, 2 and 4. Fewer than five readings would leave out the third rise.
        for (int i = 0; i < readings; ++i) {
            services->adapter = (i == 1 || i == 3) ? 5000 : 20000;
            reply("STAT", QStringLiteral("1.0/") + QString::number(volts));
            advance(1.0);
        }
    }
};

TEST_F(ChargerStuckEngineTest, NeverWorkedShowsOneNotificationPerEpisode)
{
    lowPowerEpisode(15);
    ASSERT_EQ(services->shown.size(), 1u);
    EXPECT_EQ(services->shown[0].identifier, QStringLiteral("voltaro.charger-stuck"));
    EXPECT_EQ(services->shown[0].title, QStringLiteral("Your charger is only giving low power"));
    EXPECT_TRUE(services->shown[0].body.endsWith(
        QStringLiteral("If this keeps happening, the power adapter may not support 20 V USB-C charging.")));
    EXPECT_TRUE(log.contains(QStringLiteral("Charger stuck (app-side check, firmware 20): neverWorked")));

    // The list is not cleared first, so a count that stays at 1 means five more low readings add
    // no second notification.
    lowPowerEpisode(5);
    EXPECT_EQ(services->shown.size(), 1u);
}

TEST_F(ChargerStuckEngineTest, HighOutputSeenOnceMakesItStuckAfterWorking)
{
    services->adapter = 20000;
    reply("STAT", "1.0/16.5");
    services->adapter = 5000;
    reply("STAT", "1.0/16.5");
    // The pause exceeds the watch's 20 s window, so the two 16.5 V readings no longer count as
    // samples. Only the memory that the output was once high remains, and it changes the title and
    // body.
    advance(30);
    lowPowerEpisode(15);
    ASSERT_EQ(services->shown.size(), 1u);
    EXPECT_EQ(services->shown[0].title, QStringLiteral("Your charger is stuck on low power"));
    EXPECT_EQ(services->shown[0].body,
        QStringLiteral("Unplug the cable between the power adapter and the Voltaro, wait 5 seconds, then plug "
                       "it back in."));
}

TEST_F(ChargerStuckEngineTest, NewFirmwareOnlyCountsTheDongleReport)
{
    engine->firmwareVersionThisConnection = 35;
    lowPowerEpisode(20);
    EXPECT_TRUE(services->shown.empty());

    // The repeated 2 adds nothing, while the 0 ends the episode so that the next 2 is announced
    // again: two notifications from four replies.
    reply("PDLK", "2");
    reply("PDLK", "2");
    reply("PDLK", "0");
    reply("PDLK", "2");
    EXPECT_EQ(services->shown.size(), 2u);
    EXPECT_TRUE(log.contains(QStringLiteral("Charger stuck report: neverWorked (OK+PDLK:2)")));

    reply("PDLK", "");
    reply("PDLK", "x");
    reply("PDLK");
    EXPECT_EQ(services->shown.size(), 2u);
}

TEST_F(ChargerStuckEngineTest, PlainDongleIsNotWatched)
{
    modifyRecord([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD0"); });
    lowPowerEpisode(20);
    EXPECT_TRUE(services->shown.empty());
    EXPECT_FALSE(CommandLayerProcessState::shared().chargerStuckWatch.lastStuckReadingAt);
}

TEST_F(ChargerStuckEngineTest, LowReadingAtHighAdapterVoltageStartsTheFastPoll)
{
    services->adapter = 20000;
    reply("STAT", "1.0/5.0");
    runPending();
    ASSERT_TRUE(CommandLayerProcessState::shared().chargerStuckPollTimer);
    link->clear();
    advance(1.0);
    // Five queries in one second mean one every 0.2 s; the link was cleared first so that only
    // this second is counted.
    EXPECT_EQ(link->described().count(QStringLiteral("AT+STAT@chargerStuckWatch")), 5);

    // 20 s after the last such reading the poll stops itself.
    advance(19.5);
    // By now 20.5 s have passed since the only reading. The poll's own queries get no answer here,
    // so nothing extends it.
    EXPECT_FALSE(CommandLayerProcessState::shared().chargerStuckPollTimer);
    link->clear();
    advance(1.0);
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(ChargerStuckEngineTest, FailedNotificationIsLogged)
{
    services->notificationError = QStringLiteral("no service");
    reply("PDLK", "1");
    EXPECT_TRUE(log.contains(QStringLiteral("ESSENTIAL CONTROL ERROR: Charger stuck notification failed: no service")));
}

} // namespace
} // namespace voltaro::test::replies
