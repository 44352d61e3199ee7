#include "engine/events/engine_event_handlers.h"

namespace voltaro {

void EngineEventHandlers::takeChargeActionWrapper(ControlEngine& engine, const Notification& notification)
{
    control_.takeChargeActionWrapper(engine, notification);
}

void EngineEventHandlers::handleScannerSuccessfulConnection(ControlEngine& engine, const Notification& notification)
{
    control_.handleScannerSuccessfulConnection(engine, notification);
}

void EngineEventHandlers::handleUserRequestedDisconnection(ControlEngine& engine, const Notification& notification)
{
    control_.handleUserRequestedDisconnection(engine, notification);
}

void EngineEventHandlers::handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification)
{
    control_.handleManualChargeLimitSet(engine, notification);
}

void EngineEventHandlers::handleHardwareModeChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleHardwareModeChanged(engine, notification);
}

void EngineEventHandlers::handleBufferedDischargeModeChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleBufferedDischargeModeChanged(engine, notification);
}

void EngineEventHandlers::handleCarPlayModeChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleCarPlayModeChanged(engine, notification);
}

void EngineEventHandlers::handleCarPlayHostConnectionChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handleCarPlayHostConnectionChanged(engine, notification);
}

void EngineEventHandlers::handlePdSupplyStatusChanged(ControlEngine& engine, const Notification& notification)
{
    control_.handlePdSupplyStatusChanged(engine, notification);
}

} // namespace voltaro
