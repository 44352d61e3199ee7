#include "engine/ble_silent_reconnection.h"

#include "ble/silent_reconnection_manager.h"
#include "common/global_helpers.h"
#include "common/notification_names.h"
#include "engine/control_engine.h"
#include "platform/runtime/console.h"

namespace voltaro {

namespace {

class EngineDelegateBridge : public SilentReconnectionDelegate {
public:
    explicit EngineDelegateBridge(std::weak_ptr<ControlEngine> engine)
        : engine_(std::move(engine))
    {
    }

    bool controlEngineRunning() const override
    {
        auto engine = engine_.lock();
        return engine && engine->controlEngineRunning.get();
    }
    int currentSelectedDevice() const override
    {
        auto engine = engine_.lock();
        return engine ? engine->currentSelectedDevice : 0;
    }
    void silentReconnectionSucceeded() override
    {
        if (auto engine = engine_.lock())
            engine->silentReconnectionSucceeded();
    }
    void silentReconnectionFailed() override
    {
        if (auto engine = engine_.lock())
            engine->silentReconnectionFailed();
    }

private:
    std::weak_ptr<ControlEngine> engine_;
};

class ManagerReconnection : public SilentReconnection {
public:
    explicit ManagerReconnection(std::weak_ptr<ControlEngine> engine)
        : bridge_(std::make_shared<EngineDelegateBridge>(std::move(engine)))
        , manager_(std::make_shared<SilentReconnectionManager>(bridge_))
    {
    }
    void startSilentReconnection(std::optional<double> customTimeout) override
    {
        manager_->startSilentReconnection(customTimeout);
    }
    void stopSilentReconnection() override { manager_->stopSilentReconnection(); }
    bool isSilentReconnecting() const override { return manager_->isSilentReconnecting; }
    void dongleConnected() override
    {
        manager_->silentReconnectionStartTime.reset();
        manager_->silentReconnectAttempts = 0;
    }

private:
    std::shared_ptr<EngineDelegateBridge> bridge_;
    std::shared_ptr<SilentReconnectionManager> manager_;
};

} // namespace

std::shared_ptr<SilentReconnection> BleSilentReconnectionFactory::make(std::weak_ptr<ControlEngine> delegate)
{
    return std::make_shared<ManagerReconnection>(std::move(delegate));
}

void ControlEngine::silentReconnectionSucceeded()
{
    consoleLine(QStringLiteral("ControlEngine: Silent reconnection succeeded - resuming normal operation"));
    sendInitialRequests();
    setupBatteryCheckTimer(true);
    NotificationCenter::shared().post(Notifications::scannerSuccessfulConnection);
    std::weak_ptr<ControlEngine> weak = weak_from_this();
    MainQueue::after(2.0, [weak]() {
        if (auto engine = weak.lock())
            engine->takeChargeAction(ChargeActionOrigin::silentReconnectionSuccess);
    });
}

void ControlEngine::silentReconnectionFailed()
{
    consoleLine(QStringLiteral("ControlEngine: Silent reconnection failed - falling back to full scan"));
    if (voltageReconnectInProgress) {
        enterVoltageSafeMode();
        return;
    }
    updateControlLabel(QStringLiteral("bleName"), QStringLiteral("Disconnected"));
    stopAndNotifyScanner(false);
}

} // namespace voltaro
