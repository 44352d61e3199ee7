/*
 * Stands in for the connection flow, the dongle link and the alert window in battery tests. The
 * fakes answer from public fields that a test sets and record the requests they get, without
 * acting on them, so a test checks the recorded entries itself.
 */
#pragma once

#include "battery/alert_presenter.h"
#include "battery/connection_orchestration.h"
#include "battery/dongle_link_state.h"

#include <tuple>
#include <vector>

namespace voltaro::test {

class FakeConnectionOrchestration final : public ConnectionOrchestration {
public:
    struct FlowRequest {
        QString reason;
        bool manual;
        std::optional<double> minInterval;
    };
    std::optional<ControlEngineState> controlEngine() const override { return engine; }
    void start() override { ++starts; }
    void startConnectionFlowIfIdle(const QString& reason, bool manual, std::optional<double> minInterval) override
    {
        flows.push_back({reason, manual, minInterval});
    }

    // Empty until a test sets it, which means no control engine state is reported.
    std::optional<ControlEngineState> engine;
    int starts = 0;
    std::vector<FlowRequest> flows;
};

class FakeDongleLink final : public DongleLinkState {
public:
    bool isPeripheralConnected() const override { return connected; }
    bool connected = false;
};

class FakeAlertPresenter final : public AlertPresenter {
public:
    struct Shown {
        QString title;
        QString message;
        std::vector<Action> actions;
    };
    bool present(const QString& title, const QString& message, const std::vector<Action>& actions) override
    {
        // A refused alert is not recorded, so `shown` holds just those for which the caller was
        // told true.
        if (!hasWindow)
            return false;
        shown.push_back({title, message, actions});
        return true;
    }
    void withdraw(const QString& title) override { withdrawn.push_back(title); }
    bool hasWindow = true;
    std::vector<Shown> shown;
    std::vector<QString> withdrawn;
};

} // namespace voltaro::test
