/*
 * Joins an engine to a SilentReconnectionManager in both directions: start and stop requests go
 * down through ManagerReconnection, while the manager's questions and results come back through
 * EngineDelegateBridge. The factory builds a new bridge and manager on each call, so engines do
 * not share attempt counts.
 */
#include "app/ble_silent_reconnection.h"

#include "ble/silent_reconnection_manager.h"
#include "engine/core/control_engine.h"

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
        // An engine that is gone counts as not running.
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
        // Clears the start time and the attempt count, so that after three attempts, say, the next
        // loss counts from 0 again. It does not call stopSilentReconnection; that remains a
        // separate step.
        manager_->silentReconnectionStartTime.reset();
        manager_->silentReconnectAttempts = 0;
    }

private:
    // Must stay declared before manager_: members are initialised in declaration order, and
    // manager_ is built from bridge_. Swapped, the manager would be given an empty pointer.
    std::shared_ptr<EngineDelegateBridge> bridge_;
    std::shared_ptr<SilentReconnectionManager> manager_;
};

} // namespace

std::shared_ptr<SilentReconnection> BleSilentReconnectionFactory::make(std::weak_ptr<ControlEngine> delegate)
{
    return std::make_shared<ManagerReconnection>(std::move(delegate));
}

} // namespace voltaro
