#pragma once

#include <QWidget>

class QLabel;

namespace voltaro {

// A full-width red banner with one message and square corners.
class ErrorBannerView : public QWidget {
    Q_OBJECT
public:
    explicit ErrorBannerView(const QString& message, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_;
};

// A small floating message capsule on the translucent material.
class ToastView : public QWidget {
    Q_OBJECT
public:
    explicit ToastView(const QString& message, QWidget* parent = nullptr);
    void setMessage(const QString& message);
    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* label_;
};

} // namespace voltaro
