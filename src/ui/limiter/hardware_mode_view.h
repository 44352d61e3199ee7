#pragma once

#include "platform/runtime/published.h"
#include "ui/limiter/hardware_mode_view_model.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QVBoxLayout;

namespace voltaro {

class ActionCard;
class CompactStatusHeaderCard;
class GlassCard;
class LimiterSwitch;
class ToggleCard;
class ModeButton;
class ChoiceGroup;

// The hardware limiter tab: header, the configuration section (limiter card with its switch and
// mode buttons, the force toggle), the quick actions, the status card; it presents the model's
// sheets, alert and popups through the window's presentation host.
class HardwareModeView : public QWidget {
    Q_OBJECT
public:
    explicit HardwareModeView(
        std::shared_ptr<HardwareModeViewModel> model = HardwareModeViewModel::create(), QWidget* parent = nullptr);
    ~HardwareModeView() override;

    HardwareModeViewModel& model() { return *model_; }
    LimiterSwitch* limiterSwitch() const { return switch_; }
    ToggleCard* forceToggle() const { return force_; }
    ModeButton* modeButton(HardwareModeViewModel::HardwareLimiterMode mode) const;
    QList<ActionCard*> quickActions() const;
    QWidget* modeBlock() const { return modeBlock_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void present();
    void presentSheet(bool HardwareModeViewModel::*flag);

    std::shared_ptr<HardwareModeViewModel> model_;
    std::vector<Subscription> subscriptions_;
    GlassCard* limiterCard_ = nullptr;
    LimiterSwitch* switch_ = nullptr;
    QLabel* switchIcon_ = nullptr;
    QColor switchIconColor_;
    qreal switchIconRatio_ = 0;
    QLabel* explanation_ = nullptr;
    QWidget* modeBlock_ = nullptr;
    ModeButton* basic_ = nullptr;
    ModeButton* smart_ = nullptr;
    ChoiceGroup* modeChoice_ = nullptr;
    QLabel* footer_ = nullptr;
    ToggleCard* force_ = nullptr;
    ActionCard* tiles_[4] = {};
    CompactStatusHeaderCard* statusCard_ = nullptr;
    // What is on screen now, so a raised flag is presented once.
    QPointer<QWidget> sheet_;
    bool alertShown_ = false;
    bool capabilityPopupShown_ = false;
    bool smartInfoShown_ = false;
};

// One operating-mode button of the limiter card.
class ModeButton : public QAbstractButton {
    Q_OBJECT
public:
    ModeButton(HardwareModeViewModel::HardwareLimiterMode mode, QWidget* parent = nullptr);
    void setState(bool selected, bool unavailable);
    bool isSelected() const { return selected_; }
    QString caption() const;
    QSize sizeHint() const override { return {150, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HardwareModeViewModel::HardwareLimiterMode mode_;
    bool selected_ = false;
    bool unavailable_ = false;
};

} // namespace voltaro
