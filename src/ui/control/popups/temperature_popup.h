#pragma once

#include "ui/control/popups/popup_widgets.h"
#include "ui/control/popups/temperature_popup_model.h"

class QLabel;
class QSlider;

namespace voltaro {

// The battery temperature popup: what the battery temperature means and the charging cutoff
// level. The level is stored when the slider is let go, or at once for a keyboard step (which
// has no release).
class TemperaturePopup : public DimmedPopup {
    Q_OBJECT
public:
    explicit TemperaturePopup(std::function<void()> close, QWidget* parent = nullptr);

    QSlider* slider() const { return slider_; }
    const TemperaturePopupModel& model() const { return model_; }

private:
    TemperaturePopup(QWidget* content, std::function<void()> close, QWidget* parent);
    void build(QWidget* content);

    TemperaturePopupModel model_;
    QSlider* slider_ = nullptr;
    QLabel* description_ = nullptr;
};

} // namespace voltaro
