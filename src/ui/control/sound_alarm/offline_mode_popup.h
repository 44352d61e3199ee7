/*
 * A widget that owns its OfflineModePopupModel by value and keeps plain pointers to its buttons.
 * The accessors hand out those same objects, so a reference taken from model() ends with the
 * popup.
 */
#pragma once

#include "ui/control/sound_alarm/offline_mode_popup_model.h"

#include <QWidget>
#include <functional>

class QPushButton;

namespace voltaro {

class PopupButton;

// Explains the device-less sound alert mode and switches it on.
class OfflineModePopup : public QWidget {
    Q_OBJECT
public:
    OfflineModePopup(std::function<void()> close, QWidget* parent = nullptr);
    OfflineModePopupModel& model() { return model_; }
    QPushButton* optOutButton() const { return optOut_; }
    PopupButton* startButton() const { return start_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* closeButton() const { return close_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    OfflineModePopupModel model_;
    // The button pointers have no initialisers here, so they must be set during construction.
    QPushButton* optOut_;
    PopupButton* start_;
    QPushButton* later_;
    QPushButton* close_;
};

} // namespace voltaro
