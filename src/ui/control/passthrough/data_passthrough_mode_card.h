#pragma once

#include "common/passthrough_mode.h"
#include "ui/control/cards/card_surface.h"
#include "ui/kit/toggle_card.h"

#include <vector>

class QAbstractButton;

namespace voltaro {

class ChoiceGroup;

// Chooses the passthrough mode with three segments and explains the choice. It edits the bound
// mode only; applying it is the owner's business.
class DataPassthroughModeCard : public CardSurface {
    Q_OBJECT
public:
    static QString segmentTitle(DataPassthroughMode mode);
    static QString description(DataPassthroughMode mode);

    DataPassthroughModeCard(Binding<DataPassthroughMode> mode, bool isDisabled, QWidget* parent = nullptr);
    // The bound value changed elsewhere.
    void refresh();
    void choose(DataPassthroughMode mode);
    QString descriptionText() const;
    QAbstractButton* segment(DataPassthroughMode mode) const;

protected:
    void applyTheme() override;

private:
    Binding<DataPassthroughMode> mode_;
    bool disabled_;
    SymbolView* symbol_;
    QLabel* title_;
    QLabel* description_;
    ChoiceGroup* segments_;
    std::vector<QAbstractButton*> buttons_; // in the order of DataPassthrough::allCases
};

} // namespace voltaro
