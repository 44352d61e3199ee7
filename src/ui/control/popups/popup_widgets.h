#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace voltaro {

class PopupCardFrame;

// Small builders shared by the popups and notices of the control screen.
namespace PopupWidgets {

// Plain text (never rich text) at a pixel size and weight; wraps when `wrap`.
QLabel* label(
    const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent, bool wrap = false);
// A symbol of the icon registry, tinted, in a square of `pixelSize`.
QLabel* icon(const QString& name, int pixelSize, const QColor& color, QWidget* parent);
// Keeps the colours of the labels and symbols built above under `root` in step with the light or
// dark scheme: each is drawn again in its palette colour of the scheme now shown.
void followTheme(QWidget* root);
// Recolours a label built above (its colour then follows the scheme as well).
void setColor(QLabel* label, const QColor& color);

} // namespace PopupWidgets

// A popup over the whole screen: a dimmed backdrop and a card in the popup frame. A click on the
// backdrop outside the card runs `close`; a click on the card does nothing.
class DimmedPopup : public QWidget {
    Q_OBJECT
public:
    // Takes `content`.
    DimmedPopup(QWidget* content, std::function<void()> close, double dimOpacity = 0.3, int maxWidth = 400,
        QWidget* parent = nullptr);

    PopupCardFrame* frame() const { return frame_; }
    QRect cardRect() const;
    // The card's height never exceeds this (the frame's own limit applies below it).
    void setMaximumCardHeight(int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PopupCardFrame* frame_;
    std::function<void()> close_;
    double dimOpacity_;
    std::optional<int> maxCardHeight_;
};

} // namespace voltaro
