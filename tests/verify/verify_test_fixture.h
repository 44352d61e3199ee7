#pragma once

#include "battery/battery_manager.h"
#include "ble/ble_manager.h"
#include "ble/ble_orchestration_link.h"
#include "common/last_stat_reading.h"
#include "common/notification_names.h"
#include "common/settings_store.h"
#include "common/voltaro_logger.h"
#include "platform/bluetooth/simulated_ble_world.h"
#include "platform/bluetooth/simulated_peripheral.h"
#include "platform/power/simulated_power_source.h"
#include "platform/runtime/main_queue.h"
#include "sim/simulated_dongle_field.h"
#include "support/fake_system_services.h"
#include "support/neutral_services.h"
#include "support/notification_recorder.h"
#include "support/virtual_time.h"
#include "verify/voltaro_device_checker.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <iostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace voltaro::test {

// The connection orchestration as the Bluetooth link sees it: no control engine, and candidates
// under test while a checker runs.
class NoEngineOrchestration : public BleOrchestrationLink {
public:
    std::optional<int> controlEngineSelectedDevice() const override { return std::nullopt; }
    bool controlEngineRunning() const override { return false; }
    bool verifyingCandidates() const override { return verifying; }
    bool verifying = true;
    void handleBluetoothPoweredOn(const QString&) override { }
};

// The owner of a run as the orchestration behaves: it tears the checker down at once when nothing
// is left to try and, when asked, on a confirmation, releasing it on a later turn.
class RecordingCheckerDelegate : public VoltaroDeviceCheckerDelegate {
public:
    void onPhysicalVoltaroDeviceConfirmed(const VoltaroDeviceScanResult& device) override
    {
        events << QStringLiteral("confirmed ") + device.name.value_or(QString());
        confirmed.push_back(device.uuid);
        if (tearDownOnConfirmation)
            tearDown();
    }
    void onDeviceConnected(const VoltaroDeviceScanResult& device) override
    {
        events << QStringLiteral("connected ") + device.name.value_or(QString());
    }
    void onDeviceConnectionTimeout(const VoltaroDeviceScanResult& device) override
    {
        events << QStringLiteral("timeout ") + device.name.value_or(QString());
    }
    void noMoreDevicesToTry() override
    {
        events << QStringLiteral("noMoreDevices");
        isRunningAtNoMore = checker && checker->isRunning();
        if (tearDownOnNoMore)
            tearDown();
    }
    void tearDown()
    {
        if (!checker)
            return;
        checker->destroy();
        MainQueue::post([released = std::exchange(checker, nullptr)]() {});
    }

    std::shared_ptr<VoltaroDeviceChecker> checker;
    bool tearDownOnNoMore = true;
    bool tearDownOnConfirmation = false;
    bool isRunningAtNoMore = false;
    QStringList events;
    std::vector<QUuid> confirmed;
};

// Virtual time, a simulated radio with dongles in range, a simulated computer's power readings and
// one settings record; dongles and their hosts come from the field.
class VerifyTest : public VirtualTimeTest {
protected:
    VerifyTest()
    {
        installNeutralServices();
        VoltaroLogger::resetForTesting(false);
        VoltaroLogger::setLineSinkForTesting([this](LogLevel, LogCategory, const QString& line) { logLines << line; });
        auto& context = context_.context();
        world = SimulatedBleWorld::install();
        context.set<BleOrchestrationLink>(std::make_shared<NoEngineOrchestration>());
        context.set<PowerSourceProvider>(power);
        SettingsStore::shared().setSettings({SettingsStruct {}});
        field = std::make_unique<SimulatedDongleField>(*world);
        manager = BLEManager::sharedPtr();
        statuses = std::make_unique<Recorder>(Notifications::controlViewConnectionStatusUpdate);
        runPending();
    }
    ~VerifyTest() override
    {
        if (HasFailure()) // the run's own account, to see where it went another way
            for (const QString& line : logLines)
                std::cerr << line.toStdString() << '\n';
        delegate->checker.reset();
        runPending(); // checkers released on a later turn go while the context is still there
        field.reset();
        VoltaroLogger::resetForTesting(false);
    }

    struct Recorder {
        explicit Recorder(const QString& name)
            : token(NotificationCenter::shared().addObserver(name, [this](const Notification& n) {
                texts << n.userInfo.get<QString>(NotificationKeys::statusText).value_or(QString());
                posts.push_back(n.userInfo);
            }))
        {
        }
        QStringList texts;
        std::vector<UserInfo> posts;
        ObserverToken token;
    };

    // A USB-PD dongle in range at `rssi`.
    QUuid addDongle(const QString& name, int rssi, const QString& model = QStringLiteral("ffd6"))
    {
        const QUuid id = QUuid::createUuid();
        SimulatedDongle::Config config;
        config.name = name;
        config.model = model;
        field->add(id, rssi, config);
        names[id] = name;
        return id;
    }

    // The dongle that powers this computer; its output is on unless told otherwise.
    SimulatedHost& powerThisComputer(const QUuid& id, bool outputOn = true, double level = 50)
    {
        SimulatedHost::Config config;
        config.startLevel = level;
        SimulatedHost* host = field->attachHost(id, config);
        if (!outputOn)
            switchOutput(id, false);
        host->feed(power);
        return *host;
    }

    // Switches a dongle's output the way its owner's app would have left it.
    void switchOutput(const QUuid& id, bool on)
    {
        SimulatedDongle* dongle = field->dongle(id);
        const bool wasConnected = dongle->isConnected();
        if (!wasConnected)
            dongle->connect();
        dongle->write(on ? QByteArray("AT+PIO21") : QByteArray("AT+PIO20"));
        if (!wasConnected)
            dongle->disconnect();
        commandsBefore[id] = field->commands(id).size();
    }

    VoltaroDeviceScanResult candidate(const QUuid& id)
    {
        auto peripheral = field->peripheral(id);
        return VoltaroDeviceScanResult {id, names.value(id), peripheral->rssi(), false, peripheral};
    }

    std::shared_ptr<VoltaroDeviceChecker> startChecker(const std::vector<QUuid>& ids,
        const QString& origin = QStringLiteral("MainEngineService: Verification Step"), bool allowsOptOut = true)
    {
        std::vector<VoltaroDeviceScanResult> candidates;
        for (const QUuid& id : ids)
            candidates.push_back(candidate(id));
        delegate->checker = VoltaroDeviceChecker::create(std::move(candidates), false, delegate, origin, allowsOptOut);
        auto checker = delegate->checker;
        checker->start();
        return checker;
    }

    // The commands a dongle received during the run.
    QStringList commands(const QUuid& id) const { return field->commands(id).mid(commandsBefore.value(id)); }

    bool logged(const QString& fragment) const
    {
        return std::any_of(logLines.begin(), logLines.end(), [&](const QString& l) { return l.contains(fragment); });
    }

    ConsoleCapture console;
    QStringList logLines;
    std::shared_ptr<SimulatedBleWorld> world;
    FakeSystemServices system;
    std::shared_ptr<SimulatedPowerSource> power = std::make_shared<SimulatedPowerSource>();
    std::unique_ptr<SimulatedDongleField> field;
    std::shared_ptr<BLEManager> manager;
    std::shared_ptr<RecordingCheckerDelegate> delegate = std::make_shared<RecordingCheckerDelegate>();
    std::unique_ptr<Recorder> statuses;
    QHash<QUuid, QString> names;
    QHash<QUuid, qsizetype> commandsBefore; // what the test itself sent before the run
};

} // namespace voltaro::test
