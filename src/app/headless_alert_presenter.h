#pragma once

#include "battery/alert_presenter.h"

namespace voltaro {

// Alerts while no window exists (a headless run, or after the window is gone): none is shown.
class HeadlessAlertPresenter : public AlertPresenter {
public:
    bool present(const QString&, const QString&, const std::vector<Action>&) override { return false; }
};

} // namespace voltaro
