#pragma once

#include <QWidget>

class QLabel;

namespace voltaro {

// A small glass tile: a caption over a value.
class InfoBadge : public QWidget {
    Q_OBJECT
public:
    InfoBadge(const QString& title, const QString& value, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QString value() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColors();
    QLabel* title_;
    QLabel* value_;
};

} // namespace voltaro
