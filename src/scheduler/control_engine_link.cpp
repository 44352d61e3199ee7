/*
 * Forwards the scheduler's questions and its one command to the engine through a weak pointer that
 * is locked for the length of a single call. When the lock fails, the queries answer 0 or false
 * and the emergency action does nothing. Two calls in a row can therefore find the engine alive
 * and then gone; holding the result of retain() across them prevents that.
 */
#include "scheduler/control_engine_link.h"

#include "engine/core/control_engine.h"
#include "engine/services/engine_commands_services.h"
#include "engine/services/silent_reconnection.h"

namespace voltaro {

ControlEngineLink::ControlEngineLink(std::weak_ptr<ControlEngine> engine)
    : engine_(std::move(engine))
{
}

bool ControlEngineLink::exists() const
{
    return !engine_.expired();
}

std::uint64_t ControlEngineLink::serial() const
{
    auto engine = engine_.lock();
    return engine ? engine->serial() : 0;
}

bool ControlEngineLink::isRunning() const
{
    auto engine = engine_.lock();
    return engine && engine->controlEngineRunning.get();
}

int ControlEngineLink::currentSelectedDevice() const
{
    auto engine = engine_.lock();
    return engine ? engine->currentSelectedDevice : 0;
}

double ControlEngineLink::watts() const
{
    auto engine = engine_.lock();
    return engine ? engine->watts.get() : 0.0;
}

bool ControlEngineLink::lastDesiredChargingState() const
{
    auto engine = engine_.lock();
    return engine && engine->lastDesiredChargingState.get();
}

bool ControlEngineLink::initialQueriesComplete() const
{
    auto engine = engine_.lock();
    return engine && engine->initialQueriesComplete;
}

bool ControlEngineLink::isSilentReconnecting() const
{
    auto engine = engine_.lock();
    // An engine without a reconnection manager counts as not reconnecting; the pointer is tested
    // before it is followed.
    return engine && engine->silentReconnectionManager && engine->silentReconnectionManager->isSilentReconnecting();
}

bool ControlEngineLink::isFleetStopActive() const
{
    auto engine = engine_.lock();
    return engine && CommandLayerServices::shared().isFleetStopActive(*engine);
}

std::shared_ptr<void> ControlEngineLink::retain() const
{
    // The result shares ownership with the engine's other holders although its type is hidden, so
    // the engine is still destroyed correctly if this is the last reference.
    return engine_.lock();
}

void ControlEngineLink::executeEmergencyChargeAction()
{
    // The local shared pointer keeps the engine alive until the action returns, even if its other
    // owners let go meanwhile.
    if (auto engine = engine_.lock())
        engine->executeChargeAction(
            ChargeActionOrigin::schedulerEmergencyRecovery, ChargeActionContext::defaultContext());
}

} // namespace voltaro
