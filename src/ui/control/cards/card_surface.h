#pragma once

#include "platform/runtime/published.h"
#include "ui/control/control_parts.h"

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <functional>

namespace voltaro {

// A colour of the cards by name: a palette colour, "alarmRed" (pure red in every scheme),
// "primary", "secondary" or "white".
QColor cardColor(const QString& name);
QFont cardFont(int pixelSize, QFont::Weight weight);
// A plain-text label (texts may come from a dongle) in a font and colour.
QLabel* cardLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent = nullptr);
void setLabelColor(QLabel* label, const QColor& color);

// A symbol from the icon registry, optionally on a tinted disc.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(int symbolSize, int discSize = 0, QWidget* parent = nullptr);
    void set(const QString& name, const QColor& color, double discOpacity = 0.15);
    QString name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int symbolSize_;
    int discSize_;
    QString name_;
    QColor color_;
    double discOpacity_ = 0.15;
};

// The glass surface of a control-screen card: soft shadow, tinted glass, optional gradient rim.
// A clickable card takes focus, draws a focus ring and runs `activated` on a click, Space or Enter.
class CardSurface : public ControlCard {
    Q_OBJECT
public:
    explicit CardSurface(QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    void setCornerRadius(qreal radius) { radius_ = radius; }
    void setShadow(double opacity, qreal blur, qreal dy);
    void setRim(bool rim) { rim_ = rim; }
    void setClickable(bool clickable);
    QColor tint() const { return tint_; }

    std::function<void()> activated;

    // The margin kept around the glass for the shadow (half of it above).
    static constexpr int kShadowMargin = 8;

protected:
    // Colours that depend on the scheme are applied here; runs on every scheme change.
    virtual void applyTheme() { }
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QColor tint_;
    qreal radius_ = 12;
    double shadowOpacity_ = 0.2;
    qreal shadowBlur_ = 8;
    qreal shadowDy_ = 4;
    bool rim_ = false;
    bool clickable_ = false;
    Subscription theme_;
};

} // namespace voltaro
