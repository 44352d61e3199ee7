#pragma once

#include "platform/runtime/notification_center.h"
#include "ui/control/cards/card_surface.h"
#include "ui/control/charge_drop/allowed_drop_model.h"

#include <QAbstractButton>
#include <QPointer>
#include <QVariantMap>

namespace voltaro {

// A minus or plus button of the stepper: a press steps at once and repeats while held (the model
// times it); Space or Return steps once per key press.
class DropStepButton : public QAbstractButton {
    Q_OBJECT
public:
    DropStepButton(AllowedDropModel& model, int direction, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {32, 32}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    AllowedDropModel& model_;
    int direction_;
};

// The allowed charge drop card: title, stepper and a reset button.
class AllowedChargeDropSection : public CardSurface {
    Q_OBJECT
public:
    explicit AllowedChargeDropSection(QWidget* parent = nullptr);
    ~AllowedChargeDropSection() override;

    // "allowedChargeDropPercentage"; without it the stored value of the selected record is shown.
    void setInputs(const QVariantMap& inputs) override;
    void refresh();
    AllowedDropModel& model() { return model_; }
    DropStepButton* minusButton() const { return minus_; }
    DropStepButton* plusButton() const { return plus_; }
    QAbstractButton* resetButton() const { return reset_; }
    QString valueText() const;

protected:
    void applyTheme() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    AllowedDropModel model_;
    std::optional<int> input_;
    QLabel* title_;
    QLabel* value_;
    DropStepButton* minus_;
    DropStepButton* plus_;
    QAbstractButton* reset_;
    ObserverToken settingsUpdated_;
    QPointer<QWidget> watchedWindow_;
};

} // namespace voltaro
