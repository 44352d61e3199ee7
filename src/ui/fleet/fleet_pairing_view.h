#pragma once

#include "platform/runtime/published.h"
#include "ui/fleet/fleet_pairing_model.h"

#include <QWidget>
#include <memory>

class QLineEdit;
class QVBoxLayout;
class QLabel;

namespace voltaro {

class UnifiedButton;

// The pairing sheet: code entry while this computer is not linked, the linked row with refresh and
// unlink while it is. "Done" closes the window it is shown in.
class FleetPairingView : public QWidget {
    Q_OBJECT
public:
    explicit FleetPairingView(
        FleetPairingModel::Hooks hooks = FleetPairingModel::defaultHooks(), QWidget* parent = nullptr);
    ~FleetPairingView() override;

    FleetPairingModel& model() { return *model_; }
    QLineEdit* codeField() const { return code_; }
    UnifiedButton* pairButton() const { return pair_; }
    QLabel* footer() const { return footer_; }
    bool showsLinkedSection() const { return linked_; }

    QSize sizeHint() const override;

private:
    void rebuild();
    void render(const FleetPairingModel::State& state);

    std::unique_ptr<FleetPairingModel> model_;
    QVBoxLayout* column_ = nullptr;
    QLineEdit* code_ = nullptr;
    UnifiedButton* pair_ = nullptr;
    QLabel* footer_ = nullptr;
    bool linked_ = false;
    bool built_ = false;
    Subscription stateSubscription_;
    Subscription linkSubscription_;
    Subscription nameSubscription_;
};

} // namespace voltaro
