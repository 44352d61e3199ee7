#pragma once

#include "ui/control/slider/charge_limit_slider_input.h"

#include <QFont>
#include <QPainterPath>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

namespace voltaro {

// The battery-shaped charge-limit slider: the battery left of the thumb green, right of it red,
// the host's level written inside. One painted widget that takes the pointer, the wheel and the
// keyboard itself (arrows, Page Up/Down, Home, End; Escape or a lost pointer ends a drag as a
// cancel) and speaks to screen readers as a slider named "Charge limit".
class ChargeLimitSlider : public QWidget {
    Q_OBJECT
public:
    explicit ChargeLimitSlider(QWidget* parent = nullptr);

    ChargeLimitSliderInput& input() { return input_; }
    const ChargeLimitSliderInput& input() const { return input_; }

    // The owner's value changed, whatever changed it (the quick row's buttons, a command, a
    // schedule): the battery is drawn again at the new limit and a reader hears the new value.
    void refreshValue();
    void setSocText(const QString& text);
    void setTrackSize(QSize size);
    // Drawn at 60 % while the dongle's own limiter rules; it still takes input.
    void setDimmed(bool dimmed);
    // The glow turns grey while the next schedule's base window holds.
    void setBaseWindowTint(bool grey);
    // The value as screen readers read it ("80%").
    QString valueText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Where the battery's level is written.
    QRectF socTextBox() const;
    QFont socFont() const;
    void changed();

    ChargeLimitSliderInput input_;
    // The value last drawn for, or told to readers.
    std::optional<float> shownValue_;
    QString socText_;
    QSize track_ {360, 225};
    bool dimmed_ = false;
    bool grey_ = false;
    // The battery's outlines follow only where the track lies: made again when that moves, not on
    // each paint (a new level repaints its text about once a minute).
    struct Outlines {
        QRectF track;
        std::array<QPainterPath, 3> glow;
        QPainterPath body;
    };
    Outlines outlines_;
};

} // namespace voltaro
