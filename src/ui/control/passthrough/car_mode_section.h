/*
 * Declares a card that draws the look of its PassthroughSectionModel and sends taps to it; the
 * model observes changes from construction or showing until the card is hidden.
 */
#pragma once

#include "ui/control/cards/card_surface.h"
#include "ui/control/passthrough/passthrough_section_model.h"

namespace voltaro {

// The passthrough card of the control screen: one button that cycles the mode.
class CarModeSection : public CardSurface {
    Q_OBJECT
public:
    explicit CarModeSection(QWidget* parent = nullptr, PassthroughSectionModel::ModeSink sink = {});
    PassthroughSectionModel& model() { return model_; }
    QString subtitleText() const;
    QString badgeText() const;

protected:
    void applyTheme() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Declared before mode_ and host_, so on destruction both subscriptions go before the model
    // they watch.
    PassthroughSectionModel model_;
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* subtitle_;
    QLabel* badge_;
    Subscription mode_;
    Subscription host_;
};

} // namespace voltaro
