#pragma once

#include "platform/runtime/notification_center.h"
#include "ui/control/popups/popup_widgets.h"
#include "ui/control/popups/voltage_watcher_model.h"

#include <vector>

class QLabel;

namespace voltaro {

// The charging power alert: the power adapter did not deliver the voltage the dongle asked for;
// the reading against the minimum and the safe-mode steps already taken. It only closes.
class VoltageWatcherPopup : public DimmedPopup {
    Q_OBJECT
public:
    static inline const QString updateNotification = QStringLiteral("voltageWatcherUpdate");

    explicit VoltageWatcherPopup(std::function<void()> close, QWidget* parent = nullptr);

    const VoltageWatcherModel& model() const { return model_; }
    QString voltageText() const;

private:
    VoltageWatcherPopup(QWidget* content, std::function<void()> close, QWidget* parent);
    void build(QWidget* content);
    void showVoltage();

    VoltageWatcherModel model_;
    QLabel* voltage_ = nullptr;
    std::vector<ObserverToken> observers_;
};

} // namespace voltaro
