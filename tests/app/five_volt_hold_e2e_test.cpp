// A quick change of the limit below the battery and back: every cut's check after the pause may ask
// the dongle for a 5 V hold, and the plans that follow release it, each while the next one waits in
// the send queue to take its place. Whatever the queue dropped, the dongle ends passing power at its
// USB-PD level with no hold and the laptop charges; the user's quit then leaves the output on with
// no hold. Through the user's path (the automation bridge that `voltaro ctl limit` calls), the send
// queue and the demo dongle, in virtual time.
#include "app/quit_request.h"
#include "automation/voltaro_mcp_bridge.h"
#include "sim/simulated_host.h"
#include "support/app_world.h"

#include <csignal>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using namespace voltaro;

namespace {

struct LimitChanges {
    std::string name;
    std::vector<int> limits; // set one after the other, then 90 again
    double secondsBetween;
    friend void PrintTo(const LimitChanges& changes, std::ostream* out) { *out << changes.name; }
};

class FiveVoltHoldTest : public test::AppWorldTest {
protected:
    // A laptop at 70 % under a 10 W load, charging toward 90 %.
    void charging()
    {
        QuitRequest::reset();
        startApplication({.startLevel = 70, .chargeLimit = 90, .loadWatts = 10});
        ASSERT_TRUE(advanceUntil(5 * 60, [&] { return controlling() && rig->host().reading().isCharging; }))
            << "never charging under control";
        advance(30);
    }

    void setLimit(int limit) { ASSERT_TRUE(VoltaroMCPBridge::shared().setTargetChargePercentage(limit).ok()); }

    bool passingFullPower() { return rig->dongle().outputOn() && !rig->dongle().fiveVoltHold(); }
    bool chargingAtFullPower() { return passingFullPower() && rig->host().reading().isCharging; }

    // The user's quit: Ctrl-C lets go of the dongle.
    void quitByCtrlC()
    {
        QuitRequest::leaveDongle(QuitRequest::letsGo(SIGINT));
        MainEngineService::shared().stop();
        advance(5);
    }

    std::string world() { return rig->statusLine().toStdString(); }
};

class QuickLimitChangesTest : public FiveVoltHoldTest, public ::testing::WithParamInterface<LimitChanges> { };

TEST_P(QuickLimitChangesTest, TheDongleEndsOnItsUsbPdLevelAndTheQuitLeavesNoHold)
{
    const LimitChanges& changes = GetParam();
    charging();
    const double levelBefore = rig->host().exactLevel();
    for (const int limit : changes.limits) {
        setLimit(limit);
        advance(changes.secondsBetween);
    }
    setLimit(90);

    ASSERT_TRUE(advanceUntil(60, [&] { return chargingAtFullPower(); }))
        << "a minute after the change: 5 V hold " << rig->dongle().fiveVoltHold() << ", " << world();
    EXPECT_EQ(rig->dongle().pdLevel(), 2);
    // It stays so: nothing sent late puts the hold back.
    advance(5 * 60);
    EXPECT_TRUE(chargingAtFullPower()) << world();
    EXPECT_GT(rig->host().exactLevel(), levelBefore) << "the laptop lost charge on its adapter";

    quitByCtrlC();
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_FALSE(rig->dongle().fiveVoltHold()) << "let go with a 5 V hold in the dongle";
    EXPECT_EQ(rig->dongle().timerMode(), 0);
}

// A hold that nothing here set (left from before this run, its release lost with a link): the laptop
// losing charge on its adapter while the engine means to charge it is found out and mended, and the
// quit takes such a hold off as it goes.
TEST_F(FiveVoltHoldTest, AHoldNobodyHereSetIsFoundAndTheQuitTakesItOff)
{
    charging();
    rig->dongle().write("AT+VOLT5");
    advance(1);
    ASSERT_TRUE(rig->dongle().fiveVoltHold());
    EXPECT_TRUE(advanceUntil(2 * 60, [&] { return chargingAtFullPower(); })) << world();

    // This time its answer is lost too: the engine cannot know of it.
    rig->dongle().faults().loseReplies = 1;
    rig->dongle().write("AT+VOLT5");
    advance(0.5);
    quitByCtrlC();
    EXPECT_TRUE(rig->dongle().outputOn());
    EXPECT_FALSE(rig->dongle().fiveVoltHold()) << "let go with a 5 V hold in the dongle";
}

std::vector<int> drag(int to)
{
    std::vector<int> limits;
    for (int limit = 60; limit >= to; --limit)
        limits.push_back(limit);
    limits.push_back(1);
    return limits;
}

// How fast the changes come decides which of the queued plans the next one replaces: steps of
// 50 ms to half a second (a held arrow key, `voltaro ctl` calls one after the other), and the single
// change back after 0.5-3 s.
std::vector<LimitChanges> quickChanges()
{
    std::vector<LimitChanges> all;
    for (int ms = 50; ms <= 500; ms += 25)
        all.push_back({"drag_every_" + std::to_string(ms) + "ms", drag(48), ms / 1000.0});
    for (int ms = 500; ms <= 3000; ms += 125)
        all.push_back({"once_back_after_" + std::to_string(ms) + "ms", {60}, ms / 1000.0});
    return all;
}

INSTANTIATE_TEST_SUITE_P(QuickChanges, QuickLimitChangesTest, ::testing::ValuesIn(quickChanges()),
    [](const auto& info) { return info.param.name; });

} // namespace
