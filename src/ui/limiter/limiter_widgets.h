#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>

namespace voltaro {

// Small pieces the limiter screens share.

// A label for outside or model text: plain text, wrapping when asked.
QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent, bool wrap = false);
// Colours a label's text.
void setTextColor(QLabel* label, const QColor& color);

// The drawn on/off switch of the limiter card (51 x 31). A click or Space asks `onToggle` with the
// position the user wants; the switch itself moves only when told (setOn).
class LimiterSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit LimiterSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }
    QSize sizeHint() const override { return {51, 31}; }
    std::function<void(bool)> onToggle;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

// A tile of the quick actions: symbol badge, title, value; clickable when it has an action.
class ActionCard : public QAbstractButton {
    Q_OBJECT
public:
    ActionCard(QString icon, QString title, QString value, QColor color, std::function<void()> action,
        QWidget* parent = nullptr);
    void setContent(const QString& icon, const QString& title, const QString& value, const QColor& color,
        std::function<void()> action);
    QString titleText() const { return title_; }
    QString valueText() const { return value_; }
    bool reacts() const { return static_cast<bool>(action_); }
    QSize sizeHint() const override { return {180, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString icon_;
    QString title_;
    QString value_;
    QColor color_;
    std::function<void()> action_;
};

} // namespace voltaro
