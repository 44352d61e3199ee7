#pragma once

#include "app/battery_manager_readings.h"
#include "app/ble_manager_link.h"
#include "battery/battery_manager.h"
#include "common/known_devices.h"
#include "connection/main_engine_service.h"
#include "engine/core/control_engine.h"
#include "engine/services/idle_scheduler.h"
#include "verify/verify_test_fixture.h"

namespace voltaro::test {

// The connection service over the simulated radio and power readings of the verification tests,
// with real engines on the real Bluetooth link. Every status text and every log line is kept.
class ConnectionTest : public VerifyTest {
protected:
    ConnectionTest()
    {
        MainEngineService::Dependencies dependencies;
        dependencies.makeControlEngine
            = [this](const ControlEngineConfig& config, std::weak_ptr<ControlEngineDelegate> delegate) {
                  ++enginesBuilt;
                  return ControlEngine::create(std::make_shared<BLEManagerLink>(BLEManager::sharedPtr()),
                      std::make_shared<BatteryManagerReadings>(BatteryManager::shared()),
                      std::make_shared<IdleScheduler>(), config, std::move(delegate));
              };
        dependencies.schedulerActive = [this] { return schedulerActive; };
        dependencies.firmwareUpdateInProgress = [this] { return firmwareUpdate; };
        service = MainEngineService::create(std::move(dependencies));
        auto& context = context_.context();
        context.set<MainEngineService>(service);
        context.set<BleOrchestrationLink>(service);
        context.set<ConnectionOrchestration>(service);
        labels = std::make_unique<LabelRecorder>();
    }
    ~ConnectionTest() override
    {
        service->stop();
        runPending();
    }

    struct LabelRecorder {
        QStringList texts;
        ObserverToken token
            = NotificationCenter::shared().addObserver(Notifications::updateUILabel, [this](const Notification& n) {
                  texts << n.userInfo.get<QString>(NotificationKeys::text).value_or(QString());
              });
    };

    // The host's power: on an adapter that charges it, on an adapter without charging, or on battery.
    void hostCharging(bool charging, bool externalPower)
    {
        power->setExternalPower(externalPower);
        power->setCharging(charging);
        BatteryManager::shared().updateCachedValues();
    }

    // Advances in steps of `step` (or `untilStep`) seconds until `done` holds, for at most `limit`
    // seconds.
    template <class F> bool advanceUntil(double limit, F done, double step)
    {
        for (double t = 0; t < limit && !done(); t += step)
            advance(step);
        return done();
    }
    template <class F> bool advanceUntil(double limit, F done) { return advanceUntil(limit, done, untilStep); }

    // An engine controls the dongle `id`.
    bool engineFor(const QUuid& id) const
    {
        return service->engine && service->engine->controlEngineRunning.get()
            && service->engine->lastConnectedPeripheralUUID == id;
    }

    int count(const QString& fragment) const
    {
        return static_cast<int>(
            std::count_if(logLines.begin(), logLines.end(), [&](const QString& l) { return l.contains(fragment); }));
    }

    std::shared_ptr<MainEngineService> service;
    std::unique_ptr<LabelRecorder> labels;
    double untilStep = 0.5;
    int enginesBuilt = 0;
    bool schedulerActive = false;
    bool firmwareUpdate = false;
};

} // namespace voltaro::test
