#pragma once

#include "engine/events/control_event_handlers.h"
#include "engine/system_event_handlers.h"

namespace voltaro {

// The engine's system event and manual switch handlers: hands each event to the class of its
// concern. Registered in the AppContext as the SystemEventHandlers.
class EngineEventHandlers : public SystemEventHandlers {
public:
    void takeChargeActionWrapper(ControlEngine& engine, const Notification& notification) override;
    void handleScannerSuccessfulConnection(ControlEngine& engine, const Notification& notification) override;
    void handleUserRequestedDisconnection(ControlEngine& engine, const Notification& notification) override;
    void handleManualChargeLimitSet(ControlEngine& engine, const Notification& notification) override;
    void handleHardwareModeChanged(ControlEngine& engine, const Notification& notification) override;
    void handleBufferedDischargeModeChanged(ControlEngine& engine, const Notification& notification) override;
    void handleCarPlayModeChanged(ControlEngine& engine, const Notification& notification) override;
    void handleCarPlayHostConnectionChanged(ControlEngine& engine, const Notification& notification) override;
    void handlePdSupplyStatusChanged(ControlEngine& engine, const Notification& notification) override;

private:
    ControlEventHandlers control_;
};

} // namespace voltaro
