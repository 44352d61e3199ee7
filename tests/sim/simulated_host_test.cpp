/*
 * Runs a simulated battery host behind a simulated dongle in virtual time and checks its readings.
 * make() builds a fresh pair and starts the host, command() sends text to the dongle and lets
 * queued work run, and advance() moves the clock so that energy flows in or out. The results are
 * compared with figures worked out from watts, seconds and the 70 Wh capacity; a shown percent is
 * the exact level rounded down.
 */
#include "sim/simulated_host.h"

#include "platform/power/simulated_power_source.h"
#include "sim/simulated_dongle.h"
#include "support/virtual_time.h"

#include "platform/runtime/clock.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

// A 70 Wh laptop with an 8 W load behind a dongle on a 20 V / 65 W USB-PD supply.
class SimulatedHostTest : public test::VirtualTimeTest {
protected:
    void make(SimulatedHost::Config config = {})
    {
        // Table tests call make() once per case, so the previous host goes first, while the dongle
        // it was built on is still held here.
        host.reset();
        dongle = std::make_shared<SimulatedDongle>();
        ASSERT_TRUE(dongle->connect());
        host = std::make_unique<SimulatedHost>(dongle, config);
        // Set before start() so that a reading reported while starting is recorded too. changes is
        // not emptied here, so tests that count its entries clear it after make().
        host->onChange = [this](const SimulatedHost::Reading& reading) { changes.push_back(reading); };
        host->start();
    }

    SimulatedHost::Config at(double level, double load = 8.0)
    {
        SimulatedHost::Config config;
        config.startLevel = level;
        config.loadWatts = load;
        return config;
    }

    void command(const QByteArray& text)
    {
        dongle->write(text);
        runPending();
    }

    std::shared_ptr<SimulatedDongle> dongle;
    std::unique_ptr<SimulatedHost> host;
    std::vector<SimulatedHost::Reading> changes;
    QList<QByteArray> received;
};

TEST_F(SimulatedHostTest, ChargesFromTheFullContractAndReportsTheAdapter)
{
    make(at(50));
    const auto& r = host->reading();
    EXPECT_EQ(r.level, 50);
    EXPECT_TRUE(r.isCharging);
    EXPECT_TRUE(r.externalPowerConnected);
    EXPECT_TRUE(r.usbPdContract);
    EXPECT_DOUBLE_EQ(r.adapterVolts, 20.0);
    EXPECT_DOUBLE_EQ(r.adapterWatts, 65.0);
    EXPECT_DOUBLE_EQ(r.adapterAmps, 53.0 / 20.0); // load plus the battery's 45 W
    EXPECT_DOUBLE_EQ(r.batteryWatts, 45.0);

    advance(600); // 7.5 Wh of 70 Wh in ten minutes
    EXPECT_NEAR(host->exactLevel(), 50 + 7.5 / 70 * 100, 1e-6);
    EXPECT_EQ(host->reading().level, 60);

    // The dongle measures what the host draws.
    received.clear();
    dongle->onNotify = [this](const QByteArray& bytes) { received.append(bytes); };
    command("AT+STAT?");
    EXPECT_EQ(received, QList<QByteArray> {"OK+STAT:2.65/20.00"});
}

TEST_F(SimulatedHostTest, PowerFollowsWhatTheDongleDelivers)
{
    struct Case {
        const char* label;
        std::vector<QByteArray> commands;
        double load;
        bool external;
        bool charging;
        double volts;
        // Signed: positive flows into the battery, negative is what the battery gives to carry the
        // load.
        double batteryWatts;
    };
    // The 5 V path gives 15 W. With an 8 W load the 7 W left over does not reach the battery,
    // which stays at 0; with a 20 W load the battery supplies the missing 5 W although external
    // power still counts as connected.
    const std::vector<Case> cases = {
        {"half-power contract", {"AT+HALF1"}, 8, true, true, 20, 32.5 - 8},
        {"5 V path covers the load but cannot charge", {"AT+PDMO1"}, 8, true, false, 5, 0},
        {"5 V path too weak for a heavy load", {"AT+PDMO1"}, 20, true, false, 5, 15 - 20},
        {"5 V hold", {"AT+VOLT5"}, 8, true, false, 5, 0},
        {"output off", {"AT+PIO20"}, 8, false, false, 0, -8},
        {"second switch open", {"AT+FET20"}, 8, false, false, 0, -8},
        {"back on", {"AT+PIO20", "AT+PIO21"}, 8, true, true, 20, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        make(at(50, c.load));
        for (const auto& text : c.commands)
            command(text);
        const auto& r = host->reading();
        EXPECT_EQ(r.externalPowerConnected, c.external);
        EXPECT_EQ(r.isCharging, c.charging);
        EXPECT_DOUBLE_EQ(r.adapterVolts, c.volts);
        EXPECT_DOUBLE_EQ(r.batteryWatts, c.batteryWatts);
    }
}

TEST_F(SimulatedHostTest, LevelStaysWithinTheBatteryOverHours)
{
    make(at(95));
    // The missing 5 % is 3.5 Wh, which 45 W fills in 280 s, so the rest of the three hours tests
    // the cap at 100.
    advance(3 * 3600);
    EXPECT_EQ(host->reading().level, 100);
    EXPECT_DOUBLE_EQ(host->exactLevel(), 100);
    EXPECT_TRUE(host->reading().fullyCharged);
    EXPECT_FALSE(host->reading().isCharging);
    EXPECT_DOUBLE_EQ(host->reading().adapterAmps, 8.0 / 20.0); // a full battery takes only the load

    command("AT+PIO20");
    advance(3600); // 8 Wh of 70 Wh gone
    EXPECT_NEAR(host->exactLevel(), 100 - 8.0 / 70 * 100, 1e-6);
    EXPECT_EQ(host->reading().level, 88);
    // The 62 Wh left last 7.75 h at 8 W, so the battery is empty well before the twelve hours end.
    advance(12 * 3600);
    EXPECT_EQ(host->reading().level, 0);
    EXPECT_DOUBLE_EQ(host->exactLevel(), 0);
    EXPECT_DOUBLE_EQ(host->reading().batteryWatts, 0);
}

TEST_F(SimulatedHostTest, ReportsEachWholePercentOnce)
{
    make(at(50));
    changes.clear();
    advance(600); // 50.0 -> 60.7 %
    ASSERT_EQ(changes.size(), 10u);
    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_EQ(changes[i].level, 51 + static_cast<int>(i));
}

// The host wakes only near a change, yet each change lands on the very step at which a model stepped
// every second would show it: the first whole step at or after the crossing.
TEST_F(SimulatedHostTest, EachPercentLandsOnTheStepAfterItsCrossing)
{
    struct Case {
        const char* name;
        double level;
        double load;
        bool outputOn;
    };
    // At 45 W the level rises 0.01786 % a second, so 50.3 reaches 51 after 39.2 s and the change
    // is due at second 40. The last case starts right on a whole percent: it drops to 11 at second
    // 1 and, losing 1/120 % a second, to 10 at second 121.
    const Case cases[] = {
        {"charging at 45 W", 50.3, 8.0, true},
        {"discharging at 8 W", 50.3, 8.0, false},
        {"discharging at 21 W", 12.0, 21.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(at(c.level, c.load));
        if (!c.outputOn)
            command("AT+PIO20");
        const double start = Clock::uptime();
        double energy = 70.0 * c.level / 100.0;
        // Read once, since the power stays the same until the battery is full or empty, where the
        // loop below stops.
        const double watts = host->reading().batteryWatts;
        ASSERT_NE(watts, 0);
        std::vector<double> seen;
        host->onChange = [&](const SimulatedHost::Reading&) { seen.push_back(Clock::uptime() - start); };
        advance(1800);
        // The same model stepped by hand, one second at a time.
        std::vector<double> expected;
        // The 1e-9 keeps rounding error from turning a level that is exactly whole into the
        // percent below.
        int level = static_cast<int>(std::floor(c.level + 1e-9));
        for (int second = 1; second <= 1800; ++second) {
            energy = std::clamp(energy + watts / 3600.0, 0.0, 70.0);
            const int now = static_cast<int>(std::floor(energy / 70.0 * 100.0 + 1e-9));
            if (now != level)
                expected.push_back(second);
            level = now;
            // Reached in the last case only: 12 % is 8.4 Wh, which 21 W uses up in about 1440 s.
            if (energy <= 0 || energy >= 70.0)
                break;
        }
        ASSERT_FALSE(expected.empty());
        // The host may report more than these crossings, so only as many entries as expected are
        // compared.
        ASSERT_GE(seen.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(seen[i], expected[i], 1e-6) << "change " << i;
        // Between the steps the shown level is that of the last step.
        EXPECT_NEAR(host->exactLevel(), energy / 70.0 * 100.0, 0.01);
    }
}

TEST_F(SimulatedHostTest, UnpluggingAndPluggingTheAdapter)
{
    make(at(50));
    changes.clear();
    host->unplugAdapter();
    // No queued work runs in between, so unplugAdapter() has to report before it returns, and only
    // once.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes.back().externalPowerConnected);
    EXPECT_FALSE(changes.back().isCharging);
    EXPECT_DOUBLE_EQ(changes.back().adapterWatts, 0);
    EXPECT_DOUBLE_EQ(dongle->outputCurrent(), 0); // the dongle's output carries nothing now
    EXPECT_TRUE(dongle->outputOn());

    advance(3600);
    EXPECT_EQ(host->reading().level, 38); // 50 % less 8 Wh of 70 Wh

    host->plugAdapter();
    EXPECT_TRUE(host->reading().externalPowerConnected);
    EXPECT_TRUE(host->reading().isCharging);
}

TEST_F(SimulatedHostTest, FollowsTheDongleTimerAtOnce)
{
    make(at(50));
    host->stop(); // no periodic step: the change must come from the dongle itself
    command("AT+TMON30");
    command("AT+PWMT1");
    changes.clear();
    // 45 W over these 30 s is 0.375 Wh, or about 0.54 %; the host has to add it when the dongle's
    // change arrives, as no step of its own does.
    advance(30);
    ASSERT_FALSE(changes.empty());
    EXPECT_FALSE(changes.back().externalPowerConnected);
    // The 30 s of charging before the cut were counted.
    EXPECT_NEAR(host->exactLevel(), 50 + 45.0 * 30 / 3600 / 70 * 100, 1e-6);
}

TEST_F(SimulatedHostTest, SettingLevelAndLoad)
{
    make(at(50));
    host->setLevel(79.5);
    EXPECT_EQ(host->reading().level, 79);
    host->setLevel(150);
    EXPECT_EQ(host->reading().level, 100);
    host->setLevel(-3);
    EXPECT_EQ(host->reading().level, 0);
    // The battery is still at 0 from the setLevel(-3) above, so with the output cut neither side
    // has power to give.
    command("AT+PIO20");
    host->setLoadWatts(14);
    EXPECT_DOUBLE_EQ(host->reading().batteryWatts, 0); // empty: nothing more to give
    host->setLevel(50);
    EXPECT_DOUBLE_EQ(host->reading().batteryWatts, -14);
}

} // namespace
} // namespace voltaro
