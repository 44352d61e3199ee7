#pragma once

#include <QAbstractButton>
#include <QColor>

namespace voltaro {

// A round button that shows one symbol: the header's back button, the close and paging buttons of
// the first-launch screen. Keyboard reachable, with a focus ring; its accessible name is required.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(QString symbol, QString accessibleName, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol);
    void setSymbolColor(const QColor& color); // invalid: the label colour
    void setSymbolSize(int size);
    void setDiameter(int diameter);
    void setFill(const QColor& fill); // invalid: no disc; Qt::transparent-like alpha 0 too
    void setMaterialFill(bool material); // the translucent material disc with a soft shadow

    QString symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor symbolColor_;
    QColor fill_;
    bool material_ = false;
    int symbolSize_ = 18;
    int diameter_ = 32;
};

} // namespace voltaro
