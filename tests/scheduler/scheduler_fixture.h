/*
 * Fakes for what the scheduler reads and reports to, and the base fixture that wires them to a
 * real ChargingSchedulerEngine. A test sets public fields on the fake host and engine, moves the
 * virtual clock, then runs a check; the outcome shows in the scheduler's getters, the listener's
 * calls, the analytics events and the captured log. Settings and defaults live in shared stores
 * rather than in the scheduler, so they outlast any one scheduler a test creates.
 */
#pragma once

#include "../common/log_capture.h"
#include "common/analytics_client.h"
#include "common/settings_store.h"
#include "engine/services/charging_scheduler_engine_listener.h"
#include "platform/format/calendar.h"
#include "platform/runtime/clock.h"
#include "platform/storage/secret_store.h"
#include "platform/storage/user_defaults.h"
#include "scheduler/charging_scheduler_engine.h"
#include "scheduler/linked_control_engine.h"
#include "scheduler/scheduler_host.h"
#include "support/fake_system_services.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

namespace voltaro::test::scheduler {

// Each getter reads its field at the time of the call, so a change made between two checks is seen
// by the next one without linking anything again.
class FakeSchedulerHost : public SchedulerHost {
public:
    int batteryLevel() override { return level; }
    // With latestAvailable off this gives nullopt while batteryLevel() still returns level, so a
    // test can take away one reading and keep the other.
    std::optional<int> latestBatteryLevel() override
    {
        return latestAvailable ? std::optional<int>(level) : std::nullopt;
    }
    bool isCharging() override { return charging; }
    DongleLink dongleLink() const override { return link; }
    std::optional<std::uint64_t> connectionServiceEngineSerial() const override { return serviceEngine; }
    std::optional<int> connectionServiceSelectedDevice() const override { return serviceSelected; }
    bool firmwareUpdateInProgress() const override { return firmwareUpdate; }
    bool isHardwareLimiterActive() const override { return hardwareLimiter; }

    int level = 50;
    bool latestAvailable = true;
    bool charging = false;
    DongleLink link;
    std::optional<std::uint64_t> serviceEngine;
    std::optional<int> serviceSelected;
    bool firmwareUpdate = false;
    bool hardwareLimiter = false;
};

// The defaults describe an idle, running engine on settings record 0. Selecting an index without a
// record, such as 9 with the fixture's single record, is how a test gets a device without
// settings.
class FakeEngine : public LinkedControlEngine {
public:
    bool exists() const override { return alive; }
    std::uint64_t serial() const override { return serialNumber; }
    bool isRunning() const override { return running; }
    int currentSelectedDevice() const override { return selected; }
    double watts() const override { return currentWatts; }
    bool lastDesiredChargingState() const override { return wantsCharge; }
    bool initialQueriesComplete() const override { return queriesComplete; }
    bool isSilentReconnecting() const override { return silentReconnecting; }
    bool isFleetStopActive() const override { return fleetStop; }
    // Only null or non-null carries meaning here: each call makes a new token, so the fake does
    // not track how many are held.
    std::shared_ptr<void> retain() const override { return alive ? std::make_shared<int>(0) : nullptr; }
    void executeEmergencyChargeAction() override { ++emergencyActions; }

    bool alive = true;
    std::uint64_t serialNumber = 7;
    bool running = true;
    int selected = 0;
    double currentWatts = 0;
    bool wantsCharge = false;
    bool queriesComplete = true;
    bool silentReconnecting = false;
    bool fleetStop = false;
    int emergencyActions = 0;
};

// Keeps order and repeats, so comparing calls with a one-element list also proves that the report
// came only once.
class RecordingListener : public ChargingSchedulerEngineListener {
public:
    void onSchedulerTriggered() override { calls << QStringLiteral("triggered"); }
    void onSchedulerStopped() override { calls << QStringLiteral("stopped"); }
    QStringList calls;
};

class RecordingAnalytics final : public AnalyticsClient {
public:
    void logEvent(const QString& name, const AnalyticsParameters& parameters) override
    {
        events.emplace_back(name, parameters);
    }
    void setUserProperty(const QString&, const std::optional<QString>&) override { }
    void setAnalyticsCollectionEnabled(bool) override { }
    void resetAnalyticsData() override { }
    void setCrashReportCustomValue(const QString&, const std::variant<QString, bool>&) override { }

    // Copies the parameters of the matching events in the order they were logged, so back() is the
    // latest one; the list is empty if the event was never logged.
    std::vector<AnalyticsParameters> named(const QString& name) const
    {
        std::vector<AnalyticsParameters> found;
        for (const auto& [n, p] : events)
            if (n == name)
                found.push_back(p);
        return found;
    }
    std::vector<std::pair<QString, AnalyticsParameters>> events;
};

// T must be exactly the stored alternative, as std::get does not convert: a level logged as
// std::int64_t has to be read as that, not as int.
template <class T> T param(const AnalyticsParameters& parameters, const char* key)
{
    return std::get<T>(parameters.at(QString::fromLatin1(key)));
}

inline const QUuid kDongle = QUuid::fromString(QStringLiteral("{8E3F0C55-0000-4000-8000-0000AABBCCDD}"));

// Virtual time in Berlin (the test main pins the zone), one settings record with an address and
// a charge profile of 100 s per percent (so an estimate is 100 s times the levels to go), a linked
// running engine on a connected dongle and a recording listener.
class SchedulerTest : public VirtualTimeTest {
protected:
    SchedulerTest()
    {
        // The services and the settings record are in place before makeScheduler() runs at the
        // end, so the scheduler finds them from its creation on.
        context_.context().set<AnalyticsClient>(analytics);
        context_.context().set<SleepWakeMonitor>(sleepWake);
        context_.context().set<SecretStore>(std::make_shared<InMemorySecretStore>());
        UserDefaults::standard().set(ChargingSchedulerEngine::kProfileRepairedKey, true);
        host->link.connected = true;
        host->link.identifier = kDongle;
        host->link.connectionGeneration = 1;
        // Copies the serial once. A test that changes engine->serialNumber later makes the two
        // differ unless it updates the host too.
        host->serviceEngine = engine->serialNumber;
        SettingsStore::shared().setSettings({record()});
        makeScheduler();
    }
    ~SchedulerTest() override
    {
        if (qEnvironmentVariableIsSet("SCHEDULER_TEST_LOG")) // for looking into a failure
            for (const auto& line : log.lines())
                std::fprintf(stderr, "%s\n", qPrintable(line.text));
        // Released while the fakes, the log capture and the base class's virtual time still exist.
        // Lines logged from here on are not in the printout above.
        scheduler.reset();
    }

    // Tests call this again for a scheduler without a phase from earlier checks. Stored values
    // such as the adaptive start offset survive the swap, and so do listener->calls, so a test
    // that depends on them must reset them itself.
    void makeScheduler()
    {
        scheduler = ChargingSchedulerEngine::create(host);
        scheduler->linkControlEngine(engine);
        scheduler->setListener(listener);
    }

    static SettingsStruct record()
    {
        SettingsStruct s;
        s.deviceAddress = kDongle;
        s.chargeLimit = 85;
        DeviceProfileStruct profile = DeviceProfileStruct::defaultProfile();
        // One entry for each level from 0 to 100; entry n is the time from n % to n + 1 %. From 50
        // % to 80 % that is 30 entries of 100 s, an estimate of 3000 s.
        profile.data.assign(101, ChargeStruct {100, 0, 0, {}, {}, {}});
        s.devicePowerProfiles = {profile};
        s.currentPowerProfile = 0;
        return s;
    }

    static const SettingsStruct& device(std::size_t index = 0) { return SettingsStore::shared().settings()[index]; }
    static void modify(const std::function<void(SettingsStruct&)>& change, std::size_t index = 0)
    {
        SettingsStore::shared().modify(index, change);
    }
    // Adds an active week-schedule entry; weekday 0 is Sunday.
    static void addSchedule(int weekday, int hour, int minute, int base, int topup, bool oneTime = false)
    {
        modify([&](SettingsStruct& s) {
            ScheduleTimeStruct entry;
            entry.hour = hour;
            entry.minute = minute;
            entry.baseLevel = base;
            entry.topupLevel = topup;
            entry.active = true;
            entry.onlyOneTime = oneTime;
            // The weekday is an unchecked index and must be 0 to 6. Entries are appended, so a
            // day's first schedule is at index 0 and a second call for that day adds another.
            s.weekScheduleArray[static_cast<std::size_t>(weekday)].push_back(entry);
        });
    }

    // A Berlin wall time.
    static Date at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        // The zone is fixed here and does not follow TZ. After a test switches TZ to New York,
        // 06:51 from this helper is still the Berlin instant, which is 00:51 local time there.
        return Calendar(QTimeZone("Europe/Berlin")).date(QDate(year, month, day), hour, minute, second);
    }
    void setNow(Date date) { runtime().setNow(date); }

    int phaseIs(ChargingSchedulerEngine::Phase phase) const { return scheduler->currentPhase() == phase; }

    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<FakeSleepWakeMonitor> sleepWake = std::make_shared<FakeSleepWakeMonitor>();
    std::shared_ptr<FakeSchedulerHost> host = std::make_shared<FakeSchedulerHost>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    ConsoleCapture console; // the settings array's change lines
    LogCapture log;
    std::shared_ptr<ChargingSchedulerEngine> scheduler;
};

using Phase = ChargingSchedulerEngine::Phase;

} // namespace voltaro::test::scheduler
