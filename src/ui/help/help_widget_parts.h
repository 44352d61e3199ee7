#pragma once

#include "ui/help/content_color.h"
#include "ui/help/product_showcase.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <functional>
#include <vector>

class QBoxLayout;

namespace voltaro {

// Small pieces the help, facts, showcase, shop and fleet-introduction widgets share.

// A content colour as the palette of the current scheme draws it.
QColor contentQColor(ContentColor color);
std::vector<QColor> contentQColors(const std::vector<ContentColor>& colors);

// A plain-text label (content files and catalogue texts are never rich text).
QLabel* helpLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent);

// A symbol on a disc filled with a gradient (one colour: a flat fill) or, without colours, bare.
class SymbolBadge : public QWidget {
    Q_OBJECT
public:
    SymbolBadge(int discSize, int symbolSize, QWidget* parent = nullptr);
    void set(const QString& symbol, std::vector<QColor> discColors, const QColor& symbolColor);
    QString symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int disc_;
    int symbolSize_;
    QString symbol_;
    std::vector<QColor> discColors_;
    QColor symbolColor_;
};

// A borderless button that holds a layout of any widgets: a click, Space or Enter activates it.
// `paintBackground` draws behind the content; a focus ring shows keyboard focus.
class ContentButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit ContentButton(QWidget* parent = nullptr);

    QBoxLayout* row(); // a horizontal layout, made on first use
    QBoxLayout* column(); // a vertical layout, made on first use
    void setFocusRadius(qreal radius) { focusRadius_ = radius; }

    std::function<void(QPainter&, const QRectF&)> paintBackground;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qreal focusRadius_ = 8;
};

// Opens addresses in the desktop's browser (http and https only).
UrlOpener systemUrlOpener();

} // namespace voltaro
