#pragma once

#include <QWidget>
#include <functional>

namespace voltaro {

class PopupButton;

// Explains the dongle's smart limiter mode and what it needs. "Got it!" closes it.
class SmartModeInfoPopup : public QWidget {
    Q_OBJECT
public:
    SmartModeInfoPopup(std::function<void()> close, QWidget* parent = nullptr);
    PopupButton* gotItButton() const { return gotIt_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> close_;
    PopupButton* gotIt_;
};

} // namespace voltaro
