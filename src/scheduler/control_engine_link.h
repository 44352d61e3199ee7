/*
 * Adapts a ControlEngine to the LinkedControlEngine interface, so that code using the link needs
 * no engine headers and extends the engine's life only by holding what retain() returns.
 */
#pragma once

#include "scheduler/linked_control_engine.h"

namespace voltaro {

// A forward declaration is enough here because std::weak_ptr accepts an incomplete type.
class ControlEngine;

// LinkedControlEngine over a ControlEngine, held weakly.
class ControlEngineLink final : public LinkedControlEngine {
public:
    explicit ControlEngineLink(std::weak_ptr<ControlEngine> engine);

    bool exists() const override;
    std::uint64_t serial() const override;
    bool isRunning() const override;
    int currentSelectedDevice() const override;
    double watts() const override;
    bool lastDesiredChargingState() const override;
    bool initialQueriesComplete() const override;
    bool isSilentReconnecting() const override;
    bool isFleetStopActive() const override;
    std::shared_ptr<void> retain() const override;
    void executeEmergencyChargeAction() override;

private:
    std::weak_ptr<ControlEngine> engine_;
};

} // namespace voltaro
