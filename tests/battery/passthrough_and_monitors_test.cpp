/*
 * Checks the stored passthrough mode with its launch migrations, the car host detector, the
 * background power check and the battery temperature monitor. The passthrough and power check
 * fixtures put fakes into the app context, where the shared objects find them, while the
 * temperature monitor gets its power source through the constructor. Results are read from
 * recorded events, notifications, delegate calls and log lines. Delays and polling run on virtual
 * time, so the sums of the `advance()` calls decide which timers have fired.
 */
#include "battery/background_power_monitor.h"
#include "battery/battery_manager.h"
#include "battery/battery_temperature_monitor.h"
#include "battery/car_host_detector.h"
#include "battery/data_passthrough_mode.h"

#include "battery/battery_test_support.h"
#include "battery/fake_power_source.h"
#include "common/analytics_client.h"
#include "common/log_capture.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "platform/runtime/notification_center.h"
#include "platform/storage/user_defaults.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

using namespace voltaro;

namespace {

// Keeps the logged events in order and ignores the other calls, so a test can check both what was
// sent and that nothing was.
class RecordingAnalytics final : public AnalyticsClient {
public:
    void logEvent(const QString& name, const AnalyticsParameters& parameters) override
    {
        events.push_back({name, parameters});
    }
    void setUserProperty(const QString&, const std::optional<QString>&) override { }
    void setAnalyticsCollectionEnabled(bool) override { }
    void resetAnalyticsData() override { }
    void setCrashReportCustomValue(const QString&, const std::variant<QString, bool>&) override { }
    std::vector<std::pair<QString, AnalyticsParameters>> events;
};

class PassthroughTest : public test::VirtualTimeTest {
protected:
    PassthroughTest()
    {
        test::installNeutralServices();
        // Set after the neutral services, so the recorder is the client in use whatever those have
        // installed.
        context_.context().set<AnalyticsClient>(analytics_);
    }
    std::shared_ptr<RecordingAnalytics> analytics_ = std::make_shared<RecordingAnalytics>();
    test::LogCapture log_;
};

TEST_F(PassthroughTest, ModeReadsOnlyExactRawValues)
{
    auto& defaults = UserDefaults::standard();
    // With nothing stored, the mode is off.
    EXPECT_EQ(DataPassthrough::current(), DataPassthroughMode::off);
    for (const auto mode : DataPassthrough::allCases) {
        DataPassthrough::setCurrent(mode);
        EXPECT_EQ(DataPassthrough::current(), mode);
    }
    // The loop leaves the last entry of `allCases` stored, so this line also relies on `off` being
    // that entry.
    EXPECT_EQ(defaults.stringForKey(DataPassthrough::modeKey), QStringLiteral("off"));
    // Matching is exact: `AUTO` differs from the valid `auto` only in case and still reads as off.
    for (const char* text : {"AUTO", "AlwaysOn", "", "on"}) {
        defaults.set(DataPassthrough::modeKey, QString::fromLatin1(text));
        EXPECT_EQ(DataPassthrough::current(), DataPassthroughMode::off) << text;
    }
    defaults.set(DataPassthrough::modeKey, true);
    EXPECT_EQ(DataPassthrough::current(), DataPassthroughMode::off) << "a value of another type";
}

TEST_F(PassthroughTest, LaunchMigrations)
{
    struct Case {
        const char* name;
        // An empty optional leaves the key out of the defaults, which is not the same as storing
        // false.
        std::optional<bool> migrated;
        std::optional<bool> forcedOff;
        std::optional<QString> stored;
        bool secondRecordHasCarMode;
        QString expectedMode;
        std::optional<QString> rolledBackFrom; // the event's previous mode, when one is recorded
    };
    // Two steps run in order, each guarded by its own flag. In the car mode row the first step
    // turns the device setting into `alwaysOn` and the second forces it off, so the event names
    // `alwaysOn` although nothing was stored. In the third row only the second step is left to
    // run. In the last row both flags are set, so the user's choice stays even with car mode on a
    // device.
    const Case cases[] = {
        {"fresh installation", {}, {}, {}, false, QStringLiteral("off"), {}},
        {"car mode on a device", {}, {}, {}, true, QStringLiteral("off"), QStringLiteral("alwaysOn")},
        {"migrated, auto stored", true, {}, QStringLiteral("auto"), false, QStringLiteral("off"),
            QStringLiteral("auto")},
        {"both done, user chose alwaysOn", true, true, QStringLiteral("alwaysOn"), true, QStringLiteral("alwaysOn"),
            {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedVirtualRuntime runtime;
        ScopedAppContext scoped;
        test::installNeutralServices(scoped.context());
        auto analytics = std::make_shared<RecordingAnalytics>();
        scoped.context().set<AnalyticsClient>(analytics);
        auto& defaults = UserDefaults::standard();
        // Cleared first, so that keys a row leaves empty are really absent.
        for (const auto& key : {DataPassthrough::modeKey, DataPassthrough::migratedKey, DataPassthrough::forcedOffKey,
                 DataPassthrough::rollbackNoticePendingKey})
            defaults.removeObject(key);
        if (c.migrated)
            defaults.set(DataPassthrough::migratedKey, *c.migrated);
        if (c.forcedOff)
            defaults.set(DataPassthrough::forcedOffKey, *c.forcedOff);
        if (c.stored)
            defaults.set(DataPassthrough::modeKey, *c.stored);
        SettingsStruct first;
        SettingsStruct second;
        // Only the second record can carry the flag, so looking at the first device alone would
        // miss it.
        second.androidAutoMode = c.secondRecordHasCarMode;
        SettingsStore::shared().setSettings({first, second});

        DataPassthrough::migrateFromLegacyIfNeeded();

        EXPECT_EQ(defaults.stringForKey(DataPassthrough::modeKey), c.expectedMode);
        EXPECT_TRUE(defaults.boolForKey(DataPassthrough::migratedKey));
        EXPECT_TRUE(defaults.boolForKey(DataPassthrough::forcedOffKey));
        // The notice is due only if a mode was actually rolled back. A fresh installation gets
        // both flags too, but no notice and no event.
        EXPECT_EQ(defaults.boolForKey(DataPassthrough::rollbackNoticePendingKey), c.rolledBackFrom.has_value());
        if (c.rolledBackFrom) {
            // Has to be an `ASSERT`, because the next line indexes the first event.
            ASSERT_EQ(analytics->events.size(), 1u);
            const auto& [name, parameters] = analytics->events[0];
            EXPECT_EQ(name, QStringLiteral("data_passthrough_mode_change"));
            EXPECT_EQ(std::get<QString>(parameters.at(QStringLiteral("previous_mode"))), *c.rolledBackFrom);
            EXPECT_EQ(std::get<QString>(parameters.at(QStringLiteral("mode"))), QStringLiteral("off"));
            EXPECT_EQ(
                std::get<QString>(parameters.at(QStringLiteral("origin"))), QStringLiteral("forcedOffRollbackV1"));
        } else {
            EXPECT_TRUE(analytics->events.empty());
        }

        // A second launch changes nothing.
        DataPassthrough::setCurrent(DataPassthroughMode::alwaysOn);
        // Both flags are set by now, so a mode chosen after the rollback survives. Without them,
        // each launch would force it off again.
        DataPassthrough::migrateFromLegacyIfNeeded();
        EXPECT_EQ(DataPassthrough::current(), DataPassthroughMode::alwaysOn);
    }
}

TEST_F(PassthroughTest, TheDesktopDetectorSeesNoCarHost)
{
    auto& detector = CarHostDetector::shared();
    detector.start();
    detector.start();
    EXPECT_TRUE(detector.started());
    EXPECT_FALSE(detector.isCarHostConnected());
    int lines = 0;
    for (const auto& line : log_.lines())
        lines += line.text.contains(QStringLiteral("CarHostDetector:")) ? 1 : 0;
    EXPECT_EQ(lines, 1) << "a second start logs nothing";
}

class BackgroundPowerMonitorTest : public test::VirtualTimeTest {
protected:
    BackgroundPowerMonitorTest()
    {
        test::installNeutralServices();
        auto& c = context_.context();
        c.set<PowerSourceProvider>(power_);
        c.set<ConnectionOrchestration>(orchestration_);
        c.set<DongleLinkState>(link_);
        // The monitor asks for the charge action through a notification, not through one of the
        // fakes, so it is counted here.
        token_ = NotificationCenter::shared().addObserver(
            Notifications::requestTakeChargeActionOptimized, [this](const Notification&) { ++chargeActions_; });
    }

    std::shared_ptr<test::FakePowerSource> power_ = std::make_shared<test::FakePowerSource>();
    std::shared_ptr<test::FakeConnectionOrchestration> orchestration_
        = std::make_shared<test::FakeConnectionOrchestration>();
    std::shared_ptr<test::FakeDongleLink> link_ = std::make_shared<test::FakeDongleLink>();
    test::LogCapture log_;
    ObserverToken token_;
    int chargeActions_ = 0;
};

TEST_F(BackgroundPowerMonitorTest, ChargingWithTheLinkUpLetsTheEngineAct)
{
    power_->setBattery(70, true);
    power_->state = DeviceBatteryState::full; // the battery manager's flag decides, not this
    power_->level = 0.7;
    link_->connected = true;
    BackgroundPowerMonitor::shared().handlePowerCheckNotification();
    EXPECT_EQ(chargeActions_, 1);
    EXPECT_EQ(orchestration_->starts, 0);
    // The search for the dongle starts half a second after a check, so its absence can only be
    // judged once that time has passed.
    advance(1);
    EXPECT_TRUE(orchestration_->flows.empty());
    // State 3 is the raw value of `full`, and the level 0.7 is logged as 70%.
    EXPECT_TRUE(
        log_.contains(QStringLiteral("🔋 POWER CHECK: Battery state: 3, Level: 70%, Charging: true, Connected: true")));
}

TEST_F(BackgroundPowerMonitorTest, ChargingWithoutTheLinkLooksForTheDongle)
{
    power_->setBattery(70, true);
    BackgroundPowerMonitor::shared().handlePowerCheckNotification();
    // `start()` is called at once, while the connection flow follows exactly 0.5 s later: nothing
    // at 0.499 s, one request after another 0.001 s.
    EXPECT_EQ(orchestration_->starts, 1);
    EXPECT_EQ(chargeActions_, 0);
    advance(0.499);
    EXPECT_TRUE(orchestration_->flows.empty());
    advance(0.001);
    ASSERT_EQ(orchestration_->flows.size(), 1u);
    EXPECT_EQ(orchestration_->flows[0].reason, QStringLiteral("Background power monitor detected charging"));
    EXPECT_FALSE(orchestration_->flows[0].manual);
    EXPECT_EQ(orchestration_->flows[0].minInterval, std::nullopt);
    // The test sets no device level, so the fake's default of -1 is logged as a percentage.
    EXPECT_TRUE(log_.contains(QStringLiteral("Level: -100%")));
}

TEST_F(BackgroundPowerMonitorTest, NotChargingDoesNothing)
{
    power_->setBattery(70, false, false);
    // With the link up, a charging device would trigger the charge action, so the missing charge
    // is the only reason nothing happens.
    link_->connected = true;
    BackgroundPowerMonitor::shared().handlePowerCheckNotification();
    advance(1);
    EXPECT_EQ(chargeActions_, 0);
    EXPECT_EQ(orchestration_->starts, 0);
    EXPECT_TRUE(orchestration_->flows.empty());
    EXPECT_TRUE(log_.contains(QStringLiteral("🔋 POWER CHECK: Not charging - no action needed")));
}

class TemperatureDelegate final : public BatteryTemperatureMonitorDelegate {
public:
    void batteryTemperatureMonitorDidUpdate(BatteryTemperatureMonitor&, double celsius) override
    {
        readings.push_back(celsius);
    }
    void batteryTemperatureMonitorDidStopDueToUnavailableBattery(BatteryTemperatureMonitor&) override { ++stops; }
    std::vector<double> readings;
    int stops = 0;
};

class TemperatureMonitorTest : public test::VirtualTimeTest {
protected:
    void setTemperature(
        const QString& key, const QVariant& value, const QString& type = QStringLiteral("InternalBattery"))
    {
        // Replaces the whole description, so no temperature key from an earlier call is left to be
        // found.
        power_.setDescription({{QStringLiteral("Type"), type}, {key, value}});
    }
    // The monitors use this object directly and are locals of the tests, so they are gone before
    // it is destroyed.
    test::FakePowerSource power_;
    std::shared_ptr<TemperatureDelegate> delegate_ = std::make_shared<TemperatureDelegate>();
    test::ConsoleCapture console_;
};

TEST_F(TemperatureMonitorTest, IntegerReadingsAreHundredthsAndDoublesAreDegrees)
{
    // Readings can be taken without starting the monitor; the 5 is the polling interval in
    // seconds.
    BatteryTemperatureMonitor monitor(5, power_);
    struct Case {
        QString key;
        QVariant value;
        std::optional<double> celsius;
    };
    // The type of the value decides its unit. The integer 3012 becomes 30.12, and `int` is treated
    // like `qint64`, while the double 30.5 is taken as it is. A number stored as text gives no
    // reading, and neither does a key that is not about temperature.
    const Case cases[] = {
        {QStringLiteral("Temperature"), QVariant(qint64(3012)), 30.12},
        {QStringLiteral("BatteryTemperature"), QVariant(30.5), 30.5},
        {QStringLiteral("Temperature"), QVariant(30.0), 30.0}, // a whole double is still degrees
        {QStringLiteral("AppleRawBatteryTemperature"), QVariant(int(2950)), 29.5},
        {QStringLiteral("Temperature"), QVariant(QStringLiteral("31")), std::nullopt},
        {QStringLiteral("Voltage"), QVariant(qint64(12000)), std::nullopt},
    };
    for (const auto& c : cases) {
        setTemperature(c.key, c.value);
        EXPECT_EQ(monitor.readBatteryTemperature(), c.celsius)
            << c.key.toStdString() << " " << c.value.toString().toStdString();
    }
    EXPECT_TRUE(console_.lines().contains(QStringLiteral(
        "BatteryTemperatureMonitor: Found temperature from key 'Temperature' with unexpected type: QString")));

    // A text under the first key sends the reader on to the next one.
    power_.setDescription({{QStringLiteral("Type"), QStringLiteral("InternalBattery")},
        {QStringLiteral("Temperature"), QStringLiteral("hot")}, {QStringLiteral("BatteryTemperature"), qint64(2800)}});
    // The integer 2800 under the second key is again read as hundredths.
    EXPECT_EQ(monitor.readBatteryTemperature(), 28.0);
    // Another kind of power source is never read.
    setTemperature(QStringLiteral("Temperature"), qint64(3000), QStringLiteral("DeviceBattery"));
    EXPECT_EQ(monitor.readBatteryTemperature(), std::nullopt);
}

TEST_F(TemperatureMonitorTest, StopsAfterThreeFailedReadingsInARow)
{
    setTemperature(QStringLiteral("Temperature"), qint64(3000));
    BatteryTemperatureMonitor monitor(5, power_);
    monitor.delegate = delegate_;
    monitor.startMonitoring();
    EXPECT_EQ(delegate_->readings, std::vector<double> {30.0}) << "a first reading at once";
    // Cleared so that output from the second start would stand out.
    console_.clear();
    monitor.startMonitoring();
    EXPECT_TRUE(console_.lines().isEmpty()) << "no second timer, no new dump";

    // Two failures, then a reading: the count starts again.
    power_.list = QVariantList {};
    // Two polls at 5 s each, one failure short of the limit of three.
    advance(10);
    EXPECT_EQ(monitor.retryCount(), 2);
    setTemperature(QStringLiteral("Temperature"), qint64(3100));
    // The next poll succeeds and resets the count, so the two earlier failures no longer add to
    // later ones.
    advance(5);
    EXPECT_EQ(monitor.retryCount(), 0);
    EXPECT_EQ(delegate_->readings.back(), 31.0);

    // This time the provider gives no answer instead of an empty list, and that counts as a
    // failure just the same.
    power_.list = std::nullopt;
    advance(10);
    EXPECT_TRUE(monitor.isMonitoring());
    EXPECT_EQ(delegate_->stops, 0);
    // The third failure in a row stops the monitor, tells the delegate once and sets the count
    // back to zero.
    advance(5);
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(monitor.retryCount(), 0);
    EXPECT_EQ(delegate_->stops, 1);
    EXPECT_TRUE(console_.lines().contains(
        QStringLiteral("BatteryTemperatureMonitor: Failed to read temperature (attempt 3/3)")));
    // Twelve more intervals without another stop show that the timer is gone.
    advance(60);
    EXPECT_EQ(delegate_->stops, 1);
}

TEST_F(TemperatureMonitorTest, NoBatteryAtStart)
{
    power_.list = QVariantList {};
    BatteryTemperatureMonitor monitor(5, power_);
    monitor.delegate = delegate_;
    // Without a first reading the monitor gives up at once instead of waiting for three failed
    // polls, and the delegate is still told.
    monitor.startMonitoring();
    EXPECT_FALSE(monitor.isMonitoring());
    EXPECT_EQ(delegate_->stops, 1);
    EXPECT_TRUE(console_.lines().contains(QStringLiteral("BatteryTemperatureMonitor: Found 0 power source(s)")));
    EXPECT_TRUE(console_.lines().contains(
        QStringLiteral("BatteryTemperatureMonitor: No temperature data available on startup")));
}

} // namespace
