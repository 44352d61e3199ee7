#pragma once

#include "platform/runtime/published.h"
#include "ui/kit/popup_card_frame.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace voltaro {

class SymbolView;
class ToggleCard;
class PopupButton;

// The manual switch popup: the mode toggle and, while the mode is on, the output buttons. It shows
// the shared flags and posts requests; the manual switch engine acts and sets the flags. Its
// "Close" row stays in view on a card too short for the rest.
class ManualSwitchPopup : public QWidget, public PopupFooter {
    Q_OBJECT
public:
    ManualSwitchPopup(std::function<void()> close, QWidget* parent = nullptr);
    ~ManualSwitchPopup() override;

    void refresh();
    ToggleCard* modeToggle() const { return toggle_; }
    QPushButton* offButton() const { return off_; }
    QPushButton* onButton() const { return on_; }
    QString headerSubtitle() const;
    QString powerStatus() const;
    bool powerCardShown() const;
    bool waitingShown() const;
    QWidget* footer() const override { return footer_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> close_;
    SymbolView* icon_;
    QLabel* subtitle_;
    ToggleCard* toggle_;
    QLabel* waiting_;
    QWidget* notice_;
    QWidget* powerCard_;
    QPushButton* off_;
    QPushButton* on_;
    QLabel* powerStatus_;
    PopupButton* closeButton_;
    QWidget* footer_;
    // The mode the presses made during a switch-off ask for, taken once it is done.
    std::optional<bool> heldMode_;
    bool heldPosted_ = false;
    Subscription state_;
};

} // namespace voltaro
