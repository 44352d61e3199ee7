/*
 * Supplies fakes for the link, battery and scheduler, recorders for the services around the
 * engine, and the fixture ReplyEngineTest that joins them. A test sets the public fields of a
 * fake, sends a reply through reply(), and reads what the recorders, the log and the console
 * gathered. The fixture registers its recorders before it creates the engine, and holds shared
 * pointers to the same fakes the engine was given, so changes a test makes take effect on the
 * engine's next query. Settings consist of a single record at index 0.
 */
#pragma once

#include "common/global_helpers.h"
#include "common/global_voltaro_state.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/replies/engine_commands_state.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/firmware_slot_report_sink.h"
#include "engine/services/idle_scheduler.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/console.h"
#include "platform/runtime/notification_center.h"
#include "support/neutral_services.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <QUuid>
#include <vector>

// Fakes and a fixture for the tests of the reply handler and the send path. Own namespace: the
// engine tests share one executable.
namespace voltaro::test::replies {

// Every command handed to the link, as "origin" for sendMessage, "queue" for the paced sender
// without origin, "direct" for a write past the queue.
class FakeLink final : public EngineBleLink {
public:
    struct Sent {
        QString command;
        QString how;
    };
    bool peripheral = true;
    // Has an effect only while peripheral is true: isPeripheralConnected() needs both. The send
    // methods ignore the two, so a command is recorded even on a link that reports itself down.
    bool connected = true;
    // When false, sendMessage() and enqueueMessage() drop the command without a trace, while
    // writeValue() still records it because a direct write needs no sender.
    bool messageSender = true;
    std::uint64_t generation = 1;
    bool intentionalDisconnect = false;
    QStringList cancelReasons;
    int peripheralConnectionCancels = 0;
    std::vector<Sent> sent;

    QStringList commands() const
    {
        QStringList list;
        for (const Sent& s : sent)
            list << s.command;
        return list;
    }
    // Joins command and route, such as AT+PIO21@queue, for tests that care which way a command
    // went.
    QStringList described() const
    {
        QStringList list;
        for (const Sent& s : sent)
            list << s.command + '@' + s.how;
        return list;
    }
    void clear() { sent.clear(); }

    bool hasPeripheral() const override { return peripheral; }
    bool isPeripheralConnected() const override { return peripheral && connected; }
    std::optional<QUuid> peripheralIdentifier() const override
    {
        // The identifier is fixed, so repeated calls name the same dongle. It vanishes with the
        // peripheral, but peripheralName() keeps answering.
        return peripheral ? std::optional<QUuid>(QUuid::fromString(u"{6E400001-0000-4000-8000-00000000A1B2}"))
                          : std::nullopt;
    }
    std::optional<QString> peripheralName() const override { return QStringLiteral("Voltaro"); }
    std::uint64_t connectionGeneration() const override { return generation; }
    void sendMessage(const QString& command, const QString& origin) override
    {
        if (messageSender)
            sent.push_back({command, origin});
    }
    void enqueueMessage(const QString& command, bool) override
    {
        if (messageSender)
            sent.push_back({command, QStringLiteral("queue")});
    }
    void writeValue(const QString& command) override { sent.push_back({command, QStringLiteral("direct")}); }
    void setIntentionalDisconnect(bool value) override { intentionalDisconnect = value; }
    void cancelConnectionAttempt(const QString& reason) override { cancelReasons << reason; }
    bool unitSupportsChargeDeadline() const override { return false; }
    // Returns false in line with unitSupportsChargeDeadline(), and the command is not recorded.
    bool sendChargeDeadlineCommand(const QString&) override { return false; }
    bool hasMessageSender() const override { return messageSender; }
    bool messageSenderHasDelegate() const override { return true; }
    void setMessageSenderDelegate(std::weak_ptr<ControlEngine>) override { }
    bool hasCentralManager() const override { return true; }
    // Finds no known dongle, so code that looks one up here has nothing to connect to.
    std::vector<KnownPeripheral> retrievePeripherals(const QUuid&) const override { return {}; }
    void connectPeripheral(const QUuid&) override { }
    void cancelPeripheralConnection() override { ++peripheralConnectionCancels; }
    void setBLEConnected(bool) override { }
};

class FakeBattery final : public EngineBatteryReadings {
public:
    // Live and cached readings both come from these two fields and the cache age is 0, so a test
    // cannot make them disagree. The host queries return no value, which means unknown and not
    // "no".
    int level = 50;
    bool charging = false;

    void updateCachedValues() override { }
    double cacheAge() const override { return 0; }
    int batteryLevel() override { return level; }
    bool isCharging() override { return charging; }
    int cachedBatteryLevel() const override { return level; }
    bool cachedIsCharging() const override { return charging; }
    std::optional<bool> hostBatteryChargingState() override { return std::nullopt; }
    std::optional<bool> hostExternalPower() override { return std::nullopt; }
    HostPowerPort selectedHostPowerPort() override { return HostPowerPort::usbC; }
};

class FakeScheduler final : public IdleScheduler {
public:
    bool active = false;
    int topup = 0;

    // wattHours_ is inherited, so it has to be assigned in the body; a constructor's initialiser
    // list accepts a class's own members and bases only.
    FakeScheduler() { wattHours_ = -1; }
    bool schedulerActive() const override { return active; }
    int schedulerTopupLevel() const override { return topup; }
};

// Records what the reply handler and the send path ask of the supervision and the host.
class RecordingServices final : public NeutralCommandLayerServices {
public:
    QStringList outcomeWatches; // "pio21", "pdmo1", ... per start
    int noPowerExpectedStops = 0;
    int postPauseChecks = 0;
    int postPauseCancels = 0;
    int rampStarts = 0;
    int chargeLimitCuts = 0;
    int chargeLimitCutMarks = 0;
    // An entry without a value is a report of an unknown output state; a reply that is no report
    // adds no entry at all. Tests must check the size before the value.
    std::vector<std::optional<bool>> outputReports;
    std::optional<int> adapter;
    struct Shown {
        QString identifier, title, body;
    };
    std::vector<Shown> shown;
    // Handed to the completion of each notification. Empty stands for success; set it before the
    // reply to play a failed one.
    std::optional<QString> notificationError;

    void startPowerOutcomeMonitoring(ControlEngine&, PowerCmd command) override
    {
        outcomeWatches << powerCmdName(command);
    }
    void stopPowerOutcomeMonitoringNoPowerExpected(ControlEngine&) override { ++noPowerExpectedStops; }
    int storedModeApplications = 0;
    void applyStoredPowerMode(ControlEngine&, bool) override { ++storedModeApplications; }
    void startPostPauseVoltageCheck(ControlEngine&) override { ++postPauseChecks; }
    void cancelPostPauseVoltageCheck(ControlEngine&) override { ++postPauseCancels; }
    void startDesktopPDRamp(ControlEngine&) override { ++rampStarts; }
    void sendDesktopPDRampCommands(ControlEngine&, const QStringList&) override { }
    void markDesktopChargeLimitCutPending(ControlEngine&) override { ++chargeLimitCutMarks; }
    // Counts the cut and drops the callback, so nothing that waits for the cut to be written will
    // run.
    void sendDesktopChargeLimitCut(ControlEngine&, const QString&, std::function<void(const QString&)>) override
    {
        ++chargeLimitCuts;
    }
    void noteOutputGateReport(ControlEngine&, std::optional<bool> on) override { outputReports.push_back(on); }
    std::optional<int> adapterMillivolts() override { return adapter; }
    void showLocalNotification(const QString& identifier, const QString& title, const QString& body,
        std::function<void(std::optional<QString>)> completion) override
    {
        shown.push_back({identifier, title, body});
        // Runs before showLocalNotification() returns, so the caller sees the result in the same
        // call. The completion must hold a function: calling an empty std::function throws.
        completion(notificationError);
    }
};

class RecordingSlotSink final : public FirmwareSlotReportSink {
public:
    QStringList texts;
    // Keeps the text alone; the identifier and name that come with it are ignored.
    void noteOadiReply(const QString& text, const std::optional<QUuid>&, const std::optional<QString>&) override
    {
        texts << text;
    }
};

// Collects the logger's messages as "LEVEL CATEGORY message".
class LogLines {
public:
    LogLines()
    {
        // The sink holds this object's address. That is why the class cannot be copied and why the
        // destructor takes the sink out again.
        VoltaroLogger::setLineSinkForTesting([this](LogLevel level, LogCategory category, const QString& line) {
            // Cuts at the first " - " and skips its three characters, so a message with a further
            // " - " inside stays whole. A line without the separator is kept as it is.
            const qsizetype cut = line.indexOf(QLatin1String(" - "));
            lines_ << logLevelName(level) + ' ' + logCategoryRawValue(category) + ' '
                    + (cut >= 0 ? line.mid(cut + 3) : line);
        });
    }
    ~LogLines()
    {
        VoltaroLogger::setLineSinkForTesting(nullptr);
        VoltaroLogger::flush();
    }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;
    // Matches part of a line and respects case, so the level and category in front of the message
    // can be included in the search.
    bool contains(const QString& text) const { return !lines_.filter(text).isEmpty(); }
    // Counts lines, not occurrences: a line holding the text twice adds one.
    int count(const QString& text) const { return static_cast<int>(lines_.filter(text).size()); }
    const QStringList& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    QStringList lines_;
};

using Posts = test::NotificationRecorder;

// An engine on a fake link, battery and scheduler with one settings record, marked running; its
// neighbours recorded. The selected dongle is a plain one unless a test changes the record.
class ReplyEngineTest : public VirtualTimeTest {
protected:
    ReplyEngineTest()
    {
        // The neutral services come first so that they cannot replace the recorders set after
        // them, and all are in place before the engine is created.
        installNeutralServices();
        SettingsStore::shared().setSettings({SettingsStruct {}});
        context_.context().set<CommandLayerServices>(services);
        context_.context().set<FirmwareSlotReportSink>(slotSink);
        engine = ControlEngine::create(link, battery, scheduler, ControlEngine::Config {}, {});
        // The flag is set directly instead of calling start(), which keeps the work of a real
        // start out of the recordings.
        engine->controlEngineRunning = true;
    }
    ~ReplyEngineTest() override
    {
        // Marks the engine stopped, lets go of it, then runs what is still queued. This happens in
        // the destructor body because the fakes and recorders, being members, are still alive
        // there.
        engine->controlEngineRunning = false;
        engine.reset();
        runPending();
    }

    // Enters behind the text splitting: name and payload arrive as given, with spaces and line
    // ends intact, so the handler's own parsing is what gets tested.
    void reply(const char* name, std::optional<QString> payload = std::nullopt, bool fromSender = false)
    {
        engine->handleOKCommand(QString::fromLatin1(name), payload, fromSender);
    }
    // Accepts a plain literal as payload. Replies without a payload, or with fromSender set, use
    // the overload above.
    void reply(const char* name, const char* payload) { reply(name, QString::fromUtf8(payload)); }

    void modifyRecord(const std::function<void(SettingsStruct&)>& change) { SettingsStore::shared().modify(0, change); }
    const SettingsStruct& record() const { return SettingsStore::shared().settings().at(0); }
    void makeLaptopDongle()
    {
        // Changes the stored record, not the engine, so it can be called after the engine exists.
        modifyRecord([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
    }

    // Console and log come ahead of the engine so that they capture from before its creation and,
    // as members are destroyed in reverse order, outlive it.
    ConsoleCapture console;
    LogLines log;
    std::shared_ptr<FakeLink> link = std::make_shared<FakeLink>();
    std::shared_ptr<FakeBattery> battery = std::make_shared<FakeBattery>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::shared_ptr<RecordingSlotSink> slotSink = std::make_shared<RecordingSlotSink>();
    std::shared_ptr<ControlEngine> engine;
};

} // namespace voltaro::test::replies
