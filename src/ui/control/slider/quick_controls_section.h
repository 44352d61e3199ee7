#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;

namespace voltaro {

// A round gradient button with a minus or plus glyph that shrinks a little while held.
class ModernControlButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Glyph { minus, plus };
    ModernControlButton(Glyph glyph, QColor color, QWidget* parent = nullptr);
    void setNarrow(bool narrow);
    void setScale(double scale);
    QSize sizeHint() const override;
    // The colour it draws with now: its own colour as the scheme shown draws it.
    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double side() const;

    Glyph glyph_;
    QColor color_;
    bool narrow_ = false;
    double scale_ = 1.0;
};

// The quick limit row: minus, the limit in large digits, plus. It shows what it is given and
// reports taps; the caller decides what a step does.
class QuickControlsSection : public QWidget {
    Q_OBJECT
public:
    explicit QuickControlsSection(QWidget* parent = nullptr);

    void setChargeLimit(long long limit);
    // Narrow windows (under 400 px) get the smaller measures.
    void setNarrow(bool narrow);
    // The whole row drawn at `scale` (the landscape slider column shows it at 0.78).
    void setScale(double scale);
    QString limitText() const;

    std::function<void()> onMinus;
    std::function<void()> onPlus;

    ModernControlButton* minusButton() const { return minus_; }
    ModernControlButton* plusButton() const { return plus_; }

private:
    void applyMeasures();

    ModernControlButton* minus_;
    ModernControlButton* plus_;
    QLabel* limit_;
    bool narrow_ = false;
    double scale_ = 1.0;
};

} // namespace voltaro
