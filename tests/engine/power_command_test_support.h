#pragma once

#include "common/analytics_client.h"
#include "common/global_helpers.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "engine/commands/dongle_command.h"
#include "engine/core/control_engine.h"
#include "engine/core/engine_process_state.h"
#include "engine/services/engine_battery_readings.h"
#include "engine/services/engine_ble_link.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/engine_scheduler.h"
#include "engine/services/idle_scheduler.h"
#include "engine/services/power_watchdog_services.h"
#include "platform/runtime/app_context.h"
#include "platform/runtime/notification_center.h"
#include "support/neutral_services.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"

#include <QStringList>
#include <QUuid>
#include <vector>

// Fakes and a fixture for the tests of the engine's power-command code (filter, protected mode,
// pause tracking, passthrough, watchdogs). Own namespace: the engine tests share one executable.
namespace voltaro::test::power_command {

// Collects the logger's messages for its lifetime as "LEVEL CATEGORY message", so tests can assert
// the decision lines without the time and source decoration.
class EngineLogCapture {
public:
    EngineLogCapture()
    {
        VoltaroLogger::setLineSinkForTesting([this](LogLevel level, LogCategory category, const QString& line) {
            const qsizetype cut = line.indexOf(QLatin1String(" - "));
            lines_.append(logLevelName(level) + ' ' + logCategoryRawValue(category) + ' '
                + (cut >= 0 ? line.mid(cut + 3) : line));
        });
    }
    // File writes run on the logger's worker thread; finish them while the test's temporary
    // folders are still in place, or they land in the real log folder.
    ~EngineLogCapture()
    {
        VoltaroLogger::setLineSinkForTesting(nullptr);
        VoltaroLogger::flush();
    }
    EngineLogCapture(const EngineLogCapture&) = delete;
    EngineLogCapture& operator=(const EngineLogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    QStringList matching(const QString& text) const { return lines_.filter(text); }
    bool contains(const QString& text) const { return !matching(text).isEmpty(); }
    void clear() { lines_.clear(); }

private:
    QStringList lines_;
};

// One command handed to the link: with its origin when sent with one, "queue" when appended to the
// paced sender without one, "direct" when written past the queue.
struct SentCommand {
    QString command;
    QString origin;
};

class FakeBleLink final : public EngineBleLink {
public:
    bool peripheral = true;
    bool connected = true;
    QUuid identifier = QUuid::fromString(QStringLiteral("{6E400001-0000-4000-8000-00000000A1B2}"));
    std::uint64_t generation = 1;
    std::vector<SentCommand> sent;

    QStringList commands() const
    {
        QStringList list;
        for (const SentCommand& s : sent)
            list.append(s.command);
        return list;
    }
    QStringList origins() const
    {
        QStringList list;
        for (const SentCommand& s : sent)
            list.append(s.origin);
        return list;
    }

    bool hasPeripheral() const override { return peripheral; }
    bool isPeripheralConnected() const override { return peripheral && connected; }
    std::optional<QUuid> peripheralIdentifier() const override
    {
        return peripheral ? std::optional<QUuid>(identifier) : std::nullopt;
    }
    std::optional<QString> peripheralName() const override { return QStringLiteral("Voltaro"); }
    std::uint64_t connectionGeneration() const override { return generation; }
    void sendMessage(const QString& command, const QString& origin) override { sent.push_back({command, origin}); }
    void enqueueMessage(const QString& command, bool) override { sent.push_back({command, QStringLiteral("queue")}); }
    void writeValue(const QString& command) override { sent.push_back({command, QStringLiteral("direct")}); }
    bool unitSupportsChargeDeadline() const override { return false; }
    bool sendChargeDeadlineCommand(const QString&) override { return false; }
    bool hasMessageSender() const override { return true; }
    bool messageSenderHasDelegate() const override { return true; }
    void setMessageSenderDelegate(std::weak_ptr<ControlEngine>) override { }
    bool hasCentralManager() const override { return true; }
    std::vector<KnownPeripheral> retrievePeripherals(const QUuid&) const override { return {}; }
    void connectPeripheral(const QUuid&) override { }
    void cancelPeripheralConnection() override { }
    void setBLEConnected(bool) override { }
};

class FakeBatteryReadings final : public EngineBatteryReadings {
public:
    int level = 50;
    bool charging = false;
    std::optional<bool> hostBatteryCharging;
    std::optional<bool> externalPower;
    // Stale by default, so every reader refreshes; tests that check the 0.5 s rule set it.
    double age = 1.0;
    int refreshes = 0;

    void updateCachedValues() override
    {
        ++refreshes;
        age = 0;
    }
    double cacheAge() const override { return age; }
    int batteryLevel() override { return level; }
    bool isCharging() override { return charging; }
    int cachedBatteryLevel() const override { return level; }
    bool cachedIsCharging() const override { return charging; }
    std::optional<bool> hostBatteryChargingState() override { return hostBatteryCharging; }
    std::optional<bool> hostExternalPower() override { return externalPower; }
    HostPowerPort selectedHostPowerPort() override { return HostPowerPort::usbC; }
};

class FakeScheduler final : public IdleScheduler {
public:
    int topUpStartSeconds = 0;

    int secondsUntilTopUpStart() const override { return topUpStartSeconds; }
};

class RecordingAnalytics final : public AnalyticsClient {
public:
    std::vector<std::pair<QString, AnalyticsParameters>> events;

    void logEvent(const QString& name, const AnalyticsParameters& parameters) override
    {
        events.emplace_back(name, parameters);
    }
    void setUserProperty(const QString&, const std::optional<QString>&) override { }
    void setAnalyticsCollectionEnabled(bool) override { }
    void resetAnalyticsData() override { }
    void setCrashReportCustomValue(const QString&, const std::variant<QString, bool>&) override { }
};

// Records the neighbour calls the power-command code makes.
class RecordingCommandLayerServices final : public NeutralCommandLayerServices {
public:
    int desktopPDRampStarts = 0;
    QStringList selfPowerOnNotes; // "command|origin", every call

    void startDesktopPDRamp(ControlEngine&) override { ++desktopPDRampStarts; }
    void noteSelfCommandedPowerOn(ControlEngine& engine, const QString& command, const QString& origin) override
    {
        selfPowerOnNotes.append(command + '|' + origin);
        NeutralCommandLayerServices::noteSelfCommandedPowerOn(engine, command, origin);
    }
};

class RecordingWatchdogServices final : public NeutralPowerWatchdogServices {
public:
    int unplugVerifications = 0;
    void startPhysicalUnplugVerification(ControlEngine&) override { ++unplugVerifications; }
};

using test::NotificationRecorder;

// An engine on a fake link, battery and scheduler, with one settings record, marked running (the
// lifecycle is not under test here) and the neighbour services recorded.
class PowerCommandEngineTest : public VirtualTimeTest {
protected:
    PowerCommandEngineTest()
    {
        installNeutralServices();
        SettingsStore::shared().setSettings({SettingsStruct {}});
        context_.context().set<CommandLayerServices>(services);
        context_.context().set<PowerWatchdogServices>(watchdogServices);
        context_.context().set<AnalyticsClient>(analytics);
        engine = ControlEngine::create(ble, battery, scheduler, ControlEngine::Config {}, {});
        engine->controlEngineRunning = true;
    }
    ~PowerCommandEngineTest() override
    {
        engine->controlEngineRunning = false;
        engine.reset();
        runPending();
        VoltaroLogger::flush();
    }

    void modifyRecord(const std::function<void(SettingsStruct&)>& change) { SettingsStore::shared().modify(0, change); }
    const SettingsStruct& record() const { return SettingsStore::shared().settings().at(0); }
    // The laptop model is told by the record's device type.
    void makeLaptopDongle()
    {
        modifyRecord([](SettingsStruct& s) { s.deviceType = QStringLiteral("FFD6"); });
    }

    std::shared_ptr<FakeBleLink> ble = std::make_shared<FakeBleLink>();
    std::shared_ptr<FakeBatteryReadings> battery = std::make_shared<FakeBatteryReadings>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    std::shared_ptr<RecordingCommandLayerServices> services = std::make_shared<RecordingCommandLayerServices>();
    std::shared_ptr<RecordingWatchdogServices> watchdogServices = std::make_shared<RecordingWatchdogServices>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<ControlEngine> engine;
};

} // namespace voltaro::test::power_command
