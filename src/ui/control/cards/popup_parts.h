#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace voltaro {

// A filled, rounded, clickable row used by the popups for their main buttons; Space and Enter
// press it.
class PopupButton : public QWidget {
    Q_OBJECT
public:
    PopupButton(QString text, QString icon, QString fill, QWidget* parent = nullptr);
    void setLook(const QString& text, const QString& icon, const QString& fill, double opacity = 1.0);
    QString text() const { return text_; }
    std::function<void()> clicked;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString text_;
    QString icon_;
    QString fill_;
    double opacity_ = 1.0;
};

// A rounded box in the secondary grouped background, for the popups' sections.
class PopupSectionBox : public QWidget {
    Q_OBJECT
public:
    explicit PopupSectionBox(QWidget* parent = nullptr, qreal radius = 12);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
    qreal radius_;
};

} // namespace voltaro
