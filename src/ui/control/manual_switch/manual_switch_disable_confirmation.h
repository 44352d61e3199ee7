#pragma once

#include <QWidget>
#include <functional>

class QPushButton;

namespace voltaro {

// Asks whether to end the manual switch mode. Cancel only closes; Disable closes and asks the
// engine to switch the mode off 0.1 s later.
class ManualSwitchDisableConfirmation : public QWidget {
    Q_OBJECT
public:
    ManualSwitchDisableConfirmation(std::function<void()> close, QWidget* parent = nullptr);
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* disableButton() const { return disable_; }

private:
    std::function<void()> close_;
    QPushButton* cancel_;
    QPushButton* disable_;
};

} // namespace voltaro
