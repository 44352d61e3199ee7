#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QVariantAnimation;

namespace voltaro {

// A value owned elsewhere that a control reads and writes.
template <class T> struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};

// One on/off setting as a full-width card: symbol, title, subtitle and a drawn switch on the
// glass. The whole card is one target: a click (or Space/Enter) flips the bound value, then calls
// `action` with the value now held. Disabled, it dims and ignores input.
class ToggleCard : public QWidget {
    Q_OBJECT
public:
    ToggleCard(QString icon, QString title, QString subtitle, Binding<bool> isOn, bool isDisabled, QColor onTintColor,
        std::function<void(bool)> action, QWidget* parent = nullptr);

    bool isOn() const { return isOn_.get(); }
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled);
    void setSubtitle(const QString& subtitle);
    // The bound value changed elsewhere: redraw (and move the knob) without calling `action`.
    void refresh();
    // The tap: what a click, Space or Enter does.
    void toggle();

    // 0 with the knob on the left (off), 1 on the right (on); animates between.
    double knobPosition() const { return knob_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QColor activeColor() const;
    // True when the card's own drawing changed colour.
    bool applyColors();
    void moveKnob(bool animated);

    QString icon_;
    Binding<bool> isOn_;
    bool disabled_;
    QColor onTint_;
    std::function<void(bool)> action_;
    QLabel* iconLabel_;
    QLabel* title_;
    QLabel* subtitle_;
    QWidget* switchSpace_;
    double knob_ = 0;
    bool shownOn_ = false;
    QColor shownColor_;
    bool shownDark_ = false;
    qreal iconRatio_ = 0;
    QVariantAnimation* animation_ = nullptr;
};

} // namespace voltaro
