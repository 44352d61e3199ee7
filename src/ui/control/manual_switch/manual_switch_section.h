#pragma once

#include "platform/runtime/published.h"
#include "ui/control/cards/card_surface.h"

class QPushButton;

namespace voltaro {

// The manual switch card: a row that opens the popup and, while the mode is on, OFF and ON.
class ManualSwitchSection : public CardSurface {
    Q_OBJECT
public:
    explicit ManualSwitchSection(QWidget* parent = nullptr);
    void refresh();
    QString statusText() const;
    QPushButton* offButton() const { return off_; }
    QPushButton* onButton() const { return on_; }

protected:
    void applyTheme() override;

private:
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* status_;
    SymbolView* chevron_;
    QWidget* buttons_;
    QPushButton* off_;
    QPushButton* on_;
    Subscription state_;
};

} // namespace voltaro
