#pragma once

#include "battery/alert_presenter.h"

namespace voltaro {

// Interim, until the application window is built: there is no window to show an alert on.
class NoWindowYet : public AlertPresenter {
public:
    bool present(const QString&, const QString&, const std::vector<Action>&) override { return false; }
};

} // namespace voltaro
