#pragma once

#include "ui/control/cards/card_surface.h"

namespace voltaro {

// Tells that the dongle's own limiter manages charging and the app is not in charge. No controls.
class HardwareModeWarning : public ControlCard {
    Q_OBJECT
public:
    explicit HardwareModeWarning(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();
    SymbolView* icon_;
    QLabel* title_;
    QLabel* body_;
    QLabel* hint_;
    QLabel* hardware_;
    QLabel* app_;
    Subscription theme_;
};

} // namespace voltaro
