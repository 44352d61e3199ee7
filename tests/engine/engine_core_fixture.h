/*
 * Surrounds a ControlEngine with in-memory fakes whose answers a test sets and whose calls it
 * reads back. EngineCoreTest holds the fakes by shared pointer: link, battery, scheduler and
 * delegate go to the engine through create(), the other service fakes are registered in the
 * AppContext. Commands flow out into the lists of FakeBleLink, and dongle texts flow in through
 * its receive(), as posted notifications. Tests build the engine with makeEngine or startEngine
 * after any setup it should see at creation, and the fixture's destructor releases it while the
 * fakes still exist.
 */
#pragma once

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/core/control_engine.h"
#include "engine/core/control_engine_delegate.h"
#include "engine/core/engine_process_state.h"
#include "engine/decision/charge_history_decision_tracker.h"
#include "engine/services/ble_heartbeat_control.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/firmware_slot_report_sink.h"
#include "engine/services/fleet_status_reporter.h"
#include "engine/services/power_delivery_services.h"
#include "engine/services/silent_reconnection.h"
#include "engine/services/system_event_handlers.h"
#include "engine/services/widget_data_publisher.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/notification_center.h"
#include "support/fake_system_services.h"
#include "support/neutral_services.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <QUuid>
#include <map>
#include <vector>

// Fakes and a fixture for the tests of the engine core (lifecycle, charge action pass, decision,
// command planning, timers, message input, link loss). Own namespace: the engine tests share one
// executable.
namespace voltaro::test::core {

// Records requests without acting on them: connecting or cancelling leaves peripheral and
// connected as the test set them. A test that needs the link to change has to set those fields
// itself.
class FakeBleLink : public EngineBleLink {
public:
    bool hasPeripheral() const override { return peripheral; }
    // Both flags are needed, so clearing peripheral alone also ends the connection. The name does
    // not depend on either flag.
    bool isPeripheralConnected() const override { return peripheral && connected; }
    std::optional<QUuid> peripheralIdentifier() const override
    {
        return peripheral ? std::optional<QUuid>(identifier) : std::nullopt;
    }
    std::optional<QString> peripheralName() const override { return name; }
    std::uint64_t connectionGeneration() const override { return generation; }
    void sendMessage(const QString& command, const QString& origin) override
    {
        // Only this path fills origins, while other paths also add to sent. The two lists
        // therefore match index by index only as long as no other path was used.
        sent << command;
        origins << origin;
    }
    // Adds to sent but leaves queued alone, so hasQueuedMessages() does not turn true through this
    // call.
    void enqueueMessage(const QString& command, bool) override { sent << command; }
    bool hasQueuedMessages() const override { return queued > 0; }
    void writeValue(const QString& command) override { sent << command; }
    bool unitSupportsChargeDeadline() const override { return deadlineSupported; }
    bool sendChargeDeadlineCommand(const QString& command) override
    {
        // Recorded before support is reported, so a command sent to a dongle without support still
        // shows up in the list.
        deadlineCommands << command;
        return deadlineSupported;
    }
    bool hasMessageSender() const override { return messageSender; }
    // The delegate is held weakly, so this turns false once the engine is gone, not only when none
    // was set.
    bool messageSenderHasDelegate() const override { return !senderDelegate.expired(); }
    void setMessageSenderDelegate(std::weak_ptr<ControlEngine> engine) override
    {
        // Without a message sender the delegate is dropped, and turning messageSender on later
        // does not bring it back.
        if (messageSender)
            senderDelegate = std::move(engine);
    }
    bool hasCentralManager() const override { return centralManager; }
    // Returns just the entries of known with this identifier, so the result is empty until a test
    // fills that list.
    std::vector<KnownPeripheral> retrievePeripherals(const QUuid& id) const override
    {
        std::vector<KnownPeripheral> found;
        for (const auto& p : known)
            if (p.identifier == id)
                found.push_back(p);
        return found;
    }
    void connectPeripheral(const QUuid& id) override { connectRequests.push_back(id); }
    void cancelPeripheralConnection() override { ++cancelRequests; }
    void setBLEConnected(bool value) override { bleConnected = value; }
    // A block of two commands becomes one entry in frontBlocks, joined by a space, and two entries
    // in sent, and raises queued by 2. sent keeps the order of the calls, so a block put at the
    // front of the queue still lands at the end of that list.
    void enqueueMessagesAtFront(const QStringList& commands) override
    {
        frontBlocks << commands.join(QLatin1Char(' '));
        sent << commands;
        queued += static_cast<int>(commands.size());
    }
    std::optional<Date> lastRxAt() const override { return rxAt; }
    void clearLastRxAt() override { rxAt.reset(); }
    void setIntentionalDisconnect(bool value) override { intentional = value; }
    bool intentionalDisconnect() const override { return intentional; }
    // Shares its counter with cancelPeripheralConnection(). Only this call leaves a reason, so
    // comparing cancelRequests with the size of cancelReasons tells the two apart.
    void cancelConnectionAttempt(const QString& reason) override
    {
        cancelReasons << reason;
        ++cancelRequests;
    }

    // Delivers a text as the link does: announced with the text.
    void receive(const QString& text)
    {
        UserInfo info;
        info.set(NotificationKeys::message, text);
        NotificationCenter::shared().post(Notifications::newMessageNotificationKey, info);
    }

    bool peripheral = true;
    bool connected = true;
    QUuid identifier = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    std::optional<QString> name = QStringLiteral("Voltaro");
    std::uint64_t generation = 1;
    bool deadlineSupported = false;
    bool messageSender = true;
    // Nothing in this fake lowers the count. A test sets it back to 0 to show a drained queue.
    int queued = 0; // commands waiting in the paced sender
    std::weak_ptr<ControlEngine> senderDelegate;
    bool centralManager = true;
    std::vector<KnownPeripheral> known;
    std::vector<QUuid> connectRequests;
    int cancelRequests = 0;
    // Empty until the engine reports a state, which keeps "never reported" apart from false.
    std::optional<bool> bleConnected;
    QStringList sent;
    QStringList origins;
    QStringList deadlineCommands;
    QStringList frontBlocks; // each block put at the head of the queue, space-separated
    std::optional<Date> rxAt;
    bool intentional = false;
    QStringList cancelReasons;
};

// Live and cached getters return the same fields, so a change to level or charging is visible at
// once, without a refresh.
class FakeBatteryReadings : public EngineBatteryReadings {
public:
    // Counts the refresh but leaves age alone, so a cache made old by a test stays old afterwards.
    void updateCachedValues() override { ++refreshes; }
    double cacheAge() const override { return age; }
    int batteryLevel() override { return level; }
    bool isCharging() override { return charging; }
    int cachedBatteryLevel() const override { return level; }
    bool cachedIsCharging() const override { return charging; }
    std::optional<bool> hostBatteryChargingState() override { return hostBatteryCharging; }
    std::optional<bool> hostExternalPower() override { return externalPower; }
    HostPowerPort selectedHostPowerPort() override { return port; }

    int level = 50;
    bool charging = false;
    double age = 0;
    int refreshes = 0;
    // Empty means that the host gives no answer, which is different from false.
    std::optional<bool> hostBatteryCharging;
    std::optional<bool> externalPower;
    HostPowerPort port = HostPowerPort::usbC;
};

// Answers come straight from the fields, and nothing is derived: setting active, for example, does
// not change phase or pending.
class FakeScheduler : public EngineScheduler {
public:
    bool schedulerActive() const override { return active; }
    bool schedulerPending() const override { return pending; }
    SchedulerPhase currentPhase() const override { return phase; }
    int schedulerBaseLevel() const override { return base; }
    int schedulerTopupLevel() const override { return topup; }
    bool schedulerStoppedForcefully() const override { return stoppedForcefully; }
    bool isMicroChargingSessionActive() const override { return micro; }
    // Both arguments are ignored, so the estimate is the same for any pair of levels until the
    // test changes it.
    int estimatedChargeSeconds(int, int) const override { return estimate; }
    // Stays empty even when next is set; the upcoming schedule is visible only through
    // findNextScheduleInfo().
    std::optional<Date> findNextSchedule(bool, double, bool) const override { return std::nullopt; }
    std::optional<ScheduleInfo> currentScheduleInfo() const override { return current; }
    std::optional<ScheduleInfo> findNextScheduleInfo(bool, double, bool) const override { return next; }
    int remainingGraceSeconds() const override { return grace; }
    int startTopUpThreshold(int) const override { return topUpThreshold; }
    // Counted apart from calls, so periodic checks do not disturb the order recorded there.
    void checkScheduler(bool) override { ++checks; }
    void smoothProfileDurationOutliers() override { calls << QStringLiteral("smooth"); }
    void startSchedulerCheckTimer() override { calls << QStringLiteral("startTimer"); }
    void flushPendingListenerNotifications() override { calls << QStringLiteral("flush"); }
    void setListener(std::weak_ptr<ChargingSchedulerEngineListener> l) override { listener = std::move(l); }
    // Held weakly, so the scheduler fake does not keep the engine alive when the fixture releases
    // it.
    void setControlEngine(std::weak_ptr<ControlEngine> e) override { engine = std::move(e); }

    bool active = false;
    bool pending = false;
    SchedulerPhase phase = SchedulerPhase::inactive;
    int base = 0;
    int topup = 0;
    bool stoppedForcefully = false;
    bool micro = false;
    int estimate = 0;
    std::optional<ScheduleInfo> current;
    std::optional<ScheduleInfo> next;
    int grace = 0;
    int topUpThreshold = 0;
    int checks = 0;
    QStringList calls;
    std::weak_ptr<ChargingSchedulerEngineListener> listener;
    std::weak_ptr<ControlEngine> engine;
};

class FakeDelegate : public ControlEngineDelegate {
public:
    void controlEngineDidStop(ControlEngine&) override { ++stops; }
    int stops = 0;
};

// Starting does not make isSilentReconnecting() true, so code that asks it sees no running attempt
// even after a start.
class FakeSilentReconnection : public SilentReconnection {
public:
    void startSilentReconnection(std::optional<double> timeout) override
    {
        ++starts;
        lastTimeout = timeout;
    }
    void stopSilentReconnection() override { ++stops; }
    bool isSilentReconnecting() const override { return false; }
    void dongleConnected() override { }
    int starts = 0;
    int stops = 0;
    // Empty both before the first start and after a start without a timeout; starts tells the two
    // apart.
    std::optional<double> lastTimeout;
};

class FakeSilentReconnectionFactory : public SilentReconnectionFactory {
public:
    std::shared_ptr<SilentReconnection> make(std::weak_ptr<ControlEngine>) override
    {
        last = std::make_shared<FakeSilentReconnection>();
        return last;
    }
    // Null until the engine asks for a reconnection object. Another make() replaces it, so counts
    // read through last belong to the newest object only.
    std::shared_ptr<FakeSilentReconnection> last;
};

class FakeHeartbeat : public BleHeartbeatControl {
public:
    void startBLEHeartbeatTimer() override { running = true; }
    void stopBLEHeartbeatTimer() override { running = false; }
    // Set by the test and independent of running, so starting the timer does not produce an
    // interval.
    std::optional<double> activeInterval() const override { return interval; }
    bool running = false;
    std::optional<double> interval;
};

class FakeWidgets : public WidgetDataPublisher {
public:
    void publishDisconnectedState(bool force) override { published.push_back(force); }
    void publishVerifyingState() override { }
    // One entry for each call, holding its force flag, so the size is also the number of
    // publications.
    std::vector<bool> published;
};

class FakeFleet : public FleetStatusReporter {
public:
    // The completion callback is never called, so work that waits for it does not go on under this
    // fake.
    void reportStatus(const QString& trigger, bool, bool, std::function<void()>) override { triggers << trigger; }
    QStringList triggers;
};

class FakeHistory : public ChargeHistoryRecorder {
public:
    struct Entry {
        ChargeEventKind kind;
        int level;
        int target;
        bool lowPower;
    };
    // The date is dropped; a test can check the order of the events but not their times.
    void record(Date, ChargeEventKind kind, int level, int target, bool lowPower) override
    {
        entries.push_back({kind, level, target, lowPower});
    }
    std::vector<Entry> entries;
};

class FakeFirmwareChecker : public FirmwareSlotReportSink {
public:
    void noteOadiReply(const QString& text, const std::optional<QUuid>&, const std::optional<QString>&) override
    {
        reports << text;
    }
    QStringList reports;
};

// The laptop-dongle answers of the power-delivery code, set per test.
class FakePowerDelivery : public NeutralPowerDelivery {
public:
    int effectivePowerDeliveryMode(ControlEngine&) override { return effectiveMode; }
    bool laptopNeedsBasicPowerPath(ControlEngine&, int) override { return needsBasicPath; }
    bool isLaptopFailsafeOverdue(ControlEngine&) override { return failsafeOverdue; }
    bool isDesktopChargeLimitCutConfirmed(ControlEngine&) override { return cutConfirmed; }
    void startLiveEstimationTimer(ControlEngine&) override { ++liveEstimationStarts; }
    void updateUserInterface(ControlEngine&, PowerState state, int limit) override { ui.push_back({state, limit}); }
    void evaluatePdfallbackRecovery(ControlEngine&, int level, int, int, const QString& origin) override
    {
        // Level 45 with origin "timer" is stored as "45:timer", so one string comparison checks
        // both.
        fallbackChecks << QStringLiteral("%1:%2").arg(level).arg(origin);
    }

    // These are the answers until a test changes them: mode 1, no basic path, no overdue failsafe
    // and no confirmed cut. Methods not overridden here keep the behaviour of
    // NeutralPowerDelivery.
    int effectiveMode = 1;
    bool needsBasicPath = false;
    bool failsafeOverdue = false;
    bool cutConfirmed = false;
    int liveEstimationStarts = 0;
    std::vector<std::pair<PowerState, int>> ui;
    QStringList fallbackChecks;
};

// Records which system-event handlers ran.
class FakeSystemEvents : public NeutralSystemEventHandlers {
public:
    // The handlers below share one list and store the name of the notification, so a test sees
    // which ones ran and in what order.
    void batteryLevelDidChange(ControlEngine&, const Notification& n) override { calls << n.name; }
    void batteryStateDidChange(ControlEngine&, const Notification& n) override { calls << n.name; }
    void appWillEnterForeground(ControlEngine&, const Notification& n) override { calls << n.name; }
    void systemWillSleep(ControlEngine&, const Notification& n) override { calls << n.name; }
    void systemDidWakeFromSleep(ControlEngine&, const Notification& n) override { calls << n.name; }
    void registerManualSwitchObservers(ControlEngine&) override { ++manualSwitchRegistrations; }
    QStringList calls;
    int manualSwitchRegistrations = 0;
};

// Counts the posts of a few notification names.
class PostCounter {
public:
    // The callbacks capture this, so the counter has to stay at the address where it was built and
    // must not be copied or moved. Posts made before construction are not counted.
    explicit PostCounter(const QStringList& names)
    {
        for (const auto& name : names)
            tokens_.push_back(NotificationCenter::shared().addObserver(name, [this](const Notification& n) {
                ++counts[n.name];
                last[n.name] = n.userInfo;
            }));
    }
    // Looks the name up without inserting, so a name that was never posted, or is not observed,
    // gives 0.
    int operator[](const QString& name) const
    {
        auto it = counts.find(name);
        return it == counts.end() ? 0 : it->second;
    }
    std::map<QString, int> counts;
    std::map<QString, UserInfo> last;

private:
    // Declared after the maps, so the tokens are destroyed before the maps that the callbacks
    // write to.
    std::vector<ObserverToken> tokens_;
};

class EngineCoreTest : public VirtualTimeTest {
public:
    EngineCoreTest()
    {
        // Comes first, so that it cannot replace the fakes registered below.
        installNeutralServices();
        VoltaroLogger::resetForTesting();
        // The sink captures the fixture and keeps only the text, so tests cannot tell log levels
        // or categories apart.
        VoltaroLogger::setLineSinkForTesting(
            [this](LogLevel, LogCategory, const QString& line) { logLines.append(line); });
        auto& context = AppContext::current();
        context.set<PowerDeliveryServices>(powerDelivery);
        context.set<SystemEventHandlers>(systemEvents);
        context.set<SilentReconnectionFactory>(silentFactory);
        context.set<BleHeartbeatControl>(heartbeat);
        context.set<WidgetDataPublisher>(widgets);
        context.set<FleetStatusReporter>(fleet);
        context.set<ChargeHistoryRecorder>(history);
        context.set<FirmwareSlotReportSink>(firmware);
        // One record is stored, at index 0, which is the index editDevice() changes. Expectations
        // elsewhere count on these values, such as the limit of 80 and the type FFD0, so changing
        // them changes what many tests plan.
        SettingsStruct record;
        record.chargeLimit = 80;
        record.allowedChargeDrop = 5;
        record.chargingSchedulerEnabled = true;
        record.deviceType = QStringLiteral("FFD0");
        SettingsStore::shared().setSettings({record});
    }
    ~EngineCoreTest() override
    {
        // The order matters: the engine goes first, then the pending work runs while the fakes
        // still exist. The logger is reset last, because lines logged up to then are written to
        // logLines.
        engine.reset();
        runPending();
        VoltaroLogger::resetForTesting();
    }

    void editDevice(const std::function<void(SettingsStruct&)>& change) { SettingsStore::shared().modify(0, change); }

    // A created engine, not yet activated or started.
    ControlEngine& makeEngine(ControlEngineConfig config = {})
    {
        // A second call builds the new engine before the old one is released. References returned
        // earlier must not be used after that.
        engine = ControlEngine::create(ble, battery, scheduler, config, delegate);
        return *engine;
    }
    // The orchestration's order: activate, initial requests, battery timer, start.
    ControlEngine& startEngine(ControlEngineConfig config = {})
    {
        makeEngine(config);
        engine->activateNotificationHandling();
        engine->sendInitialRequests();
        engine->setupBatteryCheckTimer(true);
        engine->start();
        return *engine;
    }
    // Makes the scheduler the one the running engine drives.
    void driveScheduler() { EngineProcessState::shared().activeChargingScheduler = scheduler; }

    // Matches any part of a line, with case, over all lines kept since the fixture was built. A
    // text logged by an earlier step therefore still counts.
    bool logged(const QString& text) const
    {
        for (const auto& line : logLines)
            if (line.contains(text))
                return true;
        return false;
    }
    int loggedCount(const QString& text) const
    {
        int n = 0;
        // Counts lines, not occurrences: a line that holds the text twice adds 1.
        for (const auto& line : logLines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    FakeSystemServices system;
    // Built before the constructor body runs, which is why the body can already register the
    // service fakes. Tests may change the fields before or after the engine is created, since both
    // sides share the same objects.
    std::shared_ptr<FakeBleLink> ble = std::make_shared<FakeBleLink>();
    std::shared_ptr<FakeBatteryReadings> battery = std::make_shared<FakeBatteryReadings>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<FakeDelegate> delegate = std::make_shared<FakeDelegate>();
    std::shared_ptr<FakePowerDelivery> powerDelivery = std::make_shared<FakePowerDelivery>();
    std::shared_ptr<FakeSystemEvents> systemEvents = std::make_shared<FakeSystemEvents>();
    std::shared_ptr<FakeSilentReconnectionFactory> silentFactory = std::make_shared<FakeSilentReconnectionFactory>();
    std::shared_ptr<FakeHeartbeat> heartbeat = std::make_shared<FakeHeartbeat>();
    std::shared_ptr<FakeWidgets> widgets = std::make_shared<FakeWidgets>();
    std::shared_ptr<FakeFleet> fleet = std::make_shared<FakeFleet>();
    std::shared_ptr<FakeHistory> history = std::make_shared<FakeHistory>();
    std::shared_ptr<FakeFirmwareChecker> firmware = std::make_shared<FakeFirmwareChecker>();
    std::shared_ptr<ControlEngine> engine;
    QStringList logLines;
};

} // namespace voltaro::test::core
