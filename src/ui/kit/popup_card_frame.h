#pragma once

#include <QMargins>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace voltaro {

// Content whose last row (the buttons that close it) the card keeps in view at its bottom while
// the rest scrolls. The row stays in the content's own layout until a card takes it.
class PopupFooter {
public:
    virtual ~PopupFooter() = default;
    virtual QWidget* footer() const = 0;
};

// Frames popup content as a centred card: exactly as tall as the content while it fits, a
// scrolling card of the available height when it does not, never shorter than a floor. A footer
// of the content (PopupFooter) stands under the scrolling part, always in view.
class PopupCardFrame : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        double available = 0; // the height the card may use
        bool overflowing = false;
        std::optional<double> fixedHeight; // none until the content has been measured
    };
    // offered: the parent's height; insets: the top and bottom safe areas (the larger counts twice).
    static Geometry layout(double offeredHeight, double insetTop, double insetBottom, double verticalMargin,
        double minimumCardHeight, double contentHeight);

    // What a card as tall as its window leaves free of the window's height: the card takes the
    // height its content needs, up to the window.
    static constexpr int windowMargin = 8;

    // Takes ownership of `content`.
    PopupCardFrame(QWidget* content, int maxWidth = 400, int verticalMargin = windowMargin, int minimumCardHeight = 280,
        QWidget* parent = nullptr);

    void setSafeAreaInsets(QMargins insets);
    // For content whose width limit follows the window's shape.
    void setMaxWidth(int maxWidth);
    QWidget* content() const { return content_; }
    // The card's rectangle inside the frame (for hit tests: a click outside it closes a popup).
    QRect cardRect() const;
    bool isOverflowing() const { return geometry_.overflowing; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    QWidget* content_;
    QWidget* footer_ = nullptr;
    QScrollArea* scroll_;
    int maxWidth_;
    int verticalMargin_;
    int minimumCardHeight_;
    QMargins insets_;
    Geometry geometry_;
};

} // namespace voltaro
