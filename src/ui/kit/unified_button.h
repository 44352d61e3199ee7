#pragma once

#include <QAbstractButton>
#include <QColor>

namespace voltaro {

// The application's standard full-width action button: four looks, three sizes, and its own
// press feedback (shrinks to 0.95 and dims while held). Space and Return press it.
class UnifiedButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Size { small, medium, large };
    enum class Style { primary, secondary, destructive, ghost };

    struct Dimensions {
        int iconFont;
        int titleFont;
        int horizontalInset;
        int height;
        int cornerRadius;
    };
    static Dimensions dimensions(Size size);
    // Room kept below the body, inside the widget, for the glow of the filled styles.
    static constexpr int kShadowRoom = 8;

    // `color` is a colour of the palette, or invalid for blue. `icon` may be empty.
    UnifiedButton(QString title, QString icon, QColor color, Style style, Size size, QWidget* parent = nullptr);

    Style style() const { return style_; }
    Size buttonSize() const { return size_; }
    void setColor(const QColor& color);

    // The title font size actually used at the current width: shrunk down to 0.75 of the size
    // before the text is cut.
    int fittedTitleSize() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString icon_;
    QColor color_;
    Style style_;
    Size size_;
};

} // namespace voltaro
