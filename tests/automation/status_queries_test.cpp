// The bridge's status queries and JSON summaries.
#include "automation/automation_fixture.h"
#include "common/global_voltaro_state.h"
#include "sim/simulated_dongle.h"
#include "sim/simulated_host.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace voltaro {
namespace {

using test::AutomationTest;

class StatusQueriesTest : public AutomationTest {
protected:
    // Text that does not parse gives an empty object, so a broken summary shows up as missing keys
    // in the calling test. The newline check sets this summary apart from schedulerStatusJSON,
    // which is expected on one line.
    QJsonObject deviceStatus()
    {
        const QString text = bridge.deviceStatusJSON();
        EXPECT_TRUE(text.contains(QLatin1Char('\n'))) << "pretty-printed";
        return QJsonDocument::fromJson(text.toUtf8()).object();
    }
};

TEST_F(StatusQueriesTest, NothingConnected)
{
    buildGraph();
    SettingsStore::shared().setSettings({SettingsStruct {}});
    EXPECT_FALSE(bridge.isConnected());
    EXPECT_EQ(bridge.connectedDeviceIdentifier(), std::nullopt);
    EXPECT_EQ(bridge.powerMode(), std::nullopt);
    EXPECT_EQ(bridge.bufferedDischargeMode(), std::nullopt);
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Disconnected"));
    EXPECT_EQ(bridge.schedulerStatusJSON(), QStringLiteral("{\"available\":false}"));
    const QJsonObject status = deviceStatus();
    // QJsonObject returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // also proves that deviceIndex, chargeLimit and scheduler are left out when nothing is
    // connected.
    EXPECT_EQ(status.keys(), (QStringList {"batteryLevel", "chargingStatus", "connected", "isCharging"}));
}

TEST_F(StatusQueriesTest, ARunningEngineOnAConnectedDongle)
{
    startRig({.startLevel = 50, .chargeLimit = 80});
    const QUuid dongle = rig->dongleIdentifier();
    EXPECT_TRUE(bridge.isConnected());
    EXPECT_EQ(bridge.connectedDeviceIdentifier(), dongle);
    EXPECT_EQ(bridge.batteryLevel(), 50);
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Charging (to 80%)"));
    auto scheduler = linkScheduler();
    // An active scheduler's top-up level replaces the record's limit in the text: 95 instead of
    // 80. Once it is inactive the text returns to 80, although the scheduler is still linked and
    // its level is still 95.
    scheduler->active = true;
    scheduler->topupLevel = 95;
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Charging (to 95%)"));
    scheduler->active = false;
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Charging (to 80%)"));

    // A stored 0 has no power mode to report and reads as no value, while 3 reads as halfPD.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.powerDeliveryMode = 0; });
    EXPECT_EQ(bridge.powerMode(), std::nullopt);
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.powerDeliveryMode = 3; });
    EXPECT_EQ(bridge.powerMode(), MCPPowerMode::halfPD);
    EXPECT_EQ(bridge.bufferedDischargeMode(), false);

    const QJsonObject status = deviceStatus();
    EXPECT_TRUE(status.value("connected").toBool());
    EXPECT_EQ(status.value("chargingStatus").toString(), QStringLiteral("Charging (to 80%)"));
    // The default of -1 tells a missing key from the valid index 0.
    EXPECT_EQ(status.value("deviceIndex").toInt(-1), 0);
    EXPECT_EQ(status.value("chargeLimit").toInt(), 80);
    EXPECT_EQ(status.value("powerDeliveryMode").toInt(), 3);
    EXPECT_EQ(
        status.value("lastPowerState").toString(), powerStateName(GlobalVoltaroState::shared().lastPowerState.get()));
    // The scheduler is inactive by now, but being linked is enough for its object to appear.
    EXPECT_TRUE(status.value("scheduler").isObject());

    // The running engine names the dongle by its record, which may not know it.
    SettingsStore::shared().modify(0, [](SettingsStruct& s) { s.deviceAddress = std::nullopt; });
    EXPECT_EQ(bridge.connectedDeviceIdentifier(), std::nullopt);
}

// On the adapter with the battery losing charge (a load above what the dongle passes) is no charge.
TEST_F(StatusQueriesTest, OnTheAdapterWithoutChargingIsNotCharging)
{
    startRig({.startLevel = 50, .chargeLimit = 80});
    ASSERT_EQ(bridge.chargingStatusText(), QStringLiteral("Charging (to 80%)"));
    // The higher load makes the battery stop charging while the adapter stays connected. The
    // assertion on externalPowerConnected makes sure that the text is not explained by a lost
    // supply.
    rig->host().setLoadWatts(90);
    ASSERT_TRUE(advanceUntil(30, [&] { return !rig->host().reading().isCharging; }));
    advance(5);
    ASSERT_TRUE(rig->host().reading().externalPowerConnected);
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Waiting for charging (to 80%)"));
    // With the load lowered the charging text must come back, so the waiting state is not one that
    // sticks.
    rig->host().setLoadWatts(8);
    ASSERT_TRUE(advanceUntil(30, [&] { return rig->host().reading().isCharging; }));
    advance(5);
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Charging (to 80%)"));
}

TEST_F(StatusQueriesTest, ALinkWithoutARunningEngine)
{
    startRig({.startLevel = 50, .chargeLimit = 80});
    const QUuid dongle = rig->dongleIdentifier();
    auto scripted = std::make_shared<test::ScriptedOrchestration>();
    // The rig keeps the link up, but the bridge now finds the scripted orchestration, which has no
    // engine yet. That separates "connected" from "engine running".
    context_.context().set<AutomationOrchestration>(scripted);

    // Connected, no engine: the record of the dongle answers for buffered discharge.
    SettingsStore::shared().setSettings({SettingsStruct {}, SettingsStruct {}});
    // The address and the setting go into the second record, while the first keeps its defaults.
    // The answer true is therefore found by the dongle's address and not by taking record 0.
    SettingsStore::shared().modify(1, [&](SettingsStruct& s) {
        s.deviceAddress = dongle;
        s.bufferedDischargeWhilePaused = true;
    });
    EXPECT_EQ(bridge.bufferedDischargeMode(), true);
    // Unlike buffered discharge, the power mode is not answered from the record when there is no
    // engine.
    EXPECT_EQ(bridge.powerMode(), std::nullopt);
    EXPECT_EQ(bridge.connectedDeviceIdentifier(), dongle) << "the peripheral's own identifier";
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Connected (Initializing...)"));
    scripted->checkerRunning = true;
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Connected (Verifying physical connection...)"));

    // An engine that exists but stopped: the JSON still describes its record.
    scripted->engine = rig->engine();
    // A stopped engine counts as none for the status text, so the checker's sentence remains, yet
    // deviceIndex is still reported.
    rig->engine()->controlEngineRunning = false;
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Connected (Verifying physical connection...)"));
    EXPECT_TRUE(deviceStatus().contains("deviceIndex"));

    // Not connected: a scan is named before a verification.
    scripted->engine = nullptr;
    disconnect();
    // checkerRunning is still true from above, so both flags are set here and the scan wins.
    // Clearing the scanner's flag then brings out the verification text.
    scripted->scannerRunning = true;
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Scanning for devices"));
    scripted->scannerRunning = false;
    EXPECT_EQ(bridge.chargingStatusText(), QStringLiteral("Verifying device..."));
    // The record still has the setting on, but without a link it is not consulted.
    EXPECT_EQ(bridge.bufferedDischargeMode(), std::nullopt);
}

TEST_F(StatusQueriesTest, TheSchedulerWindowAndTimeToTheNextSchedule)
{
    startRig({.startLevel = 50, .chargeLimit = 80});
    auto scheduler = linkScheduler();
    scheduler->baseLevel = 60;
    scheduler->topupLevel = 95;
    // nextIn and window are inputs in seconds, with an empty nextIn for no schedule; the other two
    // fields are the expected output.
    struct Row {
        std::optional<double> nextIn;
        std::int64_t window;
        bool inBaseWindow;
        int timeUntilNext;
    };
    // The base window is the stretch before the next schedule. Three hours is 10800 s, within
    // 28800, so true; nine hours is 32400, so false. A schedule that is due, past or absent gives
    // 0 and false. The last two rows show the cap: 82800 is below 86400, whereas 90000 is above
    // it, though still under the stored 100000.
    const Row rows[] = {
        {3 * 3600.0, 28800, true, 10800},
        {9 * 3600.0, 28800, false, 32400},
        {0.0, 28800, false, 0},
        {-60.0, 28800, false, 0},
        {std::nullopt, 28800, false, 0},
        {9 * 3600.0, 0, false, 32400}, // 0 stands for the 8-hour default
        {23 * 3600.0, 100000, true, 82800}, // capped at a day
        {25 * 3600.0, 100000, false, 90000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nextIn.value_or(-1));
        // The half second keeps the whole-second count steady: 10800.5 is expected as 10800. In
        // the row with 0.0 the remaining 0.5 reads as 0 and does not count as inside the window.
        scheduler->nextScheduleIn = row.nextIn ? std::optional(*row.nextIn + 0.5) : std::nullopt;
        SettingsStore::shared().modify(0, [&](SettingsStruct& s) { s.schedulerBaseEnforcementWindow = row.window; });
        const QString text = bridge.schedulerStatusJSON();
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        const QJsonObject status = QJsonDocument::fromJson(text.toUtf8()).object();
        EXPECT_EQ(status.keys(),
            (QStringList {
                "active", "available", "baseLevel", "inBaseWindow", "pending", "timeUntilNext", "topupLevel"}));
        EXPECT_TRUE(status.value("available").toBool());
        EXPECT_EQ(status.value("inBaseWindow").toBool(), row.inBaseWindow);
        EXPECT_EQ(status.value("timeUntilNext").toInt(-1), row.timeUntilNext);
        EXPECT_EQ(status.value("topupLevel").toInt(), 95);
        // The device summary nests the same window result but adds stoppedForcefully, which the
        // exact key list above rules out for the scheduler's own summary.
        const QJsonObject nested = deviceStatus().value("scheduler").toObject();
        EXPECT_EQ(nested.value("inBaseWindow").toBool(), row.inBaseWindow);
        EXPECT_TRUE(nested.contains("stoppedForcefully"));
    }
    // Unlinking the scheduler removes the nested object altogether, and the separate query answers
    // as it does with nothing connected.
    EngineProcessState::shared().activeChargingScheduler.reset();
    EXPECT_FALSE(deviceStatus().contains("scheduler"));
    EXPECT_EQ(bridge.schedulerStatusJSON(), QStringLiteral("{\"available\":false}"));
}

} // namespace
} // namespace voltaro
