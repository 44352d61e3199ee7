#pragma once

#include "platform/runtime/notification_center.h"
#include "ui/control/cards/card_surface.h"
#include "ui/control/status/charging_status_model.h"

#include <QVariantMap>

namespace voltaro {

class SymbolView;

// The large status card: the engine's status line translated into a symbol, colour, title and
// subtitle, with the top-up countdown slides while the scheduler holds the base level.
class ChargingStatusView : public CardSurface {
    Q_OBJECT
public:
    explicit ChargingStatusView(QWidget* parent = nullptr);
    ~ChargingStatusView() override;

    // "text"; the control screen's figures "currentSoC", "chargeLimit", "schedulerPending",
    // "schedulerTargetLevel", "allowedChargeDropPercentage" override what the card reads itself.
    void setInputs(const QVariantMap& inputs) override;
    void refresh();

    StatusCardInputs inputs() const;
    ChargingStatusModel& model() { return model_; }
    QString titleText() const;
    QString subtitleText() const;

protected:
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void tap();
    // One refresh on the next turn for every change published in this one (the control model sets
    // several fields at a time, once a second while the window shows).
    void scheduleRefresh();

    QString text_;
    QVariantMap inputs_;
    ChargingStatusModel model_;
    StatusDisplay shown_;
    bool slides_ = false;
    bool refreshPending_ = false;
    bool applied_ = false;
    bool narrow_ = false;
    QWidget* iconBlock_;
    QLabel* title_;
    QLabel* subtitle_;
    SymbolView* chevron_;
    Subscription slide_;
    Subscription refreshTick_;
    Subscription history_;
    Subscription state_;
    Subscription vm_;
};

} // namespace voltaro
